// Command formatting and reply scanning: the library's own small routines,
// so that commands and replies follow the unit protocol's text rules exactly
// on every platform and no C runtime is needed. The routines of the fast
// path are inline.
#ifndef ZEV_LINK_TEXT_H
#define ZEV_LINK_TEXT_H

#include <stdint.h>

namespace zev {

// The longest command: two unit digits, two letters, eight argument digits
// and the closing "/".
constexpr uint32_t kCommandMax = 13;

// The value of each byte as a hex digit of either case, -1 for any other:
// a table built by the compiler, so that no code runs to set it up.
struct HexValues {
    int8_t of[256];

    constexpr HexValues() : of{} {
        for (unsigned c = 0; c < 256; ++c) {
            of[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                           : static_cast<int8_t>(-1);
        }
    }
};
inline constexpr HexValues kHexValue{};

inline char hex_digit(uint32_t value) {
    return "0123456789ABCDEF"[value & 0xFu];
}

// Writes the command "<unit:%02X><letters>[<arg:%0*X>]/" into `out`, no
// NUL. `unit` is below 256; `letters` are the command's one or two letters
// (more are not written); `arg_digits` is the minimum number of hex digits
// of the argument (0: no argument; at most 8 count) and, like "%04X", all
// digits of a larger value are written. Returns the length.
inline uint32_t format_command(char (&out)[kCommandMax], uint32_t unit, const char* letters,
                               uint32_t arg_digits, uint32_t arg) {
    out[0] = hex_digit(unit >> 4);
    out[1] = hex_digit(unit);
    uint32_t n = 2;
    for (const char* p = letters; *p != '\0' && n < 4; ++p) {
        out[n++] = *p;
    }
    if (arg_digits > 0) {
        const uint32_t least = arg_digits < 8 ? arg_digits : 8;
        uint32_t digits = least;
        // A value wider than its minimum (the usual case fits) has all its
        // digits written.
        if (least < 8 && (arg >> (4 * least)) != 0) {
            while (digits < 8 && (arg >> (4 * digits)) != 0) {
                ++digits;
            }
        }
        for (uint32_t i = digits; i > 0; --i) {
            out[n + i - 1] = hex_digit(arg);
            arg >>= 4;
        }
        n += digits;
    }
    out[n++] = '/';
    return n;
}

// Scans one hexadecimal number from the `len` bytes at `text`, the way the
// conversion "%<width>X" does:
//  - leading white space is skipped and does not count toward the width;
//  - at most `width` characters form the number; an optional sign and an
//    optional 0x / 0X prefix count toward them;
//  - digits of either case; the number ends at the first non-digit;
//  - a minus sign negates the value modulo 2^32;
//  - without at least one digit after sign and prefix nothing is converted
//    (empty or blank text, a lone sign, a lone prefix).
// Returns true and sets *value when a number was converted; otherwise
// returns false and leaves *value alone. Bytes after the number (the "/" of
// a reply) do not affect the result.
bool scan_hex(const char* text, uint32_t len, uint32_t width, uint32_t* value);

// The fast path of scan_hex for the replies a sound unit sends: when the
// text begins with `width` hex digits, sets *value to their number (which
// is what scan_hex gives for such text) and returns true. Otherwise returns
// false and leaves *value alone, and scan_hex decides.
inline bool scan_hex_digits(const char* text, uint32_t len, uint32_t width, uint32_t* value) {
    if (len < width) {
        return false;
    }
    uint32_t result = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const int8_t digit = kHexValue.of[static_cast<unsigned char>(text[i])];
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    *value = result;
    return true;
}

} // namespace zev

#endif
