// The table of open units: one link per unit number, the library's only
// state, with the locks that make concurrent callers take turns. All of it
// lives in zero-initialised static storage (unit_table.cpp), so loading the
// library runs no code for it. The accessors are inline: every call looks
// its unit up.
#ifndef ZEV_LINK_UNIT_TABLE_H
#define ZEV_LINK_UNIT_TABLE_H

#include "lock.h"
#include "transport.h"
#include "why.h"

#include <stdint.h>

namespace zev {

constexpr uint32_t kUnitCount = 256;

// The storage itself; reached only through the functions below. A slot
// remembers its link's transport beside the handle.
struct UnitTable {
    Link slots[kUnitCount];
    TicketLock unit_locks[kUnitCount];
    TicketLock discovery_lock;
    // Why the last failed call on each unit failed, and why the last
    // discovery found nothing (why.h).
    Why why[kUnitCount];
    Why discovery_why;
};
extern UnitTable g_unit_table;

// The link held for `unit` (< 256); not open when the slot is empty. Only
// under the unit's lock.
inline Link table_link(uint32_t unit) {
    return g_unit_table.slots[unit];
}

// Stores `link` in slot `unit` (< 256), or empties it with Link{}. Only
// under the unit's lock.
inline void table_store(uint32_t unit, Link link) {
    g_unit_table.slots[unit] = link;
}

// Records why a call on `unit` (< 256) failed. Only under the unit's lock.
inline void table_note(uint32_t unit, Reason reason, int32_t error = 0, const char* port = "") {
    set_why(&g_unit_table.why[unit], reason, error, port);
}

// Serialises everything done on one unit (< 256): its exchanges, and the
// open and close that change its slot. Different units do not wait for
// each other.
class UnitGuard {
  public:
    explicit UnitGuard(uint32_t unit) : guard_(&g_unit_table.unit_locks[unit]) {}

  private:
    LockGuard guard_;
};

// Records that a call on `unit` (< 256) refused an argument and sent
// nothing; takes the unit's lock for it.
inline void note_refused(uint32_t unit) {
    const UnitGuard guard(unit);
    table_note(unit, Reason::refused);
}

// Lets one discovery at a time scan the attached devices.
class DiscoveryGuard {
  public:
    DiscoveryGuard() : guard_(&g_unit_table.discovery_lock) {}

  private:
    LockGuard guard_;
};

} // namespace zev

#endif
