// The reply wait limit of one exchange, on the platform layer's monotonic
// clock. The clock starts at the first look at it, not when the exchange
// begins: an exchange whose link has nothing stale queued and whose reply
// is already there when first polled never reads the clock at all, which
// on the fast path is a large part of the library's own work.
#ifndef ZEV_LINK_DEADLINE_H
#define ZEV_LINK_DEADLINE_H

#include "platform.h"

#include <zuzovEraVe.h>

#include <stdint.h>

namespace zev {

class Deadline {
  public:
    // Starts the wait limit now, unless it is already running.
    void start() {
        if (!started_) {
            start_ = platform_now_ms();
            started_ = true;
        }
    }

    // Milliseconds left of the wait limit (0 once it has passed). The first
    // call starts the limit and returns all of it.
    uint64_t left_ms() {
        const uint64_t now = platform_now_ms();
        if (!started_) {
            start_ = now;
            started_ = true;
        }
        const uint64_t spent = now - start_;
        return spent >= ZEV_REPLY_WAIT_LIMIT_MS ? 0 : ZEV_REPLY_WAIT_LIMIT_MS - spent;
    }

    // True once the wait limit has passed.
    bool expired() { return left_ms() == 0; }

  private:
    uint64_t start_ = 0;
    bool started_ = false;
};

} // namespace zev

#endif
