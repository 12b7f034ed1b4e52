// Fuzzes the simulator's reading of ZEV_SIM_UNITS against a model written
// with regular expressions: both must agree on whether a value reads, on
// every device it lists and on the entry an error names; a value that
// reads must read the same again once written back. The same input, taken
// as a state file, must read, write back and read again to the same table.
#include <sim_config.h>
#include <sim_state.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// The input is printed with %s, so it shows only up to its first NUL byte; abort() makes the
// fuzzer keep the input as a crash.
[[noreturn]] void fail(const std::string& input, const char* what) {
    std::fprintf(stderr, "\"%s\": %s\n", input.c_str(), what);
    std::abort();
}

// ok stays false when the entry does not read; entry then holds whatever was read before the model
// gave up, and callers look at it only when ok is true.
struct ModelEntry {
    bool ok;
    sim::UnitEntry entry;
};

// One entry, blanks around it already removed.
ModelEntry model_entry(const std::string& text) {
    // An entry is either the word foreign, or one to three decimal digits followed by any number
    // of colon-led settings that contain no colon themselves.
    static const std::regex whole("foreign|[0-9]{1,3}(:[^:]*)*");
    static const std::regex setting(
        "(in|out|dir)=([0-9A-Fa-f]{1,4})|silent|garble|(cut|delay)=([0-9]{1,9})");
    // Value-initialised, so every flag is false and every number zero until a setting changes it.
    ModelEntry m{};
    // -1 is the cut an entry without a cut setting must carry, since same() compares cut directly.
    m.entry.cut = -1;
    if (!std::regex_match(text, whole)) {
        return m;
    }
    if (text == "foreign") {
        m.entry.foreign = true;
        m.ok = true;
        return m;
    }
    const size_t colon = text.find(':');
    // stoul cannot throw here, because the regex above already holds one to three digits; with no
    // colon, find gives npos and substr takes the whole text, as in "12" giving unit 12.
    m.entry.unit = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
    // Three digits reach 999, so units 256 to 999 pass the regex and are rejected here.
    if (m.entry.unit > 255) {
        return m;
    }
    std::vector<std::string> seen;
    // start is the colon before the next setting; for "7:silent:cut=5", start is 1, next is 8, s
    // is "silent", then start is 8, next is npos, s is "cut=5". With no colon the loop never runs.
    size_t start = colon;
    while (start != std::string::npos) {
        const size_t next = text.find(':', start + 1);
        const std::string s =
            text.substr(start + 1, next == std::string::npos ? next : next - start - 1);
        start = next;
        std::smatch g;
        // Groups: 1 is in/out/dir with its one to four hex digits in 2; 3 is cut/delay with its
        // one to nine decimal digits in 4. An empty setting, as in "7:", fails here.
        if (!std::regex_match(s, g, setting)) {
            return m;
        }
        // For silent and garble there is no '=', so find gives npos and name is the whole setting.
        const std::string name = s.substr(0, s.find('='));
        // A setting named twice, as in "1:in=1:in=2", makes the whole entry fail.
        for (const std::string& n : seen) {
            if (n == name) {
                return m;
            }
        }
        seen.push_back(name);
        if (name == "silent") {
            m.entry.silent = true;
        } else if (name == "garble") {
            m.entry.garble = true;
        } else if (g[1].matched) {
            const auto v = static_cast<uint32_t>(std::stoul(g[2], nullptr, 16));
            (name == "in" ? m.entry.input : name == "out" ? m.entry.output : m.entry.direction) = v;
        } else {
            // Nine digits stay below 2^31, so the cast to int32_t keeps the value.
            const auto v = static_cast<uint32_t>(std::stoul(g[4]));
            if (name == "cut") {
                m.entry.cut = static_cast<int32_t>(v);
            } else {
                m.entry.delay_ms = v;
            }
        }
    }
    m.ok = true;
    return m;
}

// Foreign entries compare only on the flag; their other fields are not looked at.
bool same(const sim::UnitEntry& a, const sim::UnitEntry& b) {
    if (a.foreign || b.foreign) {
        return a.foreign == b.foreign;
    }
    return a.unit == b.unit && a.input == b.input && a.output == b.output &&
           a.direction == b.direction && a.silent == b.silent && a.garble == b.garble &&
           a.cut == b.cut && a.delay_ms == b.delay_ms;
}

void check_units(const std::string& input) {
    sim::UnitsConfig got{};
    const sim::UnitsResult r =
        sim::parse_units(input.data(), static_cast<uint32_t>(input.size()), &got);

    // The model: split at commas, trim blanks, read each entry.
    std::vector<std::string> entries;
    // Offset of each trimmed entry in the input, checked against the error position the parser
    // reports.
    std::vector<size_t> starts;
    size_t p = 0;
    for (;;) {
        const size_t comma = input.find(',', p);
        const size_t end = comma == std::string::npos ? input.size() : comma;
        size_t b = p;
        size_t e = end;
        // Only spaces and tabs are trimmed; an entry of blanks becomes empty and fails the model's
        // regex. Empty input still yields one empty entry.
        while (b < e && (input[b] == ' ' || input[b] == '\t')) {
            ++b;
        }
        while (e > b && (input[e - 1] == ' ' || input[e - 1] == '\t')) {
            --e;
        }
        entries.push_back(input.substr(b, e - b));
        starts.push_back(b);
        if (comma == std::string::npos) {
            break;
        }
        p = comma + 1;
    }
    // The first bad entry among those the bus can hold is named; past
    // them, a value with more entries lists too many devices.
    std::vector<ModelEntry> model;
    // Only entries within SIM_MAX_DEVICES are read, so a bad entry among them is reported ahead of
    // too_many.
    for (size_t i = 0; i < entries.size() && i < SIM_MAX_DEVICES; ++i) {
        model.push_back(model_entry(entries[i]));
        if (!model.back().ok) {
            if (r.error != sim::UnitsError::bad_entry || r.error_start != starts[i] ||
                r.error_length != entries[i].size() || got.count != 0) {
                fail(input, "bad entry not reported, or another one named");
            }
            // The message is not checked; the call exercises formatting of a real error under the
            // fuzzer.
            char message[512];
            sim::describe_units_error(input.data(), static_cast<uint32_t>(input.size()), r, message,
                                      sizeof message);
            return;
        }
    }
    if (entries.size() > SIM_MAX_DEVICES) {
        if (r.error != sim::UnitsError::too_many || got.count != 0) {
            fail(input, "too many devices not reported");
        }
        return;
    }
    for (size_t i = 0; i < model.size(); ++i) {
        if (r.error != sim::UnitsError::none || got.count <= i ||
            !same(model[i].entry, got.entries[i])) {
            fail(input, "a good entry read differently");
        }
    }
    if (got.count != entries.size()) {
        fail(input, "device count differs");
    }
    char text[1024];
    // n is the length of the written text, which is read again below.
    const uint32_t n = sim::format_units(got, text, sizeof text);
    sim::UnitsConfig again{};
    if (sim::parse_units(text, n, &again).error != sim::UnitsError::none ||
        again.count != got.count) {
        fail(input, "written back, the value does not read");
    }
    for (uint32_t i = 0; i < got.count; ++i) {
        if (!same(got.entries[i], again.entries[i])) {
            fail(input, "written back, the value reads differently");
        }
    }
}

// The first parse may reject or normalise parts of arbitrary input, so only the second round trip
// is required to reproduce the first text exactly.
void check_state(const std::string& input) {
    static sim::StateTable first;
    static sim::StateTable second;
    static char text[sim::kStateTextMax + 1];
    static char text2[sim::kStateTextMax + 1];
    sim::parse_state(input.data(), static_cast<uint32_t>(input.size()), &first);
    const uint32_t n = sim::format_state(first, text, sizeof text);
    sim::parse_state(text, n, &second);
    const uint32_t n2 = sim::format_state(second, text2, sizeof text2);
    if (n != n2 || std::string(text, n) != std::string(text2, n2)) {
        fail(input, "state text does not read back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) {
        return 0;
    }
    // The same bytes are tried both as a units value and as a state file.
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_units(input);
    check_state(input);
    return 0;
}
