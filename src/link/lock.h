// A fair lock built from atomic compiler built-ins, so that no
// operating-system object has to be created when the library is loaded: a
// zero-initialised lock is a free lock. Callers are served in the order in
// which they arrived (a ticket lock), so a thread that calls again and again
// cannot keep another waiting; a waiting thread yields its time slice
// between looks, as the reply waits do.
#ifndef ZEV_LINK_LOCK_H
#define ZEV_LINK_LOCK_H

#include <stdint.h>

namespace zev {

struct TicketLock {
    uint32_t next;    // the ticket the next caller draws
    uint32_t serving; // the ticket whose holder may run
};

void lock_acquire(TicketLock* lock);
void lock_release(TicketLock* lock);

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
