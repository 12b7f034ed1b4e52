// Parsers of the simulated driver's environment variables. Freestanding (no
// C runtime): the same code runs in the simulated FTD2XX.dll.
#include "sim_config.h"

#include "sim_writer.h"

namespace sim {

namespace {

// A quoted value in a message is cut to this many bytes.
constexpr uint32_t kQuotedBytes = 64;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A piece of the value: [begin, end).
struct Span {
    const char* begin;
    const char* end;

    // Matches only when the span holds exactly `word`: "in" does not match the span "input",
    // because the loop stops with `p` short of `end`.
    uint32_t size() const { return static_cast<uint32_t>(end - begin); }
    bool is(const char* word) const {
        const char* p = begin;
        for (; *word != '\0'; ++word, ++p) {
            if (p == end || *p != *word) {
                return false;
            }
        }
        return p == end;
    }
};

// 1 to `max_digits` decimal digits, the whole span.
bool decimal(Span s, uint32_t max_digits, uint32_t* value) {
    // The digit cap keeps the value small: with 3 digits at most 999 can come out, so nothing can
    // wrap. `*value` is written only on success.
    if (s.size() == 0 || s.size() > max_digits) {
        return false;
    }
    uint32_t v = 0;
    for (const char* p = s.begin; p != s.end; ++p) {
        if (!is_digit(*p)) {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    *value = v;
    return true;
}

// 1 to 4 hex digits of either case, the whole span.
bool hex_word(Span s, uint32_t* value) {
    // At most 4 hex digits, so the result never exceeds 0xFFFF, which fits a 16-bit unit word.
    if (s.size() == 0 || s.size() > 4) {
        return false;
    }
    uint32_t v = 0;
    for (const char* p = s.begin; p != s.end; ++p) {
        const int d = hex_digit(*p);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// Splits "name=value" (or a bare "name", value empty and has_value false).
void split_setting(Span s, Span* name, Span* value, bool* has_value) {
    // The split is at the first '='. "cut=" gives an empty value with has_value true, which
    // decimal() then rejects.
    const char* eq = s.begin;
    while (eq != s.end && *eq != '=') {
        ++eq;
    }
    *name = Span{s.begin, eq};
    *has_value = eq != s.end;
    *value = Span{*has_value ? eq + 1 : s.end, s.end};
}

// One setting after a unit number; each may appear once.
bool apply_setting(Span s, UnitEntry* e, uint32_t* seen) {
    Span name{};
    Span value{};
    bool has_value = false;
    split_setting(s, &name, &value, &has_value);
    static const char* const kNames[] = {"in", "out", "dir", "silent", "cut", "garble", "delay"};
    constexpr uint32_t kCount = sizeof kNames / sizeof kNames[0];
    uint32_t which = 0;
    while (which < kCount && !name.is(kNames[which])) {
        ++which;
    }
    // `seen` holds one bit per index of kNames, so a second "out=..." in the same entry fails
    // here.
    if (which == kCount || (*seen & (1u << which)) != 0) {
        return false;
    }
    *seen |= 1u << which;
    // silent (3) and garble (5) are flags and must come bare; every other name needs "=value". So
    // "silent=1" and a bare "cut" both fail.
    const bool flag = which == 3 || which == 5;
    if (flag != !has_value) {
        return false;
    }
    uint32_t v = 0;
    switch (which) {
    case 0:
        return hex_word(value, &e->input);
    case 1:
        return hex_word(value, &e->output);
    case 2:
        return hex_word(value, &e->direction);
    case 3:
        e->silent = true;
        return true;
    case 4:
        if (!decimal(value, kMaxNumberDigits, &v)) {
            return false;
        }
        e->cut = static_cast<int32_t>(v);
        return true;
    case 5:
        e->garble = true;
        return true;
    // Index 6, the last name, is "delay".
    default:
        return decimal(value, kMaxNumberDigits, &e->delay_ms);
    }
}

bool parse_entry(Span s, UnitEntry* e) {
    *e = UnitEntry{};
    e->cut = -1;
    if (s.is("foreign")) {
        e->foreign = true;
        return true;
    }
    const char* colon = s.begin;
    while (colon != s.end && *colon != ':') {
        ++colon;
    }
    // The unit is 1 to 3 decimal digits no greater than 255. For example, "2:in=00ff:silent" gives
    // unit 2, input 0xFF and silent set.
    if (!decimal(Span{s.begin, colon}, 3, &e->unit) || e->unit > 255) {
        return false;
    }
    uint32_t seen = 0;
    // Each setting runs up to the next ':'. A trailing colon, as in "3:", yields an empty setting
    // that matches no name, so the entry fails.
    while (colon != s.end) {
        const char* start = colon + 1;
        colon = start;
        while (colon != s.end && *colon != ':') {
            ++colon;
        }
        if (!apply_setting(Span{start, colon}, e, &seen)) {
            return false;
        }
    }
    return true;
}

Span trimmed(const char* begin, const char* end) {
    while (begin != end && is_blank(*begin)) {
        ++begin;
    }
    // Spaces and tabs are dropped from both ends, so " 1 , 2" parses the same as "1,2".
    while (end != begin && is_blank(end[-1])) {
        --end;
    }
    return Span{begin, end};
}

void put_quoted(Writer& w, const char* value, uint32_t len) {
    w.put('"');
    // Values longer than kQuotedBytes (64) are cut, and "..." marks the cut.
    w.put_escaped(value, len < kQuotedBytes ? len : kQuotedBytes);
    if (len > kQuotedBytes) {
        w.put("...");
    }
    w.put('"');
}

} // namespace

UnitsResult parse_units(const char* text, uint32_t len, UnitsConfig* out) {
    out->count = 0;
    const char* const end = text + len;
    const char* p = text;
    for (;;) {
        const char* comma = p;
        while (comma != end && *comma != ',') {
            ++comma;
        }
        // The limit is checked before each entry is parsed, so a ninth entry fails as too_many,
        // with the error span covering the whole text.
        if (out->count == SIM_MAX_DEVICES) {
            out->count = 0;
            return UnitsResult{UnitsError::too_many, 0, len};
        }
        const Span entry = trimmed(p, comma);
        // On any failure the count is reset to 0, so a caller never sees part of a list. Empty
        // text, or a trailing comma, leaves an empty entry, which fails as bad_entry with length
        // 0.
        if (!parse_entry(entry, &out->entries[out->count])) {
            out->count = 0;
            // The error position is the offset of the trimmed entry within `text`, so it skips the
            // blanks around it.
            return UnitsResult{UnitsError::bad_entry, static_cast<uint32_t>(entry.begin - text),
                               entry.size()};
        }
        ++out->count;
        if (comma == end) {
            return UnitsResult{UnitsError::none, 0, 0};
        }
        p = comma + 1;
    }
}

// Writes entries in the form that parse_units() reads, in the order in, out, dir, silent, cut,
// garble, delay. Settings still at the values parse_entry() starts from are left out, so an entry
// with only a unit comes out as just its number.
uint32_t format_units(const UnitsConfig& config, char* out, uint32_t cap) {
    Writer w(out, cap);
    for (uint32_t i = 0; i < config.count; ++i) {
        const UnitEntry& e = config.entries[i];
        if (i > 0) {
            w.put(',');
        }
        if (e.foreign) {
            w.put("foreign");
            continue;
        }
        w.put_decimal(e.unit);
        const uint32_t words[] = {e.input, e.output, e.direction};
        const char* const names[] = {":in=", ":out=", ":dir="};
        for (uint32_t k = 0; k < 3; ++k) {
            if (words[k] != 0) {
                w.put(names[k]);
                w.put_hex(words[k], 4);
            }
        }
        if (e.silent) {
            w.put(":silent");
        }
        if (e.cut >= 0) {
            w.put(":cut=");
            w.put_decimal(static_cast<uint32_t>(e.cut));
        }
        if (e.garble) {
            w.put(":garble");
        }
        if (e.delay_ms != 0) {
            w.put(":delay=");
            w.put_decimal(e.delay_ms);
        }
    }
    return w.length();
}

bool parse_timing(const char* text, uint32_t len, bool* real) {
    const Span s{text, text + len};
    // Only the exact words "real" and "instant" are accepted. On anything else `*real` is left
    // unchanged.
    if (s.is("real") || s.is("instant")) {
        *real = s.is("real");
        return true;
    }
    return false;
}

bool parse_latency(const char* text, uint32_t len, uint32_t* ms) {
    uint32_t v = 0;
    // 1 to 3 digits, and no more than kMaxLatencyMs. `*ms` is changed only when both checks pass.
    if (!decimal(Span{text, text + len}, 3, &v) || v > kMaxLatencyMs) {
        return false;
    }
    *ms = v;
    return true;
}

uint32_t describe_units_error(const char* text, uint32_t len, const UnitsResult& result, char* out,
                              uint32_t cap) {
    Writer w(out, cap);
    w.put("simulated driver: ZEV_SIM_UNITS: ");
    // A too_many error quotes the whole variable, while a bad entry quotes just the span that
    // parse_units() reported.
    if (result.error == UnitsError::too_many) {
        w.put("more than ");
        w.put_decimal(SIM_MAX_DEVICES);
        w.put(" devices in ");
        put_quoted(w, text, len);
    } else {
        w.put("bad entry ");
        put_quoted(w, text + result.error_start, result.error_length);
        w.put(" (expected ");
        w.put(kUnitsGrammar);
        w.put(')');
    }
    w.put('\n');
    return w.length();
}

uint32_t describe_value_error(const char* variable, const char* what, const char* value,
                              uint32_t len, const char* expected, char* out, uint32_t cap) {
    Writer w(out, cap);
    w.put("simulated driver: ");
    w.put(variable);
    w.put(": ");
    w.put(what);
    w.put(' ');
    put_quoted(w, value, len);
    // A null `expected` leaves out the hint in parentheses.
    if (expected != nullptr) {
        w.put(" (expected ");
        w.put(expected);
        w.put(')');
    }
    w.put('\n');
    return w.length();
}

} // namespace sim
