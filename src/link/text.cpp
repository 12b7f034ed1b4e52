/*
 * Scans one hex number the way "%X" does, bounded by a length instead of a NUL.
 */
#include "text.h"

namespace zev {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool scan_hex(const char* text, uint32_t len, uint32_t width, uint32_t* value) {
    uint32_t pos = 0;
    while (pos < len && is_space(text[pos])) {
        ++pos;
    }
    // From here on every character taken counts toward the width.
    const uint32_t end = (len - pos < width) ? len : pos + width;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The prefix is taken only when both its characters lie within the width; "0x" with no digit
    // after it leaves digits at 0 and converts nothing.
    if (end - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
    }
    uint32_t result = 0;
    uint32_t digits = 0;
    for (; pos < end; ++pos) {
        const int d = kHexValue.of[static_cast<unsigned char>(text[pos])];
        if (d < 0) {
            break;
        }
        result = (result << 4) | static_cast<uint32_t>(d);
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    *value = negative ? 0u - result : result;
    return true;
}

} // namespace zev
