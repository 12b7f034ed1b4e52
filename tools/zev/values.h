// Numbers on the command line and in scripts: decimal or 0x hex, checked
// against the range of the argument they stand for, with messages that
// name the argument and its range.
#ifndef ZEV_TOOL_VALUES_H
#define ZEV_TOOL_VALUES_H

#include <cstdint>
#include <optional>
#include <string>

namespace zev_tool {

// The value of `text` in decimal or, after "0x" or "0X", in hex; nothing
// when it is not such a number or does not fit in 64 bits.
std::optional<uint64_t> parse_number(const std::string& text);

// "0x1A2B" with at least `digits` hex digits.
std::string hex(uint64_t value, int digits);

// What a checked number stands for: its name in messages ("word", "unit")
// and its lowest and highest values, written in hex in messages when
// `hex_range`.
struct Range {
    const char* what;
    uint64_t lowest;
    uint64_t highest;
    bool hex_range;
};

// Reads `text` as a number within `range`. On failure returns nothing and
// sets `error` to a message such as "word 0x10000 is out of range
// 0..0xFFFF".
std::optional<uint64_t> checked_number(const std::string& text, const Range& range,
                                       std::string& error);

// "on"/"1" and "off"/"0"; nothing for anything else.
std::optional<bool> parse_switch(const std::string& text);

} // namespace zev_tool

#endif
