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

#include "platform.h"
#include "text.h"

#include <zuzovEraVe.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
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
    if (index >= g_tty_count) {
        return false;
    }
    const Tty& tty = g_ttys[index];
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

// ---- a link ----

// One open tty. A link whose device was found gone (unplugged, hung up)
// stays gone: every later call on it fails at once, without a system call,
// until the unit is opened again.
struct TtyLink {
    uint32_t in_use; // claimed and released atomically: open and close may run at once
    int fd;
    bool gone;
    bool low_latency_set; // switched on at open, to be switched off at close
};

// More links than can be open at once: at most one per unit, discovery's
// probe and the link a successful discovery replaces (258), with room to
// spare.
constexpr uint32_t kMaxLinks = 2 * 256 + 2;
// The flag as serial_struct holds it (an int).
constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
TtyLink g_links[kMaxLinks];

TtyLink* claim_link(int fd) {
    for (TtyLink& link : g_links) {
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(&link.in_use, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            link.fd = fd;
            link.gone = false;
            link.low_latency_set = false;
            return &link;
        }
    }
    return nullptr;
}

TtyLink* link_of(void* handle) {
    return static_cast<TtyLink*>(handle);
}

// The errors a tty reports once its device is gone: EIO after a hang-up
// (read, write, ioctl), ENXIO or ENODEV where the driver's port went away.
bool means_gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

Io failure(TtyLink* link, int error) {
    if (means_gone(error)) {
        link->gone = true;
        return Io::gone;
    }
    return Io::failed;
}

// Asks the USB serial driver to pass received bytes on at once
// (ftdi_sio sets the adapter's latency timer to 1 ms) where the flag is not
// already set. A driver that has no such setting (a pty, cdc-acm) or
// refuses it leaves the link as it is.
void set_low_latency(TtyLink* link) {
    serial_struct serial{};
    if (ioctl(link->fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & kLowLatency) != 0) {
        return;
    }
    serial.flags |= kLowLatency;
    link->low_latency_set = ioctl(link->fd, TIOCSSERIAL, &serial) == 0;
}

// Switches the flag off again if this link switched it on, so that the
// port is left as the library found it.
void restore_low_latency(TtyLink* link) {
    serial_struct serial{};
    if (!link->low_latency_set || link->gone || ioctl(link->fd, TIOCGSERIAL, &serial) != 0) {
        return;
    }
    serial.flags &= ~kLowLatency;
    ioctl(link->fd, TIOCSSERIAL, &serial);
}

void* open(uint32_t index) {
    if (index >= g_tty_count) {
        return nullptr;
    }
    char path[kPathSize];
    if (!join(path, ZEV_TTY_DEV_ROOT "/", g_ttys[index].name)) {
        return nullptr;
    }
    // Not as the controlling terminal, and without waiting for modem lines.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // Exclusive: a device another process holds with flock() is busy, and
    // skipped; TIOCEXCL keeps later opens out (except root's).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    TtyLink* link = claim_link(fd);
    if (link == nullptr) {
        ::close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    set_low_latency(link);
    return link;
}

bool configure(void* handle) {
    TtyLink* link = link_of(handle);
    termios tio{};
    if (link->gone || tcgetattr(link->fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read returns what is there, 0 when nothing is: the exchange waits
    // in poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, B115200) == 0 && cfsetospeed(&tio, B115200) == 0 &&
           tcsetattr(link->fd, TCSANOW, &tio) == 0;
}

// Waits up to `ms` for `events`; *ready tells whether they came. A hang-up
// or an error condition means the device is gone, even where the tty also
// reports itself readable (it does after an unplug: POLLIN|POLLERR|POLLHUP).
Io poll_for(TtyLink* link, short events, int ms, bool* ready) {
    pollfd p{link->fd, events, 0};
    *ready = false;
    const int r = poll(&p, 1, ms);
    if (r < 0) {
        return errno == EINTR ? Io::ok : Io::failed;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        link->gone = true;
        return Io::gone;
    }
    *ready = (p.revents & events) != 0;
    return Io::ok;
}

// Writes everything within the driver time-out, which starts at the first
// write that cannot go on at once (so that a write that never waits reads
// no clock).
Io write(void* handle, const char* bytes, uint32_t len) {
    TtyLink* link = link_of(handle);
    if (link->gone) {
        return Io::gone;
    }
    uint64_t end = 0;
    uint32_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(link->fd, bytes + done, len - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return failure(link, errno);
        }
        const uint64_t now = platform_now_ms();
        if (end == 0) {
            end = now + static_cast<uint64_t>(kTimeoutMs);
        }
        if (now >= end) {
            return Io::failed;
        }
        bool ready = false;
        const Io io = poll_for(link, POLLOUT, static_cast<int>(end - now), &ready);
        if (io != Io::ok) {
            return io;
        }
    }
    return Io::ok;
}

// Sleeps in poll() until bytes arrive, the device goes or `ms` pass. The
// count is not asked for (that would be one more system call): a read
// takes what is there. A poll also lets the kernel move what the adapter
// delivered into the line discipline first, which FIONREAD does not: bytes
// just received can be in the tty buffer still, where FIONREAD reports 0.
Io block(void* handle, uint32_t ms, uint32_t* ready) {
    TtyLink* link = link_of(handle);
    if (link->gone) {
        return Io::gone;
    }
    bool readable = false;
    const int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    const Io io = poll_for(link, POLLIN, timeout, &readable);
    *ready = readable ? kAnyAmount : 0;
    return io;
}

// A look is a poll() that does not wait: whether anything is queued, not
// how much (the discard takes all of it at once).
Io queued(void* handle, uint32_t* count) {
    return block(handle, 0, count);
}

// With VMIN = VTIME = 0 a read that finds nothing returns 0: nothing yet,
// not the end of the device (a gone device shows in poll() and as EIO).
Io read(void* handle, char* buf, uint32_t len, uint32_t* got) {
    TtyLink* link = link_of(handle);
    *got = 0;
    if (link->gone) {
        return Io::gone;
    }
    const ssize_t n = ::read(link->fd, buf, len);
    if (n >= 0) {
        *got = static_cast<uint32_t>(n) < len ? static_cast<uint32_t>(n) : len;
        return Io::ok;
    }
    return errno == EAGAIN || errno == EINTR ? Io::ok : failure(link, errno);
}

// Drops the line discipline's buffer and the tty buffer behind it in one
// call, however much they hold.
Io discard(void* handle, uint32_t, bool* emptied) {
    TtyLink* link = link_of(handle);
    *emptied = false;
    if (link->gone) {
        return Io::gone;
    }
    return tcflush(link->fd, TCIFLUSH) == 0 ? Io::ok : failure(link, errno);
}

bool close(void* handle) {
    TtyLink* link = link_of(handle);
    restore_low_latency(link);
    const bool closed = ::close(link->fd) == 0;
    link->fd = -1;
    __atomic_store_n(&link->in_use, 0u, __ATOMIC_RELEASE);
    return closed;
}

} // namespace

const Transport kTtyTransport = {list,  describe, open,    configure, write, queued,
                                 block, read,     discard, close,     true};

} // namespace zev
