#include "exchange.h"

#include "platform.h"
#include "text.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

// Stale bytes are read in pieces of this size, into storage of the
// drain's own: the caller's buffer may hold the command.
constexpr uint32_t kDrainChunk = 64;

d2xx_u32 queued_bytes(Link link, d2xx_u32 last_known) {
    d2xx_u32 rx = last_known;
    d2xx_u32 tx = 0;
    d2xx_u32 events = 0;
    // The status code is not examined: a failing call leaves the count as
    // it was last reported.
    FT_GetStatus(link, &rx, &tx, &events);
    return rx;
}

bool expired(uint64_t start) {
    return platform_now_ms() - start >= ZEV_REPLY_WAIT_LIMIT_MS;
}

// Reads and drops whatever is queued, so that a late reply to an earlier
// command is never taken for the reply to the next one. Never asks for
// more than the driver reports queued, so that on a sound driver no read
// waits out its time-out; a read that comes back short did wait it out,
// which shows that nothing more is queued (a driver that over-reports its
// queue costs one time-out, not one per poll). Fails when the queue is not
// empty by the wait limit (a link that never stops sending) or when a read
// fails.
Outcome discard_stale_bytes(Link link, uint64_t start) {
    char scratch[kDrainChunk];
    for (;;) {
        const bool late = expired(start);
        const d2xx_u32 queued = queued_bytes(link, 0);
        if (queued == 0) {
            return Outcome::ok;
        }
        if (late) {
            return Outcome::flooded;
        }
        const d2xx_u32 ask = queued < kDrainChunk ? queued : kDrainChunk;
        d2xx_u32 got = 0;
        if (FT_Read(link, scratch, ask, &got) != D2XX_OK) {
            return Outcome::driver_failed;
        }
        if (got < ask) {
            return Outcome::ok;
        }
    }
}

// Polls until `threshold` bytes are queued. The clock is read before each
// poll and the wait gives up only after a poll made at or after the
// deadline, so a reply that is there in time is never lost to a thread
// that was preempted between its poll and its look at the clock.
bool wait_for_reply(Link link, const ExchangeKind& kind, uint64_t start) {
    d2xx_u32 queued = 0;
    for (;;) {
        const bool late = expired(start);
        queued = queued_bytes(link, queued);
        if (queued >= kind.threshold) {
            return true;
        }
        if (late) {
            return false;
        }
        if (kind.wait == Wait::yield) {
            platform_yield();
        }
    }
}

} // namespace

Outcome run_exchange(Link link, const char* command, uint32_t length, const ExchangeKind& kind,
                     char* buf, uint32_t cap, uint32_t* value) {
    const uint64_t start = platform_now_ms();
    const Outcome drained = discard_stale_bytes(link, start);
    if (drained != Outcome::ok) {
        return drained;
    }
    d2xx_u32 written = 0;
    if (FT_Write(link, const_cast<char*>(command), length, &written) != D2XX_OK) {
        return Outcome::driver_failed;
    }
    if (!wait_for_reply(link, kind, start)) {
        return Outcome::no_reply;
    }
    const d2xx_u32 ask = kind.reply_len < cap ? kind.reply_len : cap;
    d2xx_u32 got = 0;
    if (FT_Read(link, buf, ask, &got) != D2XX_OK) {
        return Outcome::driver_failed;
    }
    if (got == 0) {
        // The queue the driver reported was not there (a device gone
        // between the poll and the read): nothing was acknowledged.
        return Outcome::no_reply;
    }
    if (kind.parse_width == 0) {
        return Outcome::ok;
    }
    const uint32_t reply_len = got < ask ? static_cast<uint32_t>(got) : static_cast<uint32_t>(ask);
    uint32_t number = 0;
    if (!scan_hex(buf, reply_len, kind.parse_width, &number)) {
        return Outcome::no_number;
    }
    *value = number;
    return Outcome::ok;
}

} // namespace zev
