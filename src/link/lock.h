// A fair lock built from atomic compiler built-ins, so that no
// operating-system object has to be created when the library is loaded: a
// zero-initialised lock is a free lock. Callers are served in the order in
// which they arrived (a ticket lock), so a thread that calls again and again
// cannot keep another waiting; a waiting thread yields its time slice
// between looks, as the reply waits do. Taking a free lock and releasing
// it are inline: they are on every call's path.
#ifndef ZEV_LINK_LOCK_H
#define ZEV_LINK_LOCK_H

#include <stdint.h>

namespace zev {

struct TicketLock {
    uint32_t next;    // the ticket the next caller draws
    uint32_t serving; // the ticket whose holder may run
};

// Waits until `ticket` is served (lock.cpp).
void lock_wait_turn(TicketLock* lock, uint32_t ticket);

inline void lock_acquire(TicketLock* lock) {
    const uint32_t ticket = __atomic_fetch_add(&lock->next, 1u, __ATOMIC_RELAXED);
    if (__atomic_load_n(&lock->serving, __ATOMIC_ACQUIRE) != ticket) {
        lock_wait_turn(lock, ticket);
    }
}

inline void lock_release(TicketLock* lock) {
    // Only the holder writes `serving`.
    const uint32_t next = __atomic_load_n(&lock->serving, __ATOMIC_RELAXED) + 1u;
    __atomic_store_n(&lock->serving, next, __ATOMIC_RELEASE);
}

// Holds a lock for the lifetime of the guard.
class LockGuard {
  public:
    explicit LockGuard(TicketLock* lock) : lock_(lock) { lock_acquire(lock_); }
    ~LockGuard() { lock_release(lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    TicketLock* lock_;
};

} // namespace zev

#endif
