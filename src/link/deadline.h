// The reply wait limit, measured from the start of an exchange on the
// platform layer's monotonic clock.
#ifndef ZEV_LINK_DEADLINE_H
#define ZEV_LINK_DEADLINE_H

#include "platform.h"

#include <zuzovEraVe.h>

#include <stdint.h>

namespace zev {

// True once the wait limit has passed since `start`.
inline bool wait_expired(uint64_t start) {
    return platform_now_ms() - start >= ZEV_REPLY_WAIT_LIMIT_MS;
}

// Milliseconds left of the wait limit since `start` (0 once it passed).
inline uint64_t wait_left_ms(uint64_t start) {
    const uint64_t spent = platform_now_ms() - start;
    return spent >= ZEV_REPLY_WAIT_LIMIT_MS ? 0 : ZEV_REPLY_WAIT_LIMIT_MS - spent;
}

} // namespace zev

#endif
