// The tty transport against simulated units on pseudo-terminals: sim_pty
// serves them and builds a fake sysfs and /dev tree where this test's build
// of the library looks (ZEV_FAKE_TTY_ROOT). No D2XX driver library is
// loaded in this process, so every unit here is reached as a tty.
#include "pty_units.h"

#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Tty : public ::testing::Test {
  protected:
    void TearDown() override {
        for (zev_ulong unit = 0; unit < ZEV_UNIT_COUNT; ++unit) {
            zuzovEraVeClose(unit);
        }
    }
};

template <typename F> double wall_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

TEST_F(Tty, DiscoveryAndEveryExportOverPtys) {
    PtyUnits units({"3:in=1A2B", "foreign", "7:out=00F0"});
    ASSERT_TRUE(units.ready()) << units.lines();
    EXPECT_EQ(0, zuzovEraVeOpen(5));
    ASSERT_EQ(1, zuzovEraVeOpen(3));
    ASSERT_EQ(1, zuzovEraVeOpen(7));
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeRead(3, &v));
    EXPECT_EQ(0x1A2Bu, v);
    EXPECT_EQ(1, zuzovEraVeReadH(3, &v));
    EXPECT_EQ(0x1Au, v);
    EXPECT_EQ(1, zuzovEraVeUnitID(7, &v));
    EXPECT_EQ(7u, v);
    EXPECT_EQ(1, zuzovEraVeDir(3, 0x00FF));
    EXPECT_EQ(1, zuzovEraVeDirH(3, 0x01));
    EXPECT_EQ(1, zuzovEraVeWrite(3, 0x0012));
    EXPECT_EQ(1, zuzovEraVeWriteH(3, 0xAB));
    EXPECT_EQ(1, zuzovEraVeReadback(3, &v));
    EXPECT_EQ(0xAB12u, v);
    EXPECT_EQ(1, zuzovEraVeBit(7, 0, 1));
    EXPECT_EQ(1, zuzovEraVeReadback(7, &v));
    EXPECT_EQ(0x00F1u, v);
    EXPECT_EQ(0, zuzovEraVeWriteL(3, 256)); // refused before any traffic
    EXPECT_EQ(1, zuzovEraVeClose(3));
    EXPECT_EQ(0, zuzovEraVeClose(3));
    EXPECT_EQ(0, zuzovEraVeRead(3, &v));
}

// Units are tried in the order of their USB bus path, not of their tty
// names: sim_pty names the first device of the bus ttyUSB1.
TEST_F(Tty, TriedInBusOrder) {
    PtyUnits units({"4:in=0001", "4:in=0002"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(4));
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
    EXPECT_EQ(1u, v) << units.lines();
}

// A device another process holds is skipped, as a busy device is.
TEST_F(Tty, DeviceHeldElsewhereIsSkipped) {
    PtyUnits units({"5:busy:in=0001", "5:in=0002"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(5));
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeRead(5, &v));
    EXPECT_EQ(2u, v);
}

// An unplugged adapter: calls fail within their bound, close is clean.
TEST_F(Tty, UnplugFailsCallsWithinTheirBound) {
    PtyUnits units({"6"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(6));
    ASSERT_TRUE(units.unplug(0)) << units.lines();
    zev_ulong v = 0;
    int result = -1;
    const double ms = wall_ms([&] { result = zuzovEraVeRead(6, &v); });
    EXPECT_EQ(0, result);
    EXPECT_LT(ms, ZEV_EXCHANGE_LIMIT_MS + 100);
    EXPECT_EQ(0, zuzovEraVeBit(6, 1, 1));
    zuzovEraVeClose(6);
    EXPECT_EQ(0, zuzovEraVeRead(6, &v));
}

// A silent unit fails at the wait limit.
TEST_F(Tty, SilentUnitFailsAtTheWaitLimit) {
    PtyUnits units({"8", "9:silent"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(8));
    const double ms = wall_ms([] { EXPECT_EQ(0, zuzovEraVeOpen(9)); });
    // Unit 8 is open here, so the scan probes only the silent device.
    EXPECT_GE(ms, ZEV_REPLY_WAIT_LIMIT_MS);
    EXPECT_LT(ms, ZEV_EXCHANGE_LIMIT_MS);
}

// A call waiting 200 ms for its reply blocks in poll(): it burns next to no
// CPU time (the calling thread's own clock, which a busy machine does not
// advance).
TEST_F(Tty, WaitingForAReplyUsesNoCpu) {
    PtyUnits units({"2:in=1A2B:delay=200"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(2));
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    zev_ulong v = 0;
    const double ms = wall_ms([&] { EXPECT_EQ(1, zuzovEraVeRead(2, &v)); });
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double cpu_ms = static_cast<double>(after.tv_sec - before.tv_sec) * 1000.0 +
                          static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
    std::printf("tty: a read waiting %.1f ms for its reply used %.2f ms of CPU\n", ms, cpu_ms);
    EXPECT_GE(ms, 200.0);
    EXPECT_LT(cpu_ms, 20.0);
}

// The plug-in functions over a tty link: Device_Open's direction word,
// Out through the single-bit operation, In reading the output word back.
TEST_F(Tty, PluginFunctionsOverATty) {
    PtyUnits units({"2"});
    ASSERT_TRUE(units.ready()) << units.lines();
    EXPECT_EQ(0, Didovur6_Device_Open(2));
    EXPECT_EQ(0, Didovur6_Out(2, 5, 1));
    char bit = 0;
    EXPECT_EQ(0, Didovur6_In(2, 5, &bit));
    EXPECT_EQ(1, bit);
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeReadback(2, &v));
    EXPECT_EQ(0x0020u, v);
    EXPECT_EQ(1, Didovur6_Out(2, 16, 1)); // refused before any traffic
    Didovur6_Device_Close(2);
    EXPECT_EQ(1, Didovur6_In(2, 5, &bit));
}

// Threads on one tty unit: single-bit changes on their own bits and reads
// beside them; nothing is lost and every reply reaches its caller.
TEST_F(Tty, ThreadsShareATtyUnit) {
    PtyUnits units({"1:in=1A2B"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(1));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < 50; ++r) {
                if (zuzovEraVeBit(1, t, r % 2 == 0 ? 1 : 0) != 1) {
                    ++failures;
                }
            }
            // Each thread leaves its bit set.
            if (zuzovEraVeBit(1, t, 1) != 1) {
                ++failures;
            }
        });
    }
    threads.emplace_back([&failures] {
        for (int r = 0; r < 100; ++r) {
            zev_ulong v = 0;
            if (zuzovEraVeRead(1, &v) != 1 || v != 0x1A2B) {
                ++failures;
            }
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    zev_ulong v = 0;
    EXPECT_EQ(1, zuzovEraVeReadback(1, &v));
    EXPECT_EQ(0x000Fu, v);
}

} // namespace
