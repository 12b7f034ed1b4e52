#include "exchange.h"

#include "deadline.h"
#include "platform.h"
#include "text.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

// After stale bytes were discarded, a transport that sleeps waits this long
// for more before it takes the link for quiet: bytes the adapter still held
// (its buffer is sent when its latency timer runs out, 16 ms by default)
// are as stale as those already queued.
constexpr uint32_t kQuietMs = 20;

Outcome outcome_of(Io io) {
    return io == Io::gone ? Outcome::device_gone : Outcome::driver_failed;
}

uint32_t smaller(uint32_t a, uint64_t b) {
    return b < a ? static_cast<uint32_t>(b) : a;
}

// Discards whatever is queued, so that a late reply to an earlier command
// is never taken for the reply to the next one. The first look at the queue
// needs no clock: an empty queue, the usual case, ends the drain at once;
// stale bytes start the deadline. The drain ends when a look after a
// discard finds nothing (on a transport that sleeps, nothing for kQuietMs),
// and fails when the link is not quiet by the wait limit (a link that never
// stops sending).
Outcome discard_stale_bytes(const Link& link, Deadline* deadline) {
    const Transport& t = *link.transport;
    uint32_t count = 0;
    Io io = t.queued(link.handle, &count);
    if (io != Io::ok) {
        return outcome_of(io);
    }
    if (count == 0) {
        return Outcome::ok;
    }
    deadline->start();
    for (;;) {
        bool emptied = false;
        io = t.discard(link.handle, count, &emptied);
        if (io != Io::ok) {
            return outcome_of(io);
        }
        if (emptied) {
            return Outcome::ok;
        }
        // The clock is read before the look, so that a queue found empty at
        // the deadline still counts as emptied.
        const uint64_t left = deadline->left_ms();
        count = 0;
        io = t.block(link.handle, smaller(kQuietMs, left), &count);
        if (io != Io::ok) {
            return outcome_of(io);
        }
        if (count == 0) {
            return Outcome::ok;
        }
        if (left == 0) {
            return Outcome::flooded;
        }
    }
}

// Waits for the `len` bytes of a reply and reads them into buf. The first
// look follows the write at once and, on a transport that only looks,
// reads no clock: a reply already there costs no more. Later looks are
// paced as `how` says where the transport cannot sleep; on one that sleeps
// each look is a sleep until bytes arrive or the deadline. A reply that
// arrives in pieces is read piece by piece as it comes. Gives up only after
// a look made at or after the deadline (the clock is read before each
// look), so a reply that is there in time is never lost to a thread
// preempted between its look and its reading of the clock. A piece of a
// reply is read only where the transport's read takes what is there
// without waiting; from a transport that counts its queue the whole reply
// is read at once, when the count says it is there.
Outcome receive_reply(const Link& link, Wait how, char* buf, uint32_t len, Deadline* deadline) {
    const Transport& t = *link.transport;
    uint32_t have = 0;
    uint32_t ready = 0; // a driver's count stays as last reported when a look fails
    for (bool first = true;; first = false) {
        uint64_t left = 0;
        bool late = false;
        if (!first || t.sleeps) {
            if (!first && !t.sleeps && how == Wait::yield) {
                platform_yield();
            }
            left = deadline->left_ms();
            late = left == 0;
        }
        Io io = t.block(link.handle, smaller(0xFFFFFFFFu, left), &ready);
        if (io != Io::ok) {
            return outcome_of(io);
        }
        const uint32_t want = len - have;
        if (ready >= want) {
            uint32_t got = 0;
            io = t.read(link.handle, buf + have, want, &got);
            if (io != Io::ok) {
                return outcome_of(io);
            }
            have += got;
            if (have == len) {
                return Outcome::ok;
            }
            // A transport that counted its queue reported bytes that were
            // not there, and its read waited out the driver's time-out for
            // them: the reply is not whole, and waiting out more time-outs
            // would break the exchange's bound.
            if (ready != kAnyAmount) {
                return Outcome::no_reply;
            }
        }
        if (late) {
            return Outcome::no_reply;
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
    const Io written = t.write(link.handle, command, length);
    if (written != Io::ok) {
        return outcome_of(written);
    }
    const uint32_t len = kind.reply_len < cap ? kind.reply_len : cap;
    const Outcome received = receive_reply(link, kind.wait, buf, len, &deadline);
    if (received != Outcome::ok) {
        return received;
    }
    if (kind.parse_width == 0) {
        return Outcome::ok;
    }
    uint32_t number = 0;
    if (!scan_hex_digits(buf, len, kind.parse_width, &number) &&
        !scan_hex(buf, len, kind.parse_width, &number)) {
        return Outcome::no_number;
    }
    *value = number;
    return Outcome::ok;
}

} // namespace zev
