// The locks, tested by building the dangerous interleavings exactly: one
// caller is parked inside a driver call while another one runs.
#include "sim_fixture.h"
#include "virtual_platform.h"

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <utility>

namespace {

class Locks : public SimTest {
  protected:
    // Waits until a thread started after `yields_before` was read waits at
    // a lock, which its yields show (a parked caller waits inside the
    // simulator, whose yields are not counted); false after 10 s. A fixed
    // sleep is not enough on a busy machine, where the thread may not have
    // run at all by then.
    static bool wait_for_a_waiter(uint64_t yields_before) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (test_yields() == yields_before) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs the calling thread on the first processor only, where a thread
    // that keeps calling would keep the processor, and the lock, to itself.
    static void share_one_cpu() {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }

    static void park_in(int call) { sim_park_next(call); }
    static void wait_parked() { ASSERT_EQ(1, sim_wait_parked(5000)) << "no caller parked"; }

    // Starts `first`, which parks inside driver call `call`, then `second`
    // beside it; `while_parked` checks the state while the first is still
    // parked, before both are let go and joined. Returns the results.
    template <typename First, typename Second, typename Check>
    static std::pair<int, int> interleave(int call, First first, Second second,
                                          Check while_parked) {
        park_in(call);
        int a = -1;
        std::thread one([&] { a = first(); });
        wait_parked();
        int b = -1;
        const uint64_t yields = test_yields();
        std::thread two([&] { b = second(); });
        EXPECT_TRUE(wait_for_a_waiter(yields)) << "the second caller did not wait";
        EXPECT_EQ(-1, b) << "the second caller did not wait";
        while_parked();
        sim_unpark();
        one.join();
        two.join();
        return {a, b};
    }
};

// One discovery at a time: a scan that has a device open for its query
// must not make another scan find that device busy and skip it.
TEST_F(Locks, DiscoveriesTakeTurns) {
    add_unit(1);
    add_unit(2);
    // The first scan parks inside its probe of device 0 (unit 1).
    const auto [absent, found] = interleave(
        SIM_BAUD, [] { return zuzovEraVeOpen(5); }, [] { return zuzovEraVeOpen(1); }, [] {});
    EXPECT_EQ(0, absent);
    EXPECT_EQ(1, found);
}

// Close waits for a running exchange on the unit: its link is not closed
// under the exchange's feet.
TEST_F(Locks, CloseWaitsForARunningExchange) {
    const int dev = open_unit(1, 0, 0x1A2B);
    zev_ulong v = 0;
    const auto [read, closed] = interleave(
        SIM_WRITE, [&] { return zuzovEraVeRead(1, &v); }, [] { return zuzovEraVeClose(1); },
        [&] { EXPECT_EQ(1, sim_is_open(dev)) << "closed during the exchange"; });
    EXPECT_EQ(1, read);
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(1, closed);
    EXPECT_EQ(0, sim_is_open(dev));
}

// Opening a unit again, when a second device reports the same number,
// replaces and closes the first link, but only after the exchange running
// on it has ended.
TEST_F(Locks, ReopenWaitsForARunningExchange) {
    const int old_dev = open_unit(1, 0, 0x1111);
    const int new_dev = add_unit(1, 0, 0x2222);
    zev_ulong v = 0;
    const auto [read, opened] = interleave(
        SIM_WRITE, [&] { return zuzovEraVeRead(1, &v); }, [] { return zuzovEraVeOpen(1); },
        [&] { EXPECT_EQ(1, sim_is_open(old_dev)) << "replaced during the exchange"; });
    EXPECT_EQ(1, read);
    EXPECT_EQ(0x1111u, v);
    EXPECT_EQ(1, opened);
    EXPECT_EQ(0, sim_is_open(old_dev));
    EXPECT_EQ(1, zuzovEraVeRead(1, &v));
    EXPECT_EQ(0x2222u, v);
    EXPECT_EQ(1, sim_is_open(new_dev));
}

// Callers on one unit are served in arrival order: a thread that calls
// again and again cannot overtake a caller that is already waiting.
TEST_F(Locks, WaitingCallerIsServedBeforeARepeatingOne) {
    const int dev = open_unit(1, 0, 0x1A2B);
    park_in(SIM_WRITE);
    std::thread poller([] {
        share_one_cpu();
        zev_ulong v = 0;
        for (int i = 0; i < 20; ++i) {
            zuzovEraVeRead(1, &v);
        }
    });
    wait_parked(); // the poller's first read is inside its exchange
    int wrote = -1;
    const uint64_t yields = test_yields();
    std::thread writer([&] {
        share_one_cpu();
        wrote = zuzovEraVeWrite(1, 0x00FF);
    });
    EXPECT_TRUE(wait_for_a_waiter(yields)) << "the writer did not wait for the unit";
    sim_unpark();
    poller.join();
    writer.join();
    EXPECT_EQ(1, wrote);
    EXPECT_EQ(0, writes(dev).rfind("01I/ 01O00FF/ 01I/", 0)) << writes(dev);
}

// Closing empties the slot: a second close and every later call fail at
// once, and nothing is ever called on the closed link (the fixture checks).
TEST_F(Locks, ClosedUnitIsGone) {
    const int dev = open_unit(1);
    EXPECT_EQ(1, zuzovEraVeClose(1));
    EXPECT_EQ(0, zuzovEraVeClose(1));
    zev_ulong v = 0;
    EXPECT_EQ(0, zuzovEraVeRead(1, &v));
    EXPECT_EQ("close", log(dev));
}

} // namespace
