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

class Deadline;

// What discovery needs to know of a listed device.
struct DeviceInfo {
    uint32_t usb_id;      // vendor in the upper 16 bits, product in the lower
    char description[64]; // NUL-terminated
    char port[96];        // NUL-terminated: where the device is attached, for messages and listings
};

// How a wait for reply bytes passes the time: polling back to back, or
// giving up the time slice between polls. A transport that can block until
// bytes arrive (tty) blocks instead and ignores it.
enum class Wait : uint8_t { spin, yield };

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
    // Writes `len` bytes; false on failure.
    bool (*write)(void* handle, const char* bytes, uint32_t len);
    // Bytes queued for reading; `last_known` when the count is not to be
    // had.
    uint32_t (*queued)(void* handle, uint32_t last_known);
    // Reads up to `len` bytes, waiting at most the 250 ms read time-out for
    // them; *got is how many came, never more than `len`, whatever the
    // driver reports. False on failure.
    bool (*read)(void* handle, char* buf, uint32_t len, uint32_t* got);
    // Called when a look at the queue has found fewer than `threshold`
    // bytes: starts `deadline` if it is not yet running and waits until at
    // least `threshold` bytes are queued; gives up (false) only after a
    // look at the queue made once the deadline has expired.
    bool (*wait)(void* handle, uint32_t threshold, Wait how, Deadline* deadline);
    // Closes the link; false when the driver reported a failure.
    bool (*close)(void* handle);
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
