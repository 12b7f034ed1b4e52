// The exchange: one command and its fixed-length reply on a unit's link.
// Every command of the library, discovery's included, goes through
// run_exchange().
#ifndef ZEV_LINK_EXCHANGE_H
#define ZEV_LINK_EXCHANGE_H

#include "transport.h"

#include <stdint.h>

namespace zev {

// How an exchange paces its looks at the receive queue on a transport that
// cannot sleep until bytes arrive (the D2XX driver): polling back to back,
// or giving up the time slice between polls. Spinning answers fastest;
// yielding leaves the processor to other threads while a slow reply is on
// its way. The wait bound and the results are the same; the tests tell
// them apart by counting the yields. A transport that sleeps (tty) blocks
// in the kernel either way.
enum class Wait : uint8_t { spin, yield };

struct ExchangeKind {
    Wait wait;
    // Bytes of the whole reply: the exchange waits until that many have
    // been read (read at once where the transport counts its queue, piece
    // by piece as they come where it cannot), so that a reply still
    // arriving is never taken for a shorter one.
    uint8_t reply_len;
    uint8_t parse_width; // 0: acknowledgement, else hex digits of a data reply
};

// Acknowledged commands, by the way they wait.
constexpr ExchangeKind kDirectionAck{Wait::spin, 1, 0};
constexpr ExchangeKind kOutputAck{Wait::yield, 1, 0};
// Data replies: "hhhh/" words and "hh/" unit numbers.
constexpr ExchangeKind kWordReply{Wait::spin, 5, 4};
constexpr ExchangeKind kNumberReply{Wait::spin, 3, 2};
// The single-bit operation's read-back: a word reply, waited for yielding.
constexpr ExchangeKind kBitReadback{Wait::yield, 5, 4};

enum class Outcome : uint8_t {
    ok,
    driver_failed, // the write or the read reported failure
    no_reply,      // too few bytes within the wait limit, or a read that got none
    no_number,     // a data reply converted no number
    flooded,       // the link kept sending: stale bytes could not be cleared in time
    device_gone,   // the device went away (unplugged, hung up)
};

// Sends `command` (`length` bytes) on `link`, waits as `kind` says, reads
// the reply into `buf` (`cap` bytes, which may hold the command itself) and,
// for data replies, stores the number in *value. Bytes queued on the link
// before the command are discarded first. Draining and waiting together
// give up after ZEV_REPLY_WAIT_LIMIT_MS, counted from the first look at the
// queue that finds the exchange has to wait (deadline.h), so that with
// driver calls that keep their time-outs the whole exchange ends within
// ZEV_EXCHANGE_LIMIT_MS.
// *value is written only when the outcome is ok.
Outcome run_exchange(const Link& link, const char* command, uint32_t length,
                     const ExchangeKind& kind, char* buf, uint32_t cap, uint32_t* value);

} // namespace zev

#endif
