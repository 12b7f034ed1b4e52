// The tty transport (Linux): units reached through the kernel's own USB
// serial driver, /dev/ttyUSBn (and /dev/ttyACMn). Which devices there are,
// and what they are, comes from sysfs (tty_sysfs.cpp); this file opens and
// talks to them. No call allocates.
#include "transport_tty.h"

#include "deadline.h"
#include "platform.h"
#include "tty_sysfs.h"

#include <zuzovEraVe.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace zev {

namespace {

constexpr uint32_t kPathSize = 512;
constexpr int kTimeoutMs = static_cast<int>(ZEV_DRIVER_TIMEOUT_MS);

// ---- a link: the file descriptor plus one, so that no handle is null ----

int fd_of(void* handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

void* open(uint32_t index) {
    char path[kPathSize];
    if (!tty_device_path(index, path, sizeof path)) {
        return nullptr;
    }
    // Not as the controlling terminal, and without waiting for modem lines.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // Exclusive: a device another process holds is busy, and skipped.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

bool configure(void* handle) {
    const int fd = fd_of(handle);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, B115200) == 0 && cfsetospeed(&tio, B115200) == 0 &&
           tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Waits up to `ms` for `events` on fd; false on a hang-up or an error
// (an unplugged adapter).
bool poll_for(int fd, short events, int ms, bool* ready) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, ms);
    if (r < 0) {
        *ready = false;
        return errno == EINTR;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & events) == 0) {
        return false;
    }
    *ready = r > 0;
    return true;
}

// What a read or write that would block does within the driver time-out,
// which starts at the call's first wait (so that a call that never waits
// reads no clock): 1 after waiting for `events` (ready or not, look
// again), 0 when the time-out is over, -1 when the device went away.
int wait_within_timeout(int fd, short events, uint64_t* end) {
    const uint64_t now = platform_now_ms();
    if (*end == 0) {
        *end = now + static_cast<uint64_t>(kTimeoutMs);
    }
    if (now >= *end) {
        return 0;
    }
    bool ready = false;
    return poll_for(fd, events, static_cast<int>(*end - now), &ready) ? 1 : -1;
}

bool write(void* handle, const char* bytes, uint32_t len) {
    const int fd = fd_of(handle);
    uint64_t end = 0;
    uint32_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, bytes + done, len - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (wait_within_timeout(fd, POLLOUT, &end) != 1) {
            return false;
        }
    }
    return true;
}

uint32_t queued(void* handle, uint32_t last_known) {
    int n = 0;
    if (ioctl(fd_of(handle), FIONREAD, &n) != 0 || n < 0) {
        return last_known;
    }
    return static_cast<uint32_t>(n);
}

bool read(void* handle, char* buf, uint32_t len, uint32_t* got) {
    const int fd = fd_of(handle);
    uint64_t end = 0;
    uint32_t done = 0;
    *got = 0;
    while (done < len) {
        const ssize_t n = ::read(fd, buf + done, len - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file or an I/O error: the device went away.
            *got = done;
            return done > 0;
        }
        const int waited = wait_within_timeout(fd, POLLIN, &end);
        if (waited == 0) {
            break;
        }
        if (waited < 0) {
            *got = done;
            return done > 0;
        }
    }
    *got = done;
    return true;
}

// Blocks in poll() for the first byte and sleeps briefly while the rest of
// a reply arrives (a byte takes 87 us on the wire), so a call waiting for
// its reply uses no CPU. Gives up only after a look at the queue made at or
// after the deadline.
bool wait(void* handle, uint32_t threshold, Wait, Deadline* deadline) {
    const int fd = fd_of(handle);
    deadline->start();
    for (;;) {
        const bool late = deadline->expired();
        const uint32_t count = queued(handle, 0);
        if (count >= threshold) {
            return true;
        }
        if (late) {
            return false;
        }
        if (count == 0) {
            const int left = static_cast<int>(deadline->left_ms());
            bool ready = false;
            if (!poll_for(fd, POLLIN, left > 0 ? left : 1, &ready)) {
                return false;
            }
        } else {
            const timespec pause{0, 1000000}; // 1 ms
            nanosleep(&pause, nullptr);
        }
    }
}

bool close(void* handle) {
    return ::close(fd_of(handle)) == 0;
}

} // namespace

const Transport kTtyTransport = {tty_list, tty_describe, open, configure, write,
                                 queued,   read,         wait, close};

} // namespace zev
