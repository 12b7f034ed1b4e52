// A scan of every attached device in one pass: each unit device is opened,
// asked FFU/ once and closed again, and every listed device is reported
// with the number its unit gave or why it gave none. The Linux libraries
// export it (why_exports.cpp); zev on Windows builds it in over its own
// binding of the driver, so that the DLLs keep their exports.
#ifndef ZEV_LINK_SCAN_ALL_H
#define ZEV_LINK_SCAN_ALL_H

#include "transport.h"
#include "why.h"

#include <stdint.h>

namespace zev {

struct ScannedDevice {
    const DeviceInfo* info; // as the transport described it
    // none: a unit answered with `number`; foreign: not a unit, not opened;
    // otherwise why the unit device gave no number.
    Reason reason;
    int32_t error;   // the system's error number of a failed open, else 0
    uint32_t number; // with Reason::none: 0..255
};

using ScanEach = void (*)(const ScannedDevice& device, void* context);

// Reports each listed device to `each` as soon as it has been looked at,
// under the discovery lock (`each` must not open units). Units held open
// in the unit table are not disturbed: their devices report busy, or the
// open fails as the driver decides. Returns the number of units that
// answered, or -1 when a transport could not list its devices (the others
// are still scanned).
int scan_all(ScanEach each, void* context);

} // namespace zev

#endif
