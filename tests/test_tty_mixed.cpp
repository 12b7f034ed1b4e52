// Both transports in one process: the simulated D2XX driver is loaded, and
// units on pseudo-terminals (sim_pty) are reachable through the fake tree.
// Discovery lists the D2XX devices first, then the tty devices.
#include "pty_units.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

class Mixed : public ::testing::Test {
  protected:
    void SetUp() override { sim_reset(); }
    void TearDown() override {
        for (zev_ulong unit = 0; unit < ZEV_UNIT_COUNT; ++unit) {
            zuzovEraVeClose(unit);
        }
        EXPECT_EQ(0u, sim_misuses());
    }
    static int add_unit(int unit, uint32_t input) {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        sim_set_words(dev, 0, 0, input);
        return dev;
    }
};

double cpu_ms() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

TEST_F(Mixed, D2xxDevicesFirstThenTtys) {
    add_unit(3, 0x0001);
    add_unit(4, 0x0004);
    PtyUnits units({"3:in=0002", "5:in=0005"});
    ASSERT_TRUE(units.ready()) << units.lines();
    zev_ulong v = 0;
    ASSERT_EQ(1, zuzovEraVeOpen(3));
    EXPECT_EQ(1, zuzovEraVeRead(3, &v));
    EXPECT_EQ(1u, v) << "unit 3 of the D2XX driver comes first";
    ASSERT_EQ(1, zuzovEraVeOpen(5));
    EXPECT_EQ(1, zuzovEraVeRead(5, &v));
    EXPECT_EQ(5u, v);
    ASSERT_EQ(1, zuzovEraVeOpen(4));
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
    EXPECT_EQ(4u, v);
    // The D2XX unit 3 busy here: the tty unit 3 is found instead.
    EXPECT_EQ(1, zuzovEraVeOpen(3));
    EXPECT_EQ(1, zuzovEraVeRead(3, &v));
    EXPECT_EQ(2u, v);
}

// The CPU time of a word read whose reply comes after 200 ms: the D2XX
// transport polls (the read spins), the tty transport blocks in poll().
TEST_F(Mixed, CpuTimeOfAWaitingCallOnEachTransport) {
    const int dev = add_unit(1, 0x1A2B);
    PtyUnits units({"2:in=1A2B:delay=200"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(1));
    ASSERT_EQ(1, zuzovEraVeOpen(2));
    sim_delay_replies(dev, 0, 200);
    zev_ulong v = 0;
    double before = cpu_ms();
    EXPECT_EQ(1, zuzovEraVeRead(1, &v));
    const double d2xx = cpu_ms() - before;
    before = cpu_ms();
    EXPECT_EQ(1, zuzovEraVeRead(2, &v));
    const double tty = cpu_ms() - before;
    std::printf("CPU time of a read waiting 200 ms for its reply: D2XX (spin) %.1f ms, "
                "tty %.2f ms\n",
                d2xx, tty);
    EXPECT_LT(tty, 20.0);
    EXPECT_GT(d2xx, tty);
}

} // namespace
