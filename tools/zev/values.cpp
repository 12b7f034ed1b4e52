/*
 * Parses decimal or 0x-prefixed hex text into 64-bit values and checks them against a named range.
 * The messages tell apart text that is not a number, a negative number, a number too big for 64
 * bits and one outside the range, and write the range with the same hex formatting that is offered
 * to callers.
 */
#include "values.h"

#include <cstdio>
#include <limits>

namespace zev_tool {

namespace {

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    // For base 10 a letter gives 10 or more, which fails this test, so only base 16 accepts a to
    // f.
    return v < base ? v : -1;
}

// Digits of one base after an optional "0x": a number, if perhaps too big.
bool well_formed(const std::string& text) {
    std::size_t i = 0;
    int base = 10;
    // A bare "0x" is read as decimal, where the 'x' fails, so it is not a number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    // Empty text has no digits and is not a number.
    if (i == text.size()) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (digit_value(text[i], base) < 0) {
            return false;
        }
    }
    return true;
}

std::string range_text(const Range& range) {
    if (range.hex_range) {
        // Zero is written as a plain 0, so a range reads 0..0xFFFF rather than 0x0..0xFFFF.
        return (range.lowest == 0 ? "0" : hex(range.lowest, 1)) + ".." + hex(range.highest, 1);
    }
    return std::to_string(range.lowest) + ".." + std::to_string(range.highest);
}

} // namespace

std::optional<uint64_t> parse_number(const std::string& text) {
    if (!well_formed(text)) {
        return std::nullopt;
    }
    // Needs no check of text[0]: well_formed only lets an x at index 1 follow a leading 0.
    const bool is_hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    const uint64_t base = is_hex ? 16 : 10;
    uint64_t value = 0;
    for (std::size_t i = is_hex ? 2 : 0; i < text.size(); ++i) {
        const auto digit = static_cast<uint64_t>(digit_value(text[i], static_cast<int>(base)));
        // Stops before value * base + digit passes 2^64-1: 18446744073709551615 parses, while
        // 18446744073709551616 gives nothing.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

std::string hex(uint64_t value, int digits) {
    char buffer[32];
    // The * width pads with zeros to at least `digits` and never truncates; 32 bytes hold 0x and
    // all sixteen hex digits of a 64-bit value.
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits,
                  static_cast<unsigned long long>(value));
    return buffer;
}

std::optional<uint64_t> checked_number(const std::string& text, const Range& range,
                                       std::string& error) {
    const std::optional<uint64_t> value = parse_number(text);
    // A negative number: out of every range, all of which start at 0 or 1.
    if (!value && text.size() > 1 && text[0] == '-' && well_formed(text.substr(1))) {
        error = std::string(range.what) + " " + text + " is out of range " + range_text(range) +
                " (negative values are not taken)";
        return std::nullopt;
    }
    // Well formed but not parsed: too big for 64 bits.
    if (!value && well_formed(text)) {
        error = std::string(range.what) + " " + text + " is out of range " + range_text(range);
        return std::nullopt;
    }
    if (!value) {
        error = std::string(range.what) + " '" + text + "' is not a number (give " +
                range_text(range) + " in decimal or as 0x hex)";
        return std::nullopt;
    }
    // Both bounds are inclusive.
    if (*value < range.lowest || *value > range.highest) {
        error = std::string(range.what) + " " + text + " is out of range " + range_text(range);
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parse_switch(const std::string& text) {
    // Only the lower-case words are taken, so "On" gives nothing.
    if (text == "on" || text == "1") {
        return true;
    }
    if (text == "off" || text == "0") {
        return false;
    }
    return std::nullopt;
}

} // namespace zev_tool
