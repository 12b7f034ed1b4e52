#include "lock.h"

#include "platform.h"

namespace zev {

void lock_wait_turn(TicketLock* lock, uint32_t ticket) {
    // Wait without writing, so that waiters do not fight over the cache
    // line while the holder works. Tickets wrap at 2^32, which is harmless:
    // only equality is compared.
    while (__atomic_load_n(&lock->serving, __ATOMIC_ACQUIRE) != ticket) {
        platform_yield();
    }
}

} // namespace zev
