// The steps discovery takes on each listed device, shared by the opening of
// one unit (open.cpp) and the scan of every device (scan_all.cpp): is the
// device a unit, and which number does it report.
#ifndef ZEV_LINK_DISCOVERY_H
#define ZEV_LINK_DISCOVERY_H

#include "transport.h"
#include "why.h"

#include <stdint.h>

namespace zev {

// More devices than a host can attach. A transport that reports a larger
// count is believed only this far, so that discovery always ends.
uint32_t listed_devices(uint32_t count);

// True when the device has the units' USB ID and exactly their description.
bool is_unit_device(const DeviceInfo& info);

struct Probe {
    // none: a unit answered and `link` is open; otherwise why not, and no
    // link is open.
    Reason reason;
    int32_t error; // the system's error number of a failed open, else 0
    // The failure ends discovery: the driver failed while the device was
    // being set up or asked.
    bool abort;
    uint32_t number; // the number the unit reported (0..255)
    Link link;
};

// Opens listed device `index` of `t`, sets it up and asks it for its unit
// number with FFU/. Left open only when a unit answered with a number of
// 0..255; the caller keeps or closes it.
Probe probe_device(const Transport& t, uint32_t index);

} // namespace zev

#endif
