#include "unit_table.h"

namespace zev {

namespace {

// Zero-initialised static storage: every slot is empty and every lock free
// when the library is loaded, without any code having run. A slot is read
// and written only under its unit's lock. A slot remembers its link's
// transport beside the handle.
Link g_slots[kUnitCount];
TicketLock g_unit_locks[kUnitCount];
TicketLock g_discovery_lock;

} // namespace

Link table_link(uint32_t unit) {
    return g_slots[unit];
}

void table_store(uint32_t unit, Link link) {
    g_slots[unit] = link;
}

UnitGuard::UnitGuard(uint32_t unit) : guard_(&g_unit_locks[unit]) {}

DiscoveryGuard::DiscoveryGuard() : guard_(&g_discovery_lock) {}

} // namespace zev
