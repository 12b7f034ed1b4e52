// The D2XX transport: links through the D2XX driver library's ten
// operations (d2xx_bind.h).
#include "transport_d2xx.h"

#include "d2xx_bind.h"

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

bool describe(uint32_t index, DeviceInfo* info) {
    d2xx_u32 flags = 0;
    d2xx_u32 type = 0;
    d2xx_u32 id = 0;
    d2xx_u32 location = 0;
    char serial[16];
    d2xx_handle unused = nullptr;
    info->description[0] = '\0';
    if (d2xx::GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial, info->description,
                                  &unused) != D2XX_OK) {
        return false;
    }
    info->description[sizeof info->description - 1] = '\0';
    info->usb_id = static_cast<uint32_t>(id);
    return true;
}

void* open(uint32_t index) {
    d2xx_handle handle = nullptr;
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
