#include "lock.h"

#include "platform.h"

namespace zev {

void lock_acquire(TicketLock* lock) {
    const uint32_t ticket = __atomic_fetch_add(&lock->next, 1u, __ATOMIC_RELAXED);
    // Wait without writing, so that waiters do not fight over the cache
    // line while the holder works. Tickets wrap at 2^32, which is harmless:
    // only equality is compared.
    while (__atomic_load_n(&lock->serving, __ATOMIC_ACQUIRE) != ticket) {
        platform_yield();
    }
}

void lock_release(TicketLock* lock) {
    // Only the holder writes `serving`.
    const uint32_t next = __atomic_load_n(&lock->serving, __ATOMIC_RELAXED) + 1u;
    __atomic_store_n(&lock->serving, next, __ATOMIC_RELEASE);
}

} // namespace zev
