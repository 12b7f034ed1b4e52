// The exchange's waits on a transport that sleeps until bytes arrive (the
// kernel's ttys), on a scripted link in virtual time: a whole reply, a
// reply in pieces, a hang-up during the wait, a silent link, stale bytes
// still arriving while they are discarded.
#include "scripted_tty.h"
#include "sim_fixture.h"

#include <link/exchange.h>

namespace {

using zev::Outcome;

class TtyWaits : public SimTest {
  protected:
    // A word read ("01I/") on the scripted link; the reply's value in
    // *value.
    Outcome read_word(uint32_t* value) {
        char buf[256] = "01I/";
        return zev::run_exchange(tty_.link(), buf, 4, zev::kWordReply, buf, sizeof buf, value);
    }
    // The unit answers every command with `reply`, `after_ms` later.
    void answer(const std::string& reply, uint32_t after_ms) {
        tty_.on_write = [reply, after_ms](ScriptedTty& t, const std::string&) {
            t.arrive(after_ms, reply);
        };
    }
    void TearDown() override {
        EXPECT_EQ(0u, tty_.misuses) << tty_.calls();
        SimTest::TearDown();
    }

    ScriptedTty tty_;
};

// A reply that arrives whole costs one look at the queue, the write, one
// sleep and one read; the call ends when the reply arrives.
TEST_F(TtyWaits, WholeReplyIsOneSleepAndOneRead) {
    answer("1A2B/", 3);
    uint32_t v = 0;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::ok, read_word(&v)); });
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(3u, ms);
    EXPECT_EQ("queued write block 500 read got 5", tty_.calls());
    EXPECT_EQ("01I/", tty_.written);
}

// A reply that arrives in pieces is read as it comes: each piece costs a
// sleep and a read, and the call ends when the last piece arrives.
TEST_F(TtyWaits, ReplyInPiecesIsReadAsItArrives) {
    tty_.on_write = [](ScriptedTty& t, const std::string&) {
        t.arrive(2, "1A");
        t.arrive(40, "2B");
        t.arrive(41, "/");
    };
    uint32_t v = 0;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::ok, read_word(&v)); });
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(41u, ms);
    EXPECT_EQ("queued write block 500 read got 2 block 498 read got 2 block 460 read got 1",
              tty_.calls());
}

// A read that finds nothing after a wake-up (VMIN = VTIME = 0: nothing
// yet) is neither the end of the reply nor a failure: the wait goes on.
TEST_F(TtyWaits, ReadOfNothingMeansNothingYet) {
    tty_.on_write = [](ScriptedTty& t, const std::string&) {
        t.wake(5);
        t.arrive(9, "1A2B/");
    };
    uint32_t v = 0;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::ok, read_word(&v)); });
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(9u, ms);
    EXPECT_EQ("queued write block 500 read got 0 block 495 read got 5", tty_.calls());
}

// A hang-up during the wait ends the call when it happens, and nothing is
// asked of the link after it reported itself gone. Another call on the
// gone link fails at its first look.
TEST_F(TtyWaits, HangUpDuringTheWaitFailsAtOnce) {
    for (const uint32_t at : {0u, 1u, 150u, 499u}) {
        tty_ = ScriptedTty{};
        tty_.on_write = [at](ScriptedTty& t, const std::string&) {
            t.arrive(0, "1A"); // part of a reply: the hang-up cuts it
            t.hang_up(at);
        };
        uint32_t v = 7;
        const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::device_gone, read_word(&v)); });
        EXPECT_EQ(at, ms) << tty_.calls();
        EXPECT_EQ(7u, v);
        tty_.reported_gone = false;
        tty_.log.clear();
        EXPECT_EQ(Outcome::device_gone, read_word(&v));
        EXPECT_EQ("queued gone", tty_.calls());
    }
}

// A silent link fails when the wait limit is reached, no sooner and no
// later, after a last look made at the deadline; a reply arriving at the
// deadline is taken.
TEST_F(TtyWaits, SilentLinkFailsAtTheWaitLimit) {
    uint32_t v = 7;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::no_reply, read_word(&v)); });
    EXPECT_EQ(ZEV_REPLY_WAIT_LIMIT_MS, ms);
    EXPECT_EQ("queued write block 500 block 0", tty_.calls());
    EXPECT_EQ(7u, v);

    for (const uint32_t at : {ZEV_REPLY_WAIT_LIMIT_MS - 1, ZEV_REPLY_WAIT_LIMIT_MS}) {
        answer("00C3/", at);
        EXPECT_EQ(Outcome::ok, read_word(&v)) << at;
        EXPECT_EQ(0x00C3u, v) << at;
    }
    // Cut short: the first part is read, the rest never comes.
    tty_.on_write = [](ScriptedTty& t, const std::string&) { t.arrive(5, "12"); };
    v = 7;
    EXPECT_EQ(Outcome::no_reply, read_word(&v));
    EXPECT_EQ(7u, v);
}

// Stale bytes are discarded before the command however many there are,
// and so are those that arrive while they are being discarded (an
// adapter's buffer sent after the host's): the command goes out only once
// the link has been quiet for a moment, and the reply is the unit's own.
TEST_F(TtyWaits, StaleBytesStillArrivingAreDiscardedToo) {
    tty_.queue = std::string(70000, '5');
    tty_.arrive(10, std::string(4096, '5'));
    tty_.arrive(25, std::string(300, '5'));
    answer("1A2B/", 1);
    uint32_t v = 0;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::ok, read_word(&v)); });
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ("queued discard block 20 discard block 20 discard block 20 write block 455 read "
              "got 5",
              tty_.calls());
    EXPECT_EQ(25u + 20u + 1u, ms);
}

// A link that never stops sending ends the call at the wait limit, never
// with a stale value: the drain gives up, or, where its last look at the
// deadline found the queue empty, the reply is taken only if it is there
// at that look.
TEST_F(TtyWaits, LinkThatKeepsSendingFailsAtTheWaitLimit) {
    for (const uint32_t every : {1u, 7u, 19u}) {
        tty_ = ScriptedTty{};
        tty_.queue = "5";
        for (uint32_t at = 0; at <= 2 * ZEV_REPLY_WAIT_LIMIT_MS; at += every) {
            tty_.arrive(at, "55");
        }
        answer("1A2B/", 0);
        uint32_t v = 7;
        Outcome outcome = Outcome::ok;
        const uint64_t ms = virtual_ms([&] { outcome = read_word(&v); });
        if (outcome == Outcome::ok) {
            EXPECT_EQ(0x1A2Bu, v) << every;
        } else {
            EXPECT_TRUE(outcome == Outcome::flooded || outcome == Outcome::no_reply) << every;
            EXPECT_EQ(7u, v) << every;
        }
        EXPECT_EQ(ZEV_REPLY_WAIT_LIMIT_MS, ms) << every;
    }
}

// A device gone before the command: the call fails at its first look, with
// nothing written; gone while stale bytes are discarded, likewise.
TEST_F(TtyWaits, DeviceGoneBeforeTheCommandSendsNothing) {
    tty_.gone = true;
    uint32_t v = 7;
    EXPECT_EQ(Outcome::device_gone, read_word(&v));
    EXPECT_EQ("queued gone", tty_.calls());

    tty_ = ScriptedTty{};
    tty_.queue = "5555";
    tty_.hang_up(3);
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(Outcome::device_gone, read_word(&v)); });
    EXPECT_EQ(3u, ms);
    EXPECT_EQ("", tty_.written);
    EXPECT_EQ(7u, v);
}

} // namespace
