// The simulated driver's system services on Windows, through KERNEL32
// only: the simulated FTD2XX.dll has no C runtime. The functions are
// declared here because the build uses no Windows SDK.
#include "sim_os.h"

namespace {

// Has the layout of the Windows OVERLAPPED structure and is declared here because no SDK header is
// used. Only its offsets and a null event are set, to say where a lock range starts.
struct Overlapped {
    uintptr_t internal;
    uintptr_t internal_high;
    uint32_t offset;
    uint32_t offset_high;
    void* event;
};

// These values go straight to the KERNEL32 calls below, as the SDK headers would define them.
constexpr unsigned long kStdErrorHandle = static_cast<unsigned long>(-12);
constexpr unsigned long kGenericRead = 0x80000000u;
constexpr unsigned long kGenericWrite = 0x40000000u;
constexpr unsigned long kAppendData = 0x0004u;
constexpr unsigned long kShareAll = 0x7u; // read, write, delete
constexpr unsigned long kOpenAlways = 4;
constexpr unsigned long kNormalFile = 0x80u;
constexpr unsigned long kLockExclusive = 0x2u;
constexpr unsigned long kFileBegin = 0;
// GetEnvironmentVariableA returns 0 both for an unset variable and for one set to the empty
// string; this GetLastError code tells the unset case apart.
constexpr unsigned long kEnvVarNotFound = 203;
// CreateFileA reports failure with this all-ones handle, which as an intptr_t equals kNoFile.
void* const kInvalidHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

} // namespace

extern "C" {
__declspec(dllimport) int __stdcall QueryPerformanceCounter(int64_t* count);
__declspec(dllimport) int __stdcall QueryPerformanceFrequency(int64_t* frequency);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* out,
                                                                      unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) void* __stdcall CreateFileA(const char* path, unsigned long access,
                                                  unsigned long share, void* security,
                                                  unsigned long disposition, unsigned long flags,
                                                  void* source);
__declspec(dllimport) int __stdcall ReadFile(void* file, void* out, unsigned long len,
                                             unsigned long* done, Overlapped* overlapped);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long len,
                                              unsigned long* done, Overlapped* overlapped);
__declspec(dllimport) unsigned long __stdcall SetFilePointer(void* file, long distance,
                                                             long* distance_high,
                                                             unsigned long method);
__declspec(dllimport) int __stdcall SetEndOfFile(void* file);
__declspec(dllimport) int __stdcall LockFileEx(void* file, unsigned long flags,
                                               unsigned long reserved, unsigned long bytes_low,
                                               unsigned long bytes_high, Overlapped* overlapped);
__declspec(dllimport) int __stdcall UnlockFileEx(void* file, unsigned long reserved,
                                                 unsigned long bytes_low, unsigned long bytes_high,
                                                 Overlapped* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
}

namespace sim {

namespace {

void* handle_of(File file) {
    return reinterpret_cast<void*>(file);
}

// Maps both failure forms to kNoFile: null, as GetStdHandle gives when there is no standard error,
// and the invalid handle that CreateFileA gives. Callers then test one value.
File file_of(void* handle) {
    return handle == nullptr || handle == kInvalidHandle ? kNoFile : reinterpret_cast<File>(handle);
}

// n / d by shifting and subtracting: 32-bit Windows has no 64-bit division
// without a C runtime.
uint64_t divide(uint64_t n, uint64_t d, uint64_t* remainder) {
    // Long division one bit at a time, from the most significant bit: 13 / 4 gives q 3 and
    // remainder 1. d must be nonzero.
    uint64_t q = 0;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1u);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    *remainder = r;
    return q;
}

// The whole file, from offset 0 (the range a lock covers).
Overlapped whole_file() {
    // LockFileEx and UnlockFileEx take the start of their range from here; all zeros mean offset 0
    // and no event.
    Overlapped o;
    o.internal = 0;
    o.internal_high = 0;
    o.offset = 0;
    o.offset_high = 0;
    o.event = nullptr;
    return o;
}

} // namespace

uint64_t os_now_us() {
    // The frequency is asked for once and kept in a static. A reported frequency of 0 or less
    // becomes 1, so the divisions below never divide by zero.
    static int64_t frequency = 0;
    if (frequency == 0) {
        int64_t f = 0;
        QueryPerformanceFrequency(&f);
        frequency = f > 0 ? f : 1;
    }
    int64_t count = 0;
    QueryPerformanceCounter(&count);
    const auto ticks = static_cast<uint64_t>(count);
    const auto per_second = static_cast<uint64_t>(frequency);
    uint64_t rest = 0;
    // Splitting into whole seconds and a remainder keeps the multiplication small. With a 10 MHz
    // counter at 25000000 ticks, this gives 2 seconds and 5000000 ticks left, and 5000000 *
    // 1000000 / 10000000 = 500000, for 2500000 µs in all. Multiplying all the ticks by a million
    // first could overflow 64 bits.
    const uint64_t seconds = divide(ticks, per_second, &rest);
    uint64_t unused = 0;
    return seconds * 1000000u + divide(rest * 1000000u, per_second, &unused);
}

int32_t os_getenv(const char* name, char* out, uint32_t cap) {
    // If the value fits, n is its length without the NUL; if it does not, n is the size it needs
    // with the NUL.
    const unsigned long n = GetEnvironmentVariableA(name, out, cap);
    if (n == 0) {
        if (GetLastError() == kEnvVarNotFound) {
            return -1;
        }
        // A variable that is set but empty, or any other failure, returns 0 with an empty string.
        if (cap > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    // Too long: the size needed (with the NUL) is returned, nothing copied.
    return n >= cap ? static_cast<int32_t>(cap) : static_cast<int32_t>(n);
}

void os_write_stderr(const char* text, uint32_t len) {
    os_append(os_stderr(), text, len);
}

File os_open_append(const char* path) {
    return file_of(
        CreateFileA(path, kAppendData, kShareAll, nullptr, kOpenAlways, kNormalFile, nullptr));
}

File os_stderr() {
    return file_of(GetStdHandle(kStdErrorHandle));
}

void os_append(File file, const char* data, uint32_t len) {
    // os_stderr() gives kNoFile when the process has no standard error; writes to it are then
    // dropped.
    if (file == kNoFile) {
        return;
    }
    // Opened for appending data only, each write lands whole at the end.
    unsigned long done = 0;
    WriteFile(handle_of(file), data, len, &done, nullptr);
}

File os_open_locked(const char* path) {
    // kShareAll lets other processes open the file as well; they are kept out by the byte-range
    // lock, not by the sharing mode.
    const File file = file_of(CreateFileA(path, kGenericRead | kGenericWrite, kShareAll, nullptr,
                                          kOpenAlways, kNormalFile, nullptr));
    if (file == kNoFile) {
        return kNoFile;
    }
    Overlapped range = whole_file();
    // The largest range from offset 0, with both halves all ones, covers the file however long it
    // grows. Without a flag to fail at once, LockFileEx waits until the lock is free.
    if (LockFileEx(handle_of(file), kLockExclusive, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &range) == 0) {
        CloseHandle(handle_of(file));
        return kNoFile;
    }
    return file;
}

bool os_read_all(File file, char* buffer, uint32_t cap,
                 void (*take)(void* context, const char* data, uint32_t len), void* context) {
    // ReadFile goes on from the file pointer, so it is rewound to 0 first; a read of 0 bytes means
    // the end of the file.
    SetFilePointer(handle_of(file), 0, nullptr, kFileBegin);
    for (;;) {
        unsigned long n = 0;
        if (ReadFile(handle_of(file), buffer, cap, &n, nullptr) == 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        take(context, buffer, static_cast<uint32_t>(n));
    }
}

bool os_replace(File file, const char* data, uint32_t len) {
    // The pointer is rewound so writing starts at 0. Afterwards it sits at len, where SetEndOfFile
    // cuts off any older, longer contents.
    SetFilePointer(handle_of(file), 0, nullptr, kFileBegin);
    uint32_t done = 0;
    while (done < len) {
        unsigned long n = 0;
        if (WriteFile(handle_of(file), data + done, len - done, &n, nullptr) == 0 || n == 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return SetEndOfFile(handle_of(file)) != 0;
}

void os_unlock_close(File file) {
    Overlapped range = whole_file();
    // Unlocks exactly the range that os_open_locked locked.
    UnlockFileEx(handle_of(file), 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &range);
    CloseHandle(handle_of(file));
}

void os_close(File file) {
    CloseHandle(handle_of(file));
}

} // namespace sim
