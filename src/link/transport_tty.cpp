// The tty transport (Linux): units reached through the kernel's own USB
// serial driver, /dev/ttyUSBn (and /dev/ttyACMn), found through sysfs:
//   <sysfs>/class/tty/ttyUSB0 -> ../../devices/.../1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
//   <sysfs>/class/tty/ttyUSB0/device -> the usb-serial port (ttyUSB0), or
//                                       the interface (ttyACM0)
//   the USB device folder above it holds idVendor, idProduct and product.
// Devices are tried in the order of their USB bus path. The roots are build
// settings (ZEV_TTY_SYSFS_ROOT, ZEV_TTY_DEV_ROOT), so that tests can point
// them at a fake tree; nothing is read from the environment. No call
// allocates: listings live in static storage, used under the discovery
// lock.
#include "transport_tty.h"

#include "deadline.h"
#include "platform.h"
#include "text.h"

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

#ifndef ZEV_TTY_SYSFS_ROOT
#define ZEV_TTY_SYSFS_ROOT "/sys"
#endif
#ifndef ZEV_TTY_DEV_ROOT
#define ZEV_TTY_DEV_ROOT "/dev"
#endif

namespace zev {

namespace {

constexpr uint32_t kMaxTtys = 64;
constexpr uint32_t kNameSize = 32;
constexpr uint32_t kPathSize = 512;
constexpr int kTimeoutMs = static_cast<int>(ZEV_DRIVER_TIMEOUT_MS);

struct Tty {
    char name[kNameSize];     // ttyUSB0
    char bus_path[kPathSize]; // where the class link points: sorts by USB bus path
};

// The devices of the last listing, sorted; written by list() and read by
// describe() and open(), all under the discovery lock.
Tty g_ttys[kMaxTtys];
uint32_t g_tty_count;

// ---- small text helpers (no C runtime string functions needed) ----

uint32_t length(const char* s) {
    uint32_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

// Appends the NUL-terminated parts to out (kPathSize bytes); false when
// they do not fit.
bool join(char* out, const char* a, const char* b, const char* c = "", const char* d = "") {
    uint32_t n = 0;
    const char* const parts[] = {a, b, c, d};
    for (const char* part : parts) {
        for (const char* p = part; *p != '\0'; ++p) {
            if (n + 1 >= kPathSize) {
                return false;
            }
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return true;
}

bool starts_with(const char* s, const char* prefix) {
    for (; *prefix != '\0'; ++s, ++prefix) {
        if (*s != *prefix) {
            return false;
        }
    }
    return true;
}

int compare(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// Reads a small attribute file into out (NUL-terminated, the trailing
// newline dropped); false when it cannot be read.
bool read_attribute(const char* path, char* out, uint32_t cap) {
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

// Up to four hex digits, as sysfs writes idVendor and idProduct.
bool parse_hex16(const char* s, uint32_t* value) {
    uint32_t v = 0;
    uint32_t digits = 0;
    for (; *s != '\0'; ++s, ++digits) {
        const int8_t d = kHexValue.of[static_cast<unsigned char>(*s)];
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return digits > 0 && digits <= 4;
}

// ---- listing ----

struct LinuxDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

bool is_serial_name(const char* name) {
    return starts_with(name, "ttyUSB") || starts_with(name, "ttyACM");
}

void insert_sorted(const char* name, const char* bus_path) {
    if (g_tty_count >= kMaxTtys || length(name) >= kNameSize) {
        return;
    }
    uint32_t at = g_tty_count;
    while (at > 0 && compare(g_ttys[at - 1].bus_path, bus_path) > 0) {
        g_ttys[at] = g_ttys[at - 1];
        --at;
    }
    join(g_ttys[at].name, name, "");
    join(g_ttys[at].bus_path, bus_path, "");
    ++g_tty_count;
}

bool list(uint32_t* count) {
    g_tty_count = 0;
    *count = 0;
    char dir[kPathSize];
    join(dir, ZEV_TTY_SYSFS_ROOT, "/class/tty");
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true; // no sysfs: no tty device
    }
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (n <= 0) {
            break;
        }
        for (long pos = 0; pos < n;) {
            const LinuxDirent* e = reinterpret_cast<const LinuxDirent*>(entries + pos);
            pos += e->reclen;
            if (!is_serial_name(e->name)) {
                continue;
            }
            char link[kPathSize];
            char target[kPathSize];
            if (!join(link, dir, "/", e->name)) {
                continue;
            }
            const ssize_t len = readlink(link, target, sizeof target - 1);
            if (len <= 0) {
                continue;
            }
            target[len] = '\0';
            insert_sorted(e->name, target);
        }
    }
    ::close(fd);
    *count = g_tty_count;
    return true;
}

// The USB device's attribute `name`: beside the interface for an ACM
// device, one folder further up for a usb-serial port.
bool usb_attribute(const Tty& tty, const char* name, char* out, uint32_t cap) {
    char path[kPathSize];
    const char* prefix = ZEV_TTY_SYSFS_ROOT "/class/tty/";
    return (join(path, prefix, tty.name, "/device/../../", name) &&
            read_attribute(path, out, cap)) ||
           (join(path, prefix, tty.name, "/device/../", name) && read_attribute(path, out, cap));
}

bool describe(uint32_t index, DeviceInfo* info) {
    info->usb_id = 0;
    info->description[0] = '\0';
    info->port[0] = '\0';
    if (index >= g_tty_count) {
        return false;
    }
    const Tty& tty = g_ttys[index];
    char port[kPathSize];
    if (join(port, ZEV_TTY_DEV_ROOT "/", tty.name) && length(port) < sizeof info->port) {
        join(info->port, port, "");
    }
    char vendor[16];
    char product[16];
    uint32_t v = 0;
    uint32_t p = 0;
    // A device whose attributes cannot be read is not a unit: it stays
    // described as nothing and is skipped.
    if (usb_attribute(tty, "idVendor", vendor, sizeof vendor) &&
        usb_attribute(tty, "idProduct", product, sizeof product) && parse_hex16(vendor, &v) &&
        parse_hex16(product, &p)) {
        info->usb_id = (v << 16) | p;
        if (!usb_attribute(tty, "product", info->description, sizeof info->description)) {
            info->description[0] = '\0';
        }
    }
    return true;
}

// ---- a link: the file descriptor plus one, so that no handle is null ----

int fd_of(void* handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

void* open(uint32_t index, int* error) {
    *error = ENODEV;
    if (index >= g_tty_count) {
        return nullptr;
    }
    char path[kPathSize];
    if (!join(path, ZEV_TTY_DEV_ROOT "/", g_ttys[index].name)) {
        return nullptr;
    }
    // Not as the controlling terminal, and without waiting for modem lines.
    // EACCES: the user may not open it; EBUSY: another process holds it
    // exclusively (TIOCEXCL).
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    // Exclusive: a device another process holds is busy (EWOULDBLOCK), and
    // skipped.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno;
        ::close(fd);
        return nullptr;
    }
    *error = 0;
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

const Transport kTtyTransport = {list, describe, open, configure, write, queued, read, wait, close};

} // namespace zev
