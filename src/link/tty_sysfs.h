// The kernel's USB serial ttys as discovery sees them (tty_sysfs.cpp):
// listed from sysfs in the order of their place on the USB bus, described
// by their USB device's IDs and product string, and reached through their
// device node. Listings live in static storage and are used under the
// discovery lock.
#ifndef ZEV_LINK_TTY_SYSFS_H
#define ZEV_LINK_TTY_SYSFS_H

#include "transport.h"

#include <stdint.h>

namespace zev {

// Lists the ttyUSB and ttyACM devices now attached, at most
// ZEV_MAX_LISTED_DEVICES of them (the first ones in bus order); false when
// the listing failed. No sysfs means no device.
bool tty_list(uint32_t* count);

// Describes listed device `index`: its USB ID and product string (left
// empty when they cannot be read: not a unit) and its device node in
// `port`. False for an index the last listing does not have.
bool tty_describe(uint32_t index, DeviceInfo* info);

// The device node of listed device `index` (/dev/ttyUSB0) into `out`
// (`cap` bytes); false for an unknown index or a path that does not fit.
bool tty_device_path(uint32_t index, char* out, uint32_t cap);

} // namespace zev

#endif
