// The little string handling the tty transport needs, with no C runtime
// string function: lengths, joins, prefixes, comparisons, the hex IDs sysfs
// writes, and reading a sysfs attribute file.
#ifndef ZEV_LINK_TTY_TEXT_H
#define ZEV_LINK_TTY_TEXT_H

#include <stdint.h>

namespace zev {

uint32_t text_length(const char* s);

// Writes the NUL-terminated parts one after another into `out` (`cap`
// bytes, the NUL included); false, with `out` unusable, when they do not
// fit.
bool text_join(char* out, uint32_t cap, const char* a, const char* b, const char* c = "",
               const char* d = "");

bool text_starts_with(const char* s, const char* prefix);

// <0, 0 or >0 as `a` sorts before, with or after `b`, byte by byte.
int text_compare(const char* a, const char* b);

// One to four hex digits, as sysfs writes idVendor and idProduct.
bool parse_hex16(const char* s, uint32_t* value);

// Reads a small attribute file into `out` (`cap` bytes; NUL-terminated,
// the trailing newline dropped); false when it cannot be read.
bool read_attribute(const char* path, char* out, uint32_t cap);

} // namespace zev

#endif
