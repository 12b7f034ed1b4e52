// The simulator's pure text functions: the values of its environment
// variables, the state file's lines and the trace lines.
#include <sim_config.h>
#include <sim_state.h>
#include <sim_trace.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Parses a ZEV_SIM_UNITS value into a UnitsConfig and formats it back, so each case compares one
// canonical text; any parse error becomes the single string "error", which no expected canonical
// form equals, so a rejected value shows up as a mismatch.
std::string canonical_units(const std::string& value) {
    sim::UnitsConfig config{};
    const sim::UnitsResult r =
        sim::parse_units(value.data(), static_cast<uint32_t>(value.size()), &config);
    if (r.error != sim::UnitsError::none) {
        return "error";
    }
    char text[512];
    // The return builds the string from the buffer as a C string, so format_units must end its
    // text with a NUL within the 512 bytes.
    sim::format_units(config, text, sizeof text);
    return text;
}

// Four entries: a foreign one, unit 3 with an input word, plain unit 7 and silent unit 9; fields
// not named keep their defaults, output 0 and cut -1, the value that means replies are not cut.
TEST(SimUnitsValue, ReadsTheExampleFieldByField) {
    const std::string value = "foreign,3:in=1A2B,7,9:silent";
    sim::UnitsConfig c{};
    ASSERT_EQ(sim::UnitsError::none,
              sim::parse_units(value.data(), static_cast<uint32_t>(value.size()), &c).error);
    ASSERT_EQ(4u, c.count);
    EXPECT_TRUE(c.entries[0].foreign);
    EXPECT_FALSE(c.entries[1].foreign);
    EXPECT_EQ(3u, c.entries[1].unit);
    EXPECT_EQ(0x1A2Bu, c.entries[1].input);
    EXPECT_EQ(0u, c.entries[1].output);
    EXPECT_EQ(-1, c.entries[1].cut);
    EXPECT_EQ(7u, c.entries[2].unit);
    EXPECT_FALSE(c.entries[2].silent);
    EXPECT_EQ(9u, c.entries[3].unit);
    EXPECT_TRUE(c.entries[3].silent);
}

TEST(SimUnitsValue, ReadsEveryFormOfEntry) {
    struct Case {
        const char* value;
        const char* canonical;
    };
    // The canonical form writes a unit's fields as in, out, dir, then silent, cut, garble and
    // delay, with hex in upper case padded to four digits and the unit without leading zeros;
    // delay=0 is dropped, blanks around entries are trimmed, and duplicate units and eight entries
    // are accepted.
    const Case cases[] = {
        {sim::kDefaultUnits, "1:in=1A2B,2,3"},
        {"0", "0"},
        {"255", "255"},
        {"007", "7"},
        {"3:in=1a2b", "3:in=1A2B"},
        {"3:in=F", "3:in=000F"},
        {"3:dir=00F0:out=ab:in=1", "3:in=0001:out=00AB:dir=00F0"},
        {"3:out=FFFF:dir=FFFF", "3:out=FFFF:dir=FFFF"},
        {"3:cut=0", "3:cut=0"},
        {"3:garble:cut=2", "3:cut=2:garble"},
        {"3:delay=250", "3:delay=250"},
        {"3:delay=0", "3"},
        {"3:delay=999999999", "3:delay=999999999"},
        {"3:delay=5:garble:cut=1:silent", "3:silent:cut=1:garble:delay=5"},
        {" 1 ,\t2\t", "1,2"},
        {"3,3", "3,3"},
        {"foreign,foreign", "foreign,foreign"},
        {"1,2,3,4,5,6,7,8", "1,2,3,4,5,6,7,8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.canonical, canonical_units(c.value)) << '"' << c.value << '"';
    }
}

TEST(SimUnitsValue, RejectsABadEntryAndNamesIt) {
    struct Case {
        const char* value;
        const char* entry;
    };
    // Each case gives the substring the parser must report. Keywords are case-sensitive, a unit is
    // unsigned decimal from 0 to 255, a word has one to four hex digits, a flag takes no value and
    // may not repeat, and foreign stands alone. An empty entry, whether leading, trailing, doubled
    // or the whole value, is reported as an empty span.
    const Case cases[] = {
        {"9:foo", "9:foo"},
        {"1, 9:foo ,2", "9:foo"},
        {"256", "256"},
        {"1000", "1000"},
        {"-1", "-1"},
        {"+3", "+3"},
        {"0x3", "0x3"},
        {"3a", "3a"},
        {"3:in=12345", "3:in=12345"},
        {"3:in=", "3:in="},
        {"3:in=XY", "3:in=XY"},
        {"3:in", "3:in"},
        {"3:in=1:in=2", "3:in=1:in=2"},
        {"3:silent=1", "3:silent=1"},
        {"3:silent:silent", "3:silent:silent"},
        {"3:garble=yes", "3:garble=yes"},
        {"3:SILENT", "3:SILENT"},
        {"3:cut=", "3:cut="},
        {"3:cut=-1", "3:cut=-1"},
        {"3:cut=1234567890", "3:cut=1234567890"},
        {"3:delay=1.5", "3:delay=1.5"},
        {"3:", "3:"},
        {"3::silent", "3::silent"},
        {"3 :silent", "3 :silent"},
        {"foreign:silent", "foreign:silent"},
        {"Foreign", "Foreign"},
        {"1,,2", ""},
        {"1,", ""},
        {",1", ""},
        {"", ""},
        {"1,2,x", "x"},
    };
    for (const Case& c : cases) {
        const std::string value = c.value;
        sim::UnitsConfig config{};
        // Preset to 99 so the last check proves that a failed parse sets count to 0 rather than
        // leaving it untouched.
        config.count = 99;
        const sim::UnitsResult r =
            sim::parse_units(value.data(), static_cast<uint32_t>(value.size()), &config);
        EXPECT_EQ(sim::UnitsError::bad_entry, r.error) << '"' << c.value << '"';
        // error_start and error_length index into the value itself; in "1, 9:foo ,2" the span
        // leaves out the blanks around the entry.
        EXPECT_EQ(c.entry, value.substr(r.error_start, r.error_length)) << '"' << c.value << '"';
        EXPECT_EQ(0u, config.count) << '"' << c.value << '"';
    }
}

// Nine entries, one more than the eight the bus holds, give too_many rather than bad_entry, and
// count still ends at 0.
TEST(SimUnitsValue, RejectsMoreDevicesThanTheBusHolds) {
    const std::string value = "1,2,3,4,5,6,7,8,9";
    sim::UnitsConfig config{};
    const sim::UnitsResult r =
        sim::parse_units(value.data(), static_cast<uint32_t>(value.size()), &config);
    EXPECT_EQ(sim::UnitsError::too_many, r.error);
    EXPECT_EQ(0u, config.count);
}

// Parses, then passes the result to describe_units_error whatever it was; callers here use only
// values that fail.
std::string units_message(const std::string& value) {
    sim::UnitsConfig config{};
    const sim::UnitsResult r =
        sim::parse_units(value.data(), static_cast<uint32_t>(value.size()), &config);
    char text[512];
    sim::describe_units_error(value.data(), static_cast<uint32_t>(value.size()), r, text,
                              sizeof text);
    return text;
}

TEST(SimUnitsValue, MessagesQuoteTheOffendingEntry) {
    const std::string expected = "(expected N[:in=HHHH][:out=HHHH][:dir=HHHH]"
                                 "[:silent|:cut=K|:garble|:delay=MS] or foreign)\n";
    EXPECT_EQ("simulated driver: ZEV_SIM_UNITS: bad entry \"9:foo\" " + expected,
              units_message("1,9:foo"));
    // Bytes outside printable ASCII are shown escaped, a long entry cut.
    EXPECT_EQ("simulated driver: ZEV_SIM_UNITS: bad entry \"3:\\x01\" " + expected,
              units_message("3:\x01"));
    // An entry of 100 sevens is quoted as its first 64 bytes followed by "...".
    EXPECT_EQ("simulated driver: ZEV_SIM_UNITS: bad entry \"" + std::string(64, '7') + "...\" " +
                  expected,
              units_message(std::string(100, '7')));
    // The too_many message quotes the whole value and carries no hint of the expected form.
    EXPECT_EQ("simulated driver: ZEV_SIM_UNITS: more than 8 devices in \"1,2,3,4,5,6,7,8,9\"\n",
              units_message("1,2,3,4,5,6,7,8,9"));
}

TEST(SimTimingValues, TimingAndLatency) {
    struct Case {
        const char* value;
        bool ok;
        bool real;
    };
    // parse_timing takes exactly "real" or "instant"; any other case, a trailing blank, or an
    // empty value fails.
    const Case timing[] = {{"real", true, true},   {"instant", true, false},
                           {"Real", false, false}, {"real ", false, false},
                           {"", false, false},     {"fast", false, false}};
    for (const Case& c : timing) {
        // Preset to the opposite of the expected answer, so a success must really write it; on
        // failure the value is not checked.
        bool real = !c.real;
        const std::string v = c.value;
        EXPECT_EQ(c.ok, sim::parse_timing(v.data(), static_cast<uint32_t>(v.size()), &real)) << v;
        if (c.ok) {
            EXPECT_EQ(c.real, real) << v;
        }
    }
    struct Latency {
        const char* value;
        bool ok;
        uint32_t ms;
    };
    // Latency is decimal 0 to 255 with no sign, blank, unit suffix or padding zeros; "0" itself is
    // accepted.
    const Latency latency[] = {{"0", true, 0},     {"1", true, 1},    {"16", true, 16},
                               {"255", true, 255}, {"256", false, 0}, {"1000", false, 0},
                               {"", false, 0},     {"-1", false, 0},  {"1ms", false, 0},
                               {" 1", false, 0},   {"0016", false, 0}};
    for (const Latency& c : latency) {
        // Sentinel: a rejected latency must leave ms unchanged, an accepted one must overwrite it.
        uint32_t ms = 12345;
        const std::string v = c.value;
        EXPECT_EQ(c.ok, sim::parse_latency(v.data(), static_cast<uint32_t>(v.size()), &ms)) << v;
        EXPECT_EQ(c.ok ? c.ms : 12345u, ms) << v;
    }
}

std::string canonical_state(const std::string& text) {
    // The table and text buffer are reused across calls, so the expectations, such as "" after a
    // case that set unit 3, hold only if parse_state starts each call from an empty table.
    static sim::StateTable table;
    sim::parse_state(text.data(), static_cast<uint32_t>(text.size()), &table);
    static char out[sim::kStateTextMax + 1];
    sim::format_state(table, out, sizeof out);
    return out;
}

TEST(SimStateText, ReadsUnitLinesAndSkipsTheRest) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    // Output lines are sorted by unit and give dir, out and in as four upper-case hex digits, 0000
    // when absent. A later line for the same unit replaces an earlier one, a flawed unit line is
    // dropped whole, and lines that are not unit lines are skipped.
    const Case cases[] = {
        {"", ""},
        {"3 dir=0000 out=00FF in=1A2B\n", "3 dir=0000 out=00FF in=1A2B\n"},
        {"3 dir=0000 out=00FF in=1A2B", "3 dir=0000 out=00FF in=1A2B\n"},
        {"  3\tin=1 dir=2 out=3\r\n", "3 dir=0002 out=0003 in=0001\n"},
        {"3 out=ff\n", "3 dir=0000 out=00FF in=0000\n"},
        {"3\n", "3 dir=0000 out=0000 in=0000\n"},
        {"1 in=1\n0 in=2\n", "0 dir=0000 out=0000 in=0002\n1 dir=0000 out=0000 in=0001\n"},
        {"3 out=1\n3 out=2\n", "3 dir=0000 out=0002 in=0000\n"},
        {"garbage\n3 out=1\n\n", "3 dir=0000 out=0001 in=0000\n"},
        {"256 out=1\n", ""},
        {"1000 out=1\n", ""},
        {"3 out=12345\n", ""},
        {"3 out=\n", ""},
        {"3 out=1 out=2\n", ""},
        {"3 foo=1\n", ""},
        {"3out=1\n", ""},
        {"3 out=1x\n", ""},
        {"-3 out=1\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.canonical, canonical_state(c.text)) << '"' << c.text << '"';
    }
}

// The file is read in pieces: every way of cutting it gives the same table,
// and lines of any length are taken whole, not cut at a buffer's end.
TEST(SimStateText, ReadsAFileOfAnyLengthInPiecesOfAnySize) {
    // A 70000-byte "#" line, fields split by 100000 blanks, a unit 5 line whose in=1 runs into Z's
    // and so is dropped, and a last line for unit 7 with no newline.
    const std::string wide(100000, ' ');
    const std::string text = "# " + std::string(70000, 'x') + "\n3 out=1\n" + wide + "4" + wide +
                             "in=BEEF" + wide + "dir=0F\t\r\n5 in=1" + std::string(100, 'Z') +
                             "\n7 out=FFFF" + std::string(100, '\t') + "in=2";
    const std::string expected = "3 dir=0000 out=0001 in=0000\n"
                                 "4 dir=000F out=0000 in=BEEF\n"
                                 "7 dir=0000 out=FFFF in=0002\n";
    EXPECT_EQ(expected, canonical_state(text));
    // Piece sizes of 1, 7, 64, 65 and 16384 cut the text at many different points, including
    // inside the long lines.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65}, std::size_t{16384}}) {
        static sim::StateTable table;
        sim::StateReader reader(&table);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t n = std::min(piece, text.size() - at);
            reader.feed(text.data() + at, static_cast<uint32_t>(n));
        }
        // Called after the last chunk; the expected table holds unit 7, whose line ends without a
        // newline.
        reader.finish();
        static char out[sim::kStateTextMax + 1];
        const uint32_t n = sim::format_state(table, out, sizeof out);
        EXPECT_EQ(expected, std::string(out, n)) << piece;
    }
}

TEST(SimStateText, AFullTableFitsAndReadsBack) {
    static sim::StateTable table;
    // All 256 units, each with its flag true and every word 0xFFFF, give the longest text the
    // format can produce.
    for (uint32_t unit = 0; unit < 256; ++unit) {
        table.units[unit] = sim::UnitWords{true, 0xFFFF, 0xFFFF, 0xFFFF};
    }
    static char text[sim::kStateTextMax + 1];
    const uint32_t n = sim::format_state(table, text, sizeof text);
    // The full table must fit in kStateTextMax with room to spare and parse back to the same text.
    EXPECT_LT(n, sizeof text - 1);
    EXPECT_EQ(std::string(text, n), canonical_state(std::string(text, n)));
    // The last line is 30 bytes: 3 for the unit, 8 for dir, 8 for out, 7 for in, three blanks and
    // the newline.
    EXPECT_EQ("255 dir=FFFF out=FFFF in=FFFF\n", std::string(text + n - 30, 30));
}

TEST(SimTraceLine, Format) {
    struct Case {
        uint64_t us;
        uint32_t dev;
        int unit;
        char arrow;
        std::string bytes;
        const char* line;
    };
    // Microseconds are shown as milliseconds with three decimals, right-aligned in nine columns
    // and widening beyond them (123456789 gives 123456.789). The unit is two upper-case hex
    // digits, or "--" for -1. Bytes outside printable ASCII, and the backslash, become \xHH, while
    // blank and ~ stay as they are.
    const Case cases[] = {
        {12345, 1, 3, '>', "03O00FF/", "[   12.345 ms] dev 1 unit 03 > 03O00FF/\n"},
        {12456, 1, 3, '<', "A", "[   12.456 ms] dev 1 unit 03 < A\n"},
        {0, 0, 255, '<', "1A2B/", "[    0.000 ms] dev 0 unit FF < 1A2B/\n"},
        {5, 7, -1, '>', "FFU/", "[    0.005 ms] dev 7 unit -- > FFU/\n"},
        {1000, 2, 10, '>', "0AI/", "[    1.000 ms] dev 2 unit 0A > 0AI/\n"},
        {99999999, 0, 1, '<', "Z", "[99999.999 ms] dev 0 unit 01 < Z\n"},
        {123456789, 0, 1, '<', "Z", "[123456.789 ms] dev 0 unit 01 < Z\n"},
        {40, 1, 3, '>', std::string("\x01\x7F\\ ~\0", 6),
         "[    0.040 ms] dev 1 unit 03 > \\x01\\x7F\\x5C ~\\x00\n"},
        {40, 1, 3, '<', "\xFF\n", "[    0.040 ms] dev 1 unit 03 < \\xFF\\x0A\n"},
    };
    for (const Case& c : cases) {
        char line[sim::kTraceLineMax];
        const uint32_t n =
            sim::format_trace_line(line, sizeof line, c.us, c.dev, c.unit, c.arrow, c.bytes.data(),
                                   static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(c.line, std::string(line, n));
    }
}

TEST(SimTraceLine, LongWritesAreCut) {
    // One byte more than kTraceBytes, each byte needing four characters when escaped, the widest
    // input the line can get.
    const std::string bytes(sim::kTraceBytes + 1, '\x01');
    static char line[sim::kTraceLineMax];
    const uint32_t n = sim::format_trace_line(line, sizeof line, 0, 0, 1, '>', bytes.data(),
                                              static_cast<uint32_t>(bytes.size()));
    std::string shown;
    for (uint32_t i = 0; i < sim::kTraceBytes; ++i) {
        shown += "\\x01";
    }
    // Only the first kTraceBytes bytes are shown, followed by "...", and the whole line fits in
    // kTraceLineMax.
    EXPECT_EQ("[    0.000 ms] dev 0 unit 01 > " + shown + "...\n", std::string(line, n));
}

} // namespace
