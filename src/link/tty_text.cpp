/*
 * Bounded string helpers and a sysfs attribute reader for the tty transport, built on plain byte
 * loops and open, read and close. text_join and read_attribute never write past cap, keeping the
 * last byte for the NUL.
 */
#include "tty_text.h"

#include "text.h"

#include <fcntl.h>
#include <unistd.h>

namespace zev {

uint32_t text_length(const char* s) {
    uint32_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

bool text_join(char* out, uint32_t cap, const char* a, const char* b, const char* c,
               const char* d) {
    if (cap == 0) {
        return false;
    }
    uint32_t n = 0;
    const char* const parts[] = {a, b, c, d};
    for (const char* part : parts) {
        for (const char* p = part; *p != '\0'; ++p) {
            // With cap 4, "abcd" copies "abc", ends it with a NUL and returns false.
            if (n + 1 >= cap) {
                out[n] = '\0';
                return false;
            }
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return true;
}

bool text_starts_with(const char* s, const char* prefix) {
    // A shorter s stops at its NUL, which mismatches the prefix, so s is never read past its end.
    for (; *prefix != '\0'; ++s, ++prefix) {
        if (*s != *prefix) {
            return false;
        }
    }
    return true;
}

int text_compare(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    // Bytes above 0x7F sort after ASCII; a string that is a prefix of the other sorts first,
    // because its NUL is smallest.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

bool parse_hex16(const char* s, uint32_t* value) {
    uint32_t v = 0;
    uint32_t digits = 0;
    for (; *s != '\0'; ++s, ++digits) {
        const int8_t d = kHexValue.of[static_cast<unsigned char>(*s)];
        // A fifth digit fails, keeping the value within 16 bits.
        if (d < 0 || digits == 4) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return digits > 0;
}

bool read_attribute(const char* path, char* out, uint32_t cap) {
    if (cap == 0) {
        return false;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = ::read(fd, out, cap - 1);
    ::close(fd);
    if (n < 0) {
        return false;
    }
    uint32_t len = static_cast<uint32_t>(n);
    while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) {
        --len;
    }
    out[len] = '\0';
    return true;
}

} // namespace zev
