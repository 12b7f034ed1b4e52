// Why a call failed: the reason each failed call on a unit leaves in the
// unit table (under the unit's lock), and the reason the last discovery
// left (under the discovery lock). The Linux libraries read them out
// through extra exports (why_exports.cpp); the Windows DLLs keep them
// unread. Static storage only: recording a reason allocates nothing and
// calls no C runtime.
#ifndef ZEV_LINK_WHY_H
#define ZEV_LINK_WHY_H

#include "exchange.h"

#include <stdint.h>

namespace zev {

// The numbers are those of the public header's ZEV_WHY_* (why_exports.cpp
// checks that they agree).
enum class Reason : uint8_t {
    none = 0,
    no_unit = 1,       // no attached device reports that number
    busy = 2,          // a unit's device is held by another program or handle
    not_permitted = 3, // the system refused to open a unit's device
    silent = 4,        // no reply within the wait limit
    not_a_number = 5,  // a data reply held no number
    flooded = 6,       // the link kept sending
    device_gone = 7,   // the device went away (unplugged)
    driver_failed = 8, // the driver reported a failure
    refused = 9,       // an argument out of range: nothing was sent
    not_open = 10,     // the unit is not open
    foreign = 11,      // a listed device that is not a unit (scans only)
};

// Room for a device's port text (DeviceInfo::port), its NUL included.
constexpr uint32_t kPortSize = 96;

struct Why {
    Reason reason;
    int32_t error;        // the system's error number, 0 where there is none
    char port[kPortSize]; // the device concerned, NUL-terminated; may be empty
};

// Copies the NUL-terminated `from` into `to` (kPortSize bytes), cut to fit.
// A loop of its own: no C runtime, and no copy the compiler could turn
// into one.
inline void copy_port(char* to, const char* from) {
    uint32_t i = 0;
    for (; i + 1 < kPortSize && from[i] != '\0'; ++i) {
        to[i] = from[i];
    }
    to[i] = '\0';
}

inline void set_why(Why* why, Reason reason, int32_t error = 0, const char* port = "") {
    why->reason = reason;
    why->error = error;
    copy_port(why->port, port);
}

inline void copy_why(Why* to, const Why& from) {
    set_why(to, from.reason, from.error, from.port);
}

// The reason a failed exchange gives.
inline Reason reason_of(Outcome outcome) {
    switch (outcome) {
    case Outcome::ok:
        return Reason::none;
    case Outcome::no_reply:
        return Reason::silent;
    case Outcome::no_number:
        return Reason::not_a_number;
    case Outcome::flooded:
        return Reason::flooded;
    case Outcome::device_gone:
        return Reason::device_gone;
    case Outcome::driver_failed:
        break;
    }
    return Reason::driver_failed;
}

// What a transport's failed open (its system error number, 0 for none)
// means: not permitted, busy or gone. Each platform's own
// (transports_*.cpp), as the error numbers are.
Reason open_failure_reason(int error);

} // namespace zev

#endif
