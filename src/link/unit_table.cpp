#include "unit_table.h"

namespace zev {

namespace {

// Zero-initialised static storage: every slot is empty and every lock free
// when the library is loaded, without any code having run. A slot is only
// changed under its unit's lock; it is read and written atomically all the
// same, so that no reader ever sees half a pointer.
Link g_slots[kUnitCount];
TicketLock g_unit_locks[kUnitCount];
TicketLock g_discovery_lock;

} // namespace

Link table_link(uint32_t unit) {
    return unit < kUnitCount ? __atomic_load_n(&g_slots[unit], __ATOMIC_ACQUIRE) : nullptr;
}

void table_store(uint32_t unit, Link link) {
    __atomic_store_n(&g_slots[unit], link, __ATOMIC_RELEASE);
}

UnitGuard::UnitGuard(uint32_t unit) : guard_(&g_unit_locks[unit]) {}

DiscoveryGuard::DiscoveryGuard() : guard_(&g_discovery_lock) {}

} // namespace zev
