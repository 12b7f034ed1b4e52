// The state file's text. Freestanding, like the rest of the simulator.
#include "sim_state.h"

#include "sim_writer.h"

namespace sim {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads one line [p, end) into *unit and *words; false when it is not a
// unit's line.
bool parse_line(const char* p, const char* end, uint32_t* unit, UnitWords* words) {
    // Leading blanks are skipped; feed() has already collapsed each run of blanks into one, so at
    // most one blank is skipped here.
    while (p != end && is_blank(*p)) {
        ++p;
    }
    uint32_t number = 0;
    uint32_t digits = 0;
    // At most three decimal digits are read, so the number can never exceed 999 before the range
    // check; "0003" has four digits and is rejected, while "003" reads as unit 3.
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<uint32_t>(*p - '0');
        if (++digits > 3) {
            return false;
        }
    }
    // The unit number must be followed by a blank or the end of the line, so "3dir=0000" is
    // rejected rather than read as unit 3.
    if (digits == 0 || number > 255 || (p != end && !is_blank(*p))) {
        return false;
    }
    static const char* const kFields[] = {"dir=", "out=", "in="};
    // The targets are in the same order as kFields, so the index of the matched name selects the
    // word to set.
    uint16_t* const targets[] = {&words->direction, &words->output, &words->input};
    *words = UnitWords{true, 0, 0, 0};
    // Holds one bit per field index; a second "out=" on the same line finds its bit already set
    // and rejects the line.
    uint32_t seen = 0;
    for (;;) {
        while (p != end && is_blank(*p)) {
            ++p;
        }
        if (p == end) {
            break;
        }
        uint32_t field = 0;
        uint32_t matched = 0;
        // Each name is tried as a prefix at p; field ends at 3 when none matches in full.
        for (; field < 3; ++field) {
            const char* name = kFields[field];
            matched = 0;
            while (name[matched] != '\0' && p + matched != end && p[matched] == name[matched]) {
                ++matched;
            }
            if (name[matched] == '\0') {
                break;
            }
        }
        if (field == 3 || (seen & (1u << field)) != 0) {
            return false;
        }
        seen |= 1u << field;
        p += matched;
        uint32_t value = 0;
        uint32_t count = 0;
        // Up to four hex digits of either case are read; for example, "in=1a2B" stores 0x1A2B,
        // while "in=" with no digits or five digits rejects the line.
        for (; p != end && !is_blank(*p); ++p) {
            const int d = hex_digit(*p);
            if (d < 0 || ++count > 4) {
                return false;
            }
            value = (value << 4) | static_cast<uint32_t>(d);
        }
        if (count == 0) {
            return false;
        }
        *targets[field] = static_cast<uint16_t>(value);
    }
    *unit = number;
    return true;
}

} // namespace

// Every unit starts absent, so a unit with no line in the text stays absent in the table.
StateReader::StateReader(StateTable* out) : out_(out), line_{} {
    for (UnitWords& u : out->units) {
        u = UnitWords{false, 0, 0, 0};
    }
}

void StateReader::feed(const char* text, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c == '\n') {
            end_line();
            continue;
        }
        // A run of blanks reads as one blank.
        if (overlong_ || (is_blank(c) && len_ > 0 && is_blank(line_[len_ - 1]))) {
            continue;
        }
        // A line that still has characters after 64 stored ones is marked overlong, and end_line()
        // then skips it whole.
        if (len_ == kLineMax) {
            overlong_ = true;
            continue;
        }
        line_[len_++] = c;
    }
}

// Ends the last line even when it has no newline; an empty line_ leaves the table as it is.
void StateReader::finish() {
    end_line();
}

void StateReader::end_line() {
    uint32_t unit = 0;
    UnitWords words{};
    // The parsed unit is at most 255, so it always indexes units[]; on a rejected line the table
    // entry is left as it was.
    if (!overlong_ && len_ > 0 && parse_line(line_, line_ + len_, &unit, &words)) {
        out_->units[unit] = words;
    }
    len_ = 0;
    overlong_ = false;
}

void parse_state(const char* text, uint32_t len, StateTable* out) {
    StateReader reader(out);
    reader.feed(text, len);
    reader.finish();
}

uint32_t format_state(const StateTable& table, char* out, uint32_t cap) {
    Writer w(out, cap);
    // For example, unit 3 with output 0x00FF is written as "3 dir=0000 out=00FF in=0000". Writer
    // drops whatever exceeds cap and returns only the length that fit.
    for (uint32_t unit = 0; unit < 256; ++unit) {
        const UnitWords& u = table.units[unit];
        if (!u.present) {
            continue;
        }
        w.put_decimal(unit);
        w.put(" dir=");
        w.put_hex(u.direction, 4);
        w.put(" out=");
        w.put_hex(u.output, 4);
        w.put(" in=");
        w.put_hex(u.input, 4);
        w.put('\n');
    }
    return w.length();
}

} // namespace sim
