// The exchange: wait thresholds, wait disciplines, bounded waits, stale
// bytes.
#include "sim_fixture.h"
#include "virtual_platform.h"

#include <functional>

namespace {

class Exchange : public SimTest {};

// With reply bytes arriving one per status poll, a read that starts too
// early gets a cut reply: each call must wait for its own threshold.
TEST_F(Exchange, EachCallWaitsForItsThreshold) {
    const int dev = open_unit(0x1A, 0x00C3, 0x1A2B);
    sim_set_trickle(dev, 1);
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeRead(0x1A, &v));
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(1, zuzovEraVeReadback(0x1A, &v));
    EXPECT_EQ(0x00C3u, v);
    EXPECT_EQ(1, zuzovEraVeUnitID(0x1A, &v));
    EXPECT_EQ(0x1Au, v);
    EXPECT_EQ(1, zuzovEraVeBit(0x1A, 8, 1));
    EXPECT_EQ("w=1AI/ r5=1A2B/ w=1AO/ r5=00C3/ w=1AU/ r3=1A/ w=1AO/ r5=00C3/ w=1AO01C3/ r1=A",
              log(dev));
}

// The single-bit operation writes a word computed from the whole read-back,
// however its bytes are spread in time within the wait limit; a read-back
// that never completes writes nothing.
TEST_F(Exchange, SingleBitWritesOnlyAfterAWholeReadBack) {
    const int dev = open_unit(2, 0x00F0);
    sim_delay_replies(dev, 1, 300); // "0" at once, "0F0/" 300 ms later
    EXPECT_EQ(1, zuzovEraVeBit(2, 0, 1));
    EXPECT_EQ("02O/ 02O00F1/", writes(dev));
    EXPECT_EQ(0x00F1u, sim_output(dev));

    sim_delay_replies(dev, 0, 0);
    for (int cut : {1, 2, 4}) {
        sim_clear_logs();
        sim_cut_replies(dev, cut);
        EXPECT_EQ(0, zuzovEraVeBit(2, 0, 0)) << cut;
        EXPECT_EQ("02O/", writes(dev)) << cut;
        EXPECT_EQ(0x00F1u, sim_output(dev)) << cut;
    }
}

struct CallCase {
    const char* name;
    bool yields; // waits by giving up the time slice between polls
    std::function<int(zev_ulong*)> call;
};

const CallCase kCalls[] = {
    {"Dir", false, [](zev_ulong*) { return zuzovEraVeDir(4, 1); }},
    {"DirL", false, [](zev_ulong*) { return zuzovEraVeDirL(4, 1); }},
    {"Write", true, [](zev_ulong*) { return zuzovEraVeWrite(4, 1); }},
    {"WriteH", true, [](zev_ulong*) { return zuzovEraVeWriteH(4, 1); }},
    {"Read", false, [](zev_ulong* v) { return zuzovEraVeRead(4, v); }},
    {"ReadH", false, [](zev_ulong* v) { return zuzovEraVeReadH(4, v); }},
    {"Readback", false, [](zev_ulong* v) { return zuzovEraVeReadback(4, v); }},
    {"UnitID", false, [](zev_ulong* v) { return zuzovEraVeUnitID(4, v); }},
    {"Bit", true, [](zev_ulong*) { return zuzovEraVeBit(4, 1, 1); }},
};

// A silent unit makes every kind of call fail when the wait limit is
// reached, no sooner and no later, and leaves the caller's variable alone.
// The limit runs from the first poll that finds the reply missing: before
// it come that poll and the drain's, after it the last poll.
TEST_F(Exchange, SilentUnitFailsEveryCallAtTheWaitLimit) {
    const int dev = open_unit(4);
    sim_set_silent(dev, 1);
    for (const CallCase& c : kCalls) {
        zev_ulong v = 11;
        int result = -1;
        const uint64_t ms = virtual_ms([&] { result = c.call(&v); });
        EXPECT_EQ(0, result) << c.name;
        EXPECT_EQ(ZEV_REPLY_WAIT_LIMIT_MS + 3 * SIM_POLL_COST_MS, ms) << c.name;
        EXPECT_EQ(11u, v) << c.name;
    }
    // The unit comes back and the same link works again.
    sim_set_silent(dev, 0);
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
}

// Port reads and direction writes poll back to back; output writes and the
// single-bit operation give up the time slice between polls.
TEST_F(Exchange, WaitDisciplineOfEachCall) {
    const int dev = open_unit(4);
    sim_delay_replies(dev, 0, 20);
    for (const CallCase& c : kCalls) {
        zev_ulong v = 0;
        const uint64_t before = test_yields();
        EXPECT_EQ(1, c.call(&v)) << c.name;
        const uint64_t yields = test_yields() - before;
        if (c.yields) {
            EXPECT_GE(yields, 19u) << c.name;
        } else {
            EXPECT_EQ(0u, yields) << c.name;
        }
    }
}

// The clock is read only when an exchange has to wait: not when the link
// holds nothing stale and the reply is there at the first poll, the usual
// case on a fast link.
TEST_F(Exchange, ReadsTheClockOnlyWhenItWaits) {
    const int dev = open_unit(4, 0, 0x1A2B);
    for (const CallCase& c : kCalls) {
        zev_ulong v = 0;
        const uint64_t before = test_clock_reads();
        EXPECT_EQ(1, c.call(&v)) << c.name;
        EXPECT_EQ(0u, test_clock_reads() - before) << c.name;
    }
    sim_delay_replies(dev, 0, 5); // a reply on its way
    zev_ulong v = 0;
    uint64_t before = test_clock_reads();
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
    EXPECT_GT(test_clock_reads() - before, 0u);
    sim_delay_replies(dev, 0, 0);
    sim_inject(dev, "7F/", 3); // stale bytes to drain
    before = test_clock_reads();
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
    EXPECT_GT(test_clock_reads() - before, 0u);
    EXPECT_EQ(0x1A2Bu, v);
}

// A reply that arrives just as the limit runs out is still taken: the wait
// gives up only after a poll made at or after its deadline. The limit runs
// from the first poll for the reply, one poll after the write.
TEST_F(Exchange, ReplyArrivingAtTheDeadlineIsTaken) {
    const int dev = open_unit(4, 0, 0x1A2B);
    const uint32_t deadline = SIM_POLL_COST_MS + ZEV_REPLY_WAIT_LIMIT_MS; // after the write
    for (uint32_t at : {deadline - 1, deadline, deadline + 1}) {
        sim_delay_replies(dev, 0, at);
        zev_ulong v = 0;
        EXPECT_EQ(1, zuzovEraVeRead(4, &v)) << at;
        EXPECT_EQ(0x1A2Bu, v) << at;
    }
    sim_delay_replies(dev, 0, deadline + 2);
    zev_ulong v = 0;
    EXPECT_EQ(0, zuzovEraVeRead(4, &v));
}

TEST_F(Exchange, LateReplyIsNotTakenForTheNextOne) {
    const int dev = open_unit(1, 0x0000, 0x1111);
    zev_ulong v = 0;
    sim_hold_next_reply(dev);
    EXPECT_EQ(0, zuzovEraVeRead(1, &v)); // gives up waiting
    sim_release_held(dev);               // ... then "1111/" arrives
    sim_set_words(dev, 0, 0x2222, 0x3333);
    EXPECT_EQ(1, zuzovEraVeReadback(1, &v));
    EXPECT_EQ(0x2222u, v);
}

TEST_F(Exchange, StaleBytesAreDiscardedBeforeEachCommand) {
    const int dev = open_unit(1, 0x0001, 0x1A2B);
    // Backlogs of every size up to most of the queue, in any pattern: the
    // reply is always the unit's own, never a stale byte or a cut word.
    const std::string cases[] = {"A",
                                 "1A2B/",
                                 "/////////",
                                 "0",
                                 std::string(600, 'Z'),
                                 std::string(4017, '0'),
                                 std::string(SIM_QUEUE_SIZE - 8, '7')};
    for (const std::string& stale : cases) {
        zev_ulong v = 0;
        sim_inject(dev, stale.data(), static_cast<uint32_t>(stale.size()));
        EXPECT_EQ(1, zuzovEraVeRead(1, &v)) << stale.size();
        EXPECT_EQ(0x1A2Bu, v) << stale.size();
        // The single-bit read-back must see the real output word too.
        sim_inject(dev, stale.data(), static_cast<uint32_t>(stale.size()));
        sim_clear_logs();
        EXPECT_EQ(1, zuzovEraVeBit(1, 1, 1)) << stale.size();
        EXPECT_EQ("01O/ 01O0003/", writes(dev)) << stale.size();
        sim_set_words(dev, 0, 0x0001, 0x1A2B);
    }
}

// The drain never asks a read for more than is queued, so no drain read
// waits out the driver's read time-out.
TEST_F(Exchange, DrainReadsOnlyWhatIsQueued) {
    const int dev = open_unit(1, 0, 0x1A2B);
    const std::string stale(1000, 'Q');
    sim_inject(dev, stale.data(), static_cast<uint32_t>(stale.size()));
    zev_ulong v = 0;
    const uint64_t ms = virtual_ms([&] { EXPECT_EQ(1, zuzovEraVeRead(1, &v)); });
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_LT(ms, ZEV_DRIVER_TIMEOUT_MS);
}

} // namespace
