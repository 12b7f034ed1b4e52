#include "exchange.h"

#include "deadline.h"
#include "text.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

// Stale bytes are read in pieces of this size, into storage of the
// drain's own: the caller's buffer may hold the command.
constexpr uint32_t kDrainChunk = 64;

// Reads and drops whatever is queued, so that a late reply to an earlier
// command is never taken for the reply to the next one. The first look at
// the queue needs no clock: an empty queue, the usual case, ends the drain
// at once; stale bytes start the deadline. Never asks for more than the
// transport reports queued, so that on a sound driver no read waits out
// its time-out; a read that comes back short did wait it out, which shows
// that nothing more is queued (a driver that over-reports its queue costs
// one time-out, not one per poll). Fails when the queue is not empty by
// the wait limit (a link that never stops sending) or when a read fails.
Outcome discard_stale_bytes(const Link& link, Deadline* deadline) {
    char scratch[kDrainChunk];
    const Transport& t = *link.transport;
    uint32_t queued = t.queued(link.handle, 0);
    if (queued == 0) {
        return Outcome::ok;
    }
    deadline->start();
    for (;;) {
        const uint32_t ask = queued < kDrainChunk ? queued : kDrainChunk;
        uint32_t got = 0;
        if (!t.read(link.handle, scratch, ask, &got)) {
            return Outcome::driver_failed;
        }
        if (got < ask) {
            return Outcome::ok;
        }
        // The clock is read before the look at the queue, so that a queue
        // found empty at the deadline still counts as emptied.
        const bool late = deadline->expired();
        queued = t.queued(link.handle, 0);
        if (queued == 0) {
            return Outcome::ok;
        }
        if (late) {
            return Outcome::flooded;
        }
    }
}

} // namespace

Outcome run_exchange(const Link& link, const char* command, uint32_t length,
                     const ExchangeKind& kind, char* buf, uint32_t cap, uint32_t* value) {
    const Transport& t = *link.transport;
    Deadline deadline;
    const Outcome drained = discard_stale_bytes(link, &deadline);
    if (drained != Outcome::ok) {
        return drained;
    }
    if (!t.write(link.handle, command, length)) {
        return Outcome::driver_failed;
    }
    // A reply already there at the first poll needs no wait.
    if (t.queued(link.handle, 0) < kind.reply_len &&
        !t.wait(link.handle, kind.reply_len, kind.wait, &deadline)) {
        return Outcome::no_reply;
    }
    const uint32_t ask = kind.reply_len < cap ? kind.reply_len : cap;
    uint32_t got = 0;
    if (!t.read(link.handle, buf, ask, &got)) {
        return Outcome::driver_failed;
    }
    if (got == 0) {
        // The queue the transport reported was not there (a device gone
        // between the poll and the read): nothing was acknowledged.
        return Outcome::no_reply;
    }
    if (kind.parse_width == 0) {
        return Outcome::ok;
    }
    uint32_t number = 0;
    if (!scan_hex_digits(buf, got, kind.parse_width, &number) &&
        !scan_hex(buf, got, kind.parse_width, &number)) {
        return Outcome::no_number;
    }
    *value = number;
    return Outcome::ok;
}

} // namespace zev
