// The tty transport (Linux): units reached through the kernel's own USB
// serial driver, /dev/ttyUSBn (and /dev/ttyACMn). Which devices there are,
// and what they are, comes from sysfs (tty_sysfs.cpp); this file opens and
// talks to them. No call allocates.
#include "transport_tty.h"

#include "platform.h"
#include "tty_sysfs.h"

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

namespace zev {

namespace {

constexpr uint32_t kPathSize = 512;
constexpr int kTimeoutMs = static_cast<int>(ZEV_DRIVER_TIMEOUT_MS);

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

void* open(uint32_t index, int* error) {
    *error = ENODEV;
    char path[kPathSize];
    if (!tty_device_path(index, path, sizeof path)) {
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
    // Exclusive: a device another process holds with flock() is busy
    // (EWOULDBLOCK), and skipped; TIOCEXCL keeps later opens out (except
    // root's).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno;
        ::close(fd);
        return nullptr;
    }
    TtyLink* link = claim_link(fd);
    if (link == nullptr) {
        *error = EMFILE;
        ::close(fd);
        return nullptr;
    }
    *error = 0;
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

const Transport kTtyTransport = {tty_list, tty_describe, open,    configure, write, queued,
                                 block,    read,         discard, close,     true};

} // namespace zev
