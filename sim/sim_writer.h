// Text and number helpers of the simulated driver: reading hex digits,
// building a line in a fixed buffer and dividing 64-bit numbers by small divisors. Freestanding
// like the rest of the simulator: 32-bit Windows has no 64-bit division
// without a C runtime, so divisions go in 16-bit steps.
#ifndef ZEV_SIM_SIM_WRITER_H
#define ZEV_SIM_SIM_WRITER_H

#include <stdint.h>

namespace sim {

// n / d for a divisor below 65536, with the remainder in *remainder.
inline uint64_t div_small(uint64_t n, uint32_t d, uint32_t* remainder = nullptr) {
    uint64_t q = 0;
    uint32_t r = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        // r < d < 2^16, so the partial dividend fits in 32 bits.
        const uint32_t part = (r << 16) | static_cast<uint32_t>((n >> shift) & 0xFFFFu);
        q = (q << 16) | (part / d);
        r = part % d;
    }
    if (remainder != nullptr) {
        *remainder = r;
    }
    return q;
}

// The value of a hex digit of either case, or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Appends to a caller's buffer of `cap` bytes, always NUL-terminated; what
// does not fit is dropped and remembered in `full`.
class Writer {
  public:
    Writer(char* out, uint32_t cap) : out_(out), cap_(cap) {
        if (cap_ > 0) {
            out_[0] = '\0';
        }
    }
    // Continues a NUL-terminated text of `len` characters already in `out`.
    Writer(char* out, uint32_t cap, uint32_t len) : out_(out), cap_(cap), len_(len) {}

    uint32_t length() const { return len_; }
    bool full() const { return full_; }

    void put(char c) {
        if (len_ + 1 < cap_) {
            out_[len_++] = c;
            out_[len_] = '\0';
        } else {
            full_ = true;
        }
    }
    void put(const char* s) {
        while (*s != '\0') {
            put(*s++);
        }
    }
    void put(const char* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            put(bytes[i]);
        }
    }
    // Decimal, right-aligned in at least `width` characters.
    void put_decimal(uint64_t v, uint32_t width = 0, char pad = ' ') {
        char digits[20];
        uint32_t n = 0;
        do {
            uint32_t digit = 0;
            v = div_small(v, 10, &digit);
            digits[n++] = static_cast<char>('0' + digit);
        } while (v != 0);
        for (uint32_t i = n; i < width; ++i) {
            put(pad);
        }
        while (n > 0) {
            put(digits[--n]);
        }
    }
    // Upper-case hex in exactly `digits` digits.
    void put_hex(uint32_t v, uint32_t digits) {
        for (uint32_t i = digits; i > 0; --i) {
            put("0123456789ABCDEF"[(v >> (4 * (i - 1))) & 0xFu]);
        }
    }
    // Bytes as text: printable ASCII as it is, every other byte and the
    // backslash as \xHH, so that a line shows exactly what was sent.
    void put_escaped(const char* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                put(static_cast<char>(c));
            } else {
                put("\\x");
                put_hex(c, 2);
            }
        }
    }

  private:
    char* out_;
    uint32_t cap_;
    uint32_t len_ = 0;
    bool full_ = false;
};

} // namespace sim

#endif
