// The operating-system services the simulated driver needs beyond the
// library's platform layer: a clock in microseconds, the environment,
// standard error and files (the trace, appended to, and the state file,
// locked against other processes around each read-modify-write). Each
// platform provides them in a file of its own (sim_os_posix.cpp,
// sim_os_windows.cpp); on Windows through KERNEL32 only.
#ifndef ZEV_SIM_SIM_OS_H
#define ZEV_SIM_SIM_OS_H

#include <stdint.h>

namespace sim {

// A file: a descriptor or a HANDLE. kNoFile when there is none.
typedef intptr_t File;
constexpr File kNoFile = -1;

// Microseconds on a monotonic clock with an arbitrary origin.
uint64_t os_now_us();

// Copies the environment variable `name` into `out` (NUL-terminated) and
// returns its length; -1 when it is unset. A value of `cap` bytes or more
// is not copied and returns `cap`.
int32_t os_getenv(const char* name, char* out, uint32_t cap);

// Writes `len` bytes to standard error.
void os_write_stderr(const char* text, uint32_t len);

// Opens `path` for appending (created when missing); kNoFile on failure.
// Each os_append() is one write at the file's end, so that lines from
// several processes never mix.
File os_open_append(const char* path);
// Standard error as a File, for a trace to "-".
File os_stderr();
void os_append(File file, const char* data, uint32_t len);

// Opens `path` for reading and writing (created when missing) and waits for
// an exclusive lock on it that excludes other processes; kNoFile on
// failure. os_unlock_close() gives both up.
File os_open_locked(const char* path);
// Reads the file from its start to its end in pieces of up to `cap` bytes
// into `buffer`, handing each to `take(context, buffer, length)`. Returns
// false when a read fails.
bool os_read_all(File file, char* buffer, uint32_t cap,
                 void (*take)(void* context, const char* data, uint32_t len), void* context);
// Makes the file's contents exactly these bytes.
bool os_replace(File file, const char* data, uint32_t len);
void os_unlock_close(File file);

// Closes a file from os_open_append() (never standard error).
void os_close(File file);

} // namespace sim

#endif
