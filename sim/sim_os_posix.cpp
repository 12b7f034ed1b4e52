// The simulated driver's system services on POSIX systems.
#include "sim_os.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace sim {

namespace {

// Each File this file hands out holds a descriptor, so the cast back to int loses nothing.
int fd_of(File file) {
    return static_cast<int>(file);
}

// Takes (F_WRLCK) or gives up (F_UNLCK) a record lock on the whole file. F_SETLKW waits until the
// lock is granted, and a signal that interrupts the wait restarts it. Any other failure returns
// false. These locks belong to the process, so they exclude other processes only.
bool lock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0; // the whole file, however long it grows
    while (fcntl(fd, F_SETLKW, &range) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

uint64_t os_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 3 s and 250000 ns give 3000250 µs; a part below one microsecond is dropped.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

int32_t os_getenv(const char* name, char* out, uint32_t cap) {
    const char* value = getenv(name);
    if (value == nullptr) {
        return -1;
    }
    const size_t len = strlen(value);
    // A value of cap bytes or more leaves no room for the NUL, so nothing is copied: a 4-byte
    // value with cap 4 returns 4.
    if (len >= cap) {
        return static_cast<int32_t>(cap);
    }
    // len + 1 copies the terminating NUL too.
    memcpy(out, value, len + 1);
    return static_cast<int32_t>(len);
}

void os_write_stderr(const char* text, uint32_t len) {
    os_append(os_stderr(), text, len);
}

File os_open_append(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return fd < 0 ? kNoFile : fd;
}

File os_stderr() {
    return STDERR_FILENO;
}

void os_append(File file, const char* data, uint32_t len) {
    // One write: with O_APPEND it lands whole at the end of the file.
    // A short write (a full disk) loses the rest of the line.
    ssize_t n = 0;
    do {
        n = write(fd_of(file), data, len);
    } while (n < 0 && errno == EINTR);
}

File os_open_locked(const char* path) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return kNoFile;
    }
    // When the lock fails, the descriptor is closed, so the caller gets kNoFile and has nothing to
    // release.
    if (!lock(fd, F_WRLCK)) {
        close(fd);
        return kNoFile;
    }
    return fd;
}

bool os_read_all(File file, char* buffer, uint32_t cap,
                 void (*take)(void* context, const char* data, uint32_t len), void* context) {
    off_t at = 0;
    for (;;) {
        // pread reads at an explicit offset, so the descriptor's own position does not matter and
        // no seek is needed.
        const ssize_t n = pread(fd_of(file), buffer, cap, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        take(context, buffer, static_cast<uint32_t>(n));
        at += n;
    }
}

bool os_replace(File file, const char* data, uint32_t len) {
    uint32_t done = 0;
    while (done < len) {
        const ssize_t n = pwrite(fd_of(file), data + done, len - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    // Truncating to len removes older, longer contents: replacing 100 bytes with 40 leaves 40.
    return ftruncate(fd_of(file), static_cast<off_t>(len)) == 0;
}

void os_unlock_close(File file) {
    lock(fd_of(file), F_UNLCK);
    close(fd_of(file));
}

void os_close(File file) {
    close(fd_of(file));
}

} // namespace sim
