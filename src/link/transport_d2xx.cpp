// The D2XX transport: links through the D2XX driver library's ten
// operations (d2xx_bind.h).
#include "transport_d2xx.h"

#include "d2xx_bind.h"
#include "text.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

constexpr d2xx_u32 kBaudRate = 115200;
constexpr d2xx_u32 kTimeoutMs = ZEV_DRIVER_TIMEOUT_MS;
constexpr unsigned char kWordLength8 = 8;
constexpr unsigned char kOneStopBit = 0;
constexpr unsigned char kNoParity = 0;

bool list(uint32_t* count) {
    d2xx_u32 n = 0;
    if (!d2xx::available()) {
        *count = 0; // no driver library: no D2XX device
        return true;
    }
    if (d2xx::CreateDeviceInfoList(&n) != D2XX_OK) {
        return false;
    }
    *count = static_cast<uint32_t>(n);
    return true;
}

// Writes text into a fixed buffer, cut to fit, always NUL-terminated.
class PortText {
  public:
    explicit PortText(char (&out)[sizeof DeviceInfo{}.port]) : out_(out) { out_[0] = '\0'; }

    PortText& text(const char* s) {
        for (; *s != '\0'; ++s) {
            put(*s);
        }
        return *this;
    }
    PortText& decimal(uint32_t value) {
        char digits[10];
        uint32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10u);
            value /= 10u;
        } while (value != 0);
        while (n > 0) {
            put(digits[--n]);
        }
        return *this;
    }
    PortText& hex(uint32_t value) {
        text("0x");
        uint32_t digits = 1;
        while (digits < 8 && (value >> (4 * digits)) != 0) {
            ++digits;
        }
        for (uint32_t i = digits; i > 0; --i) {
            put(hex_digit(value >> (4 * (i - 1))));
        }
        return *this;
    }

  private:
    void put(char c) {
        if (n_ + 1 < sizeof DeviceInfo{}.port) {
            out_[n_++] = c;
            out_[n_] = '\0';
        }
    }

    char (&out_)[sizeof DeviceInfo{}.port];
    uint32_t n_ = 0;
};

bool describe(uint32_t index, DeviceInfo* info) {
    d2xx_u32 flags = 0;
    d2xx_u32 type = 0;
    d2xx_u32 id = 0;
    d2xx_u32 location = 0;
    char serial[16];
    d2xx_handle unused = nullptr;
    info->description[0] = '\0';
    info->port[0] = '\0';
    serial[0] = '\0';
    if (d2xx::GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial, info->description,
                                  &unused) != D2XX_OK) {
        return false;
    }
    info->description[sizeof info->description - 1] = '\0';
    serial[sizeof serial - 1] = '\0';
    info->usb_id = static_cast<uint32_t>(id);
    // "D2XX 0 (serial FT1A2B3C, location 0x21)": the driver's index, and
    // what tells devices apart across replugging.
    PortText(info->port)
        .text("D2XX ")
        .decimal(index)
        .text(" (serial ")
        .text(serial[0] != '\0' ? serial : "none")
        .text(", location ")
        .hex(static_cast<uint32_t>(location))
        .text(")");
    return true;
}

void* open(uint32_t index, int* error) {
    d2xx_handle handle = nullptr;
    // The driver gives a status, no system error: a listed device it will
    // not open is one held by another program or handle.
    *error = 0;
    if (d2xx::Open(static_cast<int>(index), &handle) != D2XX_OK) {
        return nullptr;
    }
    return handle;
}

bool configure(void* handle) {
    return d2xx::SetBaudRate(handle, kBaudRate) == D2XX_OK &&
           d2xx::SetTimeouts(handle, kTimeoutMs, kTimeoutMs) == D2XX_OK &&
           d2xx::SetDataCharacteristics(handle, kWordLength8, kOneStopBit, kNoParity) == D2XX_OK;
}

Io write(void* handle, const char* bytes, uint32_t len) {
    d2xx_u32 written = 0;
    // The count written is not examined: a write the driver reports as
    // successful is taken as complete.
    return d2xx::Write(handle, const_cast<char*>(bytes), len, &written) == D2XX_OK ? Io::ok
                                                                                   : Io::failed;
}

// The driver cannot tell a device gone from any other failure, and its
// status code is not examined: a failing call leaves the count as it was
// last reported.
Io queued(void* handle, uint32_t* count) {
    d2xx_u32 rx = *count;
    d2xx_u32 tx = 0;
    d2xx_u32 events = 0;
    d2xx::GetStatus(handle, &rx, &tx, &events);
    *count = static_cast<uint32_t>(rx);
    return Io::ok;
}

// The driver has no call that sleeps until bytes arrive: one look at the
// queue. The exchange spins or yields between looks.
Io block(void* handle, uint32_t, uint32_t* ready) {
    return queued(handle, ready);
}

Io read(void* handle, char* buf, uint32_t len, uint32_t* got) {
    d2xx_u32 n = 0;
    if (d2xx::Read(handle, buf, len, &n) != D2XX_OK) {
        return Io::failed;
    }
    *got = static_cast<uint32_t>(n) < len ? static_cast<uint32_t>(n) : len;
    return Io::ok;
}

// There is no purge call: the queued bytes are read, in pieces of this size,
// into storage of the discard's own.
constexpr uint32_t kDiscardChunk = 64;

// Reads one piece of what the last look reported, never more, so that on a
// sound driver no read waits out its time-out; the exchange looks again
// (and at its deadline) before the next piece, so that a driver reporting
// an absurd count cannot hold it. A read that comes back short did wait
// the time-out out, which shows that nothing more is queued (a driver that
// over-reports its queue costs one time-out, not one per look).
Io discard(void* handle, uint32_t count, bool* emptied) {
    char scratch[kDiscardChunk];
    const uint32_t ask = count < kDiscardChunk ? count : kDiscardChunk;
    uint32_t got = 0;
    *emptied = false;
    if (read(handle, scratch, ask, &got) != Io::ok) {
        return Io::failed;
    }
    *emptied = got < ask;
    return Io::ok;
}

bool close(void* handle) {
    return d2xx::Close(handle) == D2XX_OK;
}

} // namespace

const Transport kD2xxTransport = {list,  describe, open,    configure, write, queued,
                                  block, read,     discard, close,     false};

} // namespace zev
