// A transport: the operations a link runs on, behind one small interface,
// so that the protocol, the unit table and discovery never know whether a
// unit is reached through the D2XX driver library or the kernel's tty
// devices. Each transport is a table of functions in one file of its own
// (transport_d2xx.cpp, transport_tty.cpp); transports_*.cpp say which ones
// a platform has, in the order discovery tries them.
#ifndef ZEV_LINK_TRANSPORT_H
#define ZEV_LINK_TRANSPORT_H

#include <stdint.h>

namespace zev {

// What discovery needs to know of a listed device.
struct DeviceInfo {
    uint32_t usb_id;      // vendor in the upper 16 bits, product in the lower
    char description[64]; // NUL-terminated
    char port[96];        // NUL-terminated: where the device is attached, for messages and listings
};

// What an I/O primitive found. `gone`: the device is no longer there (an
// unplugged adapter, a hung-up tty); no later call on the link can work
// until it is opened again.
enum class Io : uint8_t { ok, failed, gone };

// block() reports this where the transport cannot count what is readable:
// any amount may then be asked for, and its read returns what is there.
constexpr uint32_t kAnyAmount = 0xFFFFFFFFu;

// The primitives a link runs on. They hold no policy: how long to wait, how
// often to look, when to give up and what to discard is the exchange's
// (exchange.cpp); no primitive reads the clock except to keep its own
// driver time-out.
struct Transport {
    // Lists the devices now attached; false when the listing failed.
    bool (*list)(uint32_t* count);
    // Describes listed device `index`; false when that failed.
    bool (*describe)(uint32_t index, DeviceInfo* info);
    // Opens listed device `index`; null when it cannot be opened (busy,
    // gone, refused), with *error set to the system's error number (0 when
    // the driver gives none).
    void* (*open)(uint32_t index, int* error);
    // Applies the link settings: 115200 baud, 8 data bits, one stop bit,
    // no parity, read and write time-outs of 250 ms.
    bool (*configure)(void* handle);
    // Writes all `len` bytes within the driver's write time-out.
    Io (*write)(void* handle, const char* bytes, uint32_t len);
    // One look at the receive queue: *count is the number of bytes queued,
    // or kAnyAmount where the transport can tell only that some are. Where
    // a look can fail without the device being gone, *count keeps the value
    // it came in with.
    Io (*queued)(void* handle, uint32_t* count);
    // Waits until bytes are readable or at most `ms` milliseconds, then
    // reports in *ready how many a read may ask for without waiting: the
    // queue count, or kAnyAmount; 0 when nothing came. A transport that
    // cannot sleep until bytes arrive (`sleeps` false) looks once and
    // returns at once, whatever `ms` says: its caller paces the looks.
    Io (*block)(void* handle, uint32_t ms, uint32_t* ready);
    // Reads up to `len` bytes of what block() or queued() reported
    // readable, without waiting for more (a driver that reported bytes it
    // does not have waits out its read time-out for them); *got is how
    // many came, never more than `len` (0: nothing yet).
    Io (*read)(void* handle, char* buf, uint32_t len, uint32_t* got);
    // Discards bytes queued now, `count` of them at the last look: all of
    // them, or a piece (the exchange looks again and discards again).
    // *emptied is true when it found the queue run dry, so that no look
    // is needed to know it is empty.
    Io (*discard)(void* handle, uint32_t count, bool* emptied);
    // Closes the link; false when the driver reported a failure.
    bool (*close)(void* handle);
    // True when block() sleeps until bytes arrive (the kernel's ttys);
    // false when it only looks (the D2XX driver).
    bool sleeps;
};

// One open link: its transport and that transport's handle.
struct Link {
    const Transport* transport;
    void* handle;

    bool is_open() const { return handle != nullptr; }
};

// The transports of this platform, in the order discovery tries them.
const Transport* const* transports(uint32_t* count);

} // namespace zev

#endif
