// Test fixture: a fresh simulated driver on virtual time for each test, and
// the library's unit table emptied before and after. Every test ends by
// checking that the library misused the driver nowhere: no call on a handle
// that was not open, no command written over an unread reply.
#ifndef ZEV_TESTS_SIM_FIXTURE_H
#define ZEV_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <sim.h>
#include <zuzovEraVe.h>

#include <string>

// The simulator's texts as strings.
inline std::string sim_writes_str(int dev) {
    char buf[8192];
    sim_writes(dev, buf, sizeof buf);
    return buf;
}
inline std::string sim_log_str(int dev) {
    char buf[8192];
    sim_log(dev, buf, sizeof buf);
    return buf;
}
inline std::string sim_misuse_str() {
    char buf[4096];
    sim_misuse_log(buf, sizeof buf);
    return buf;
}

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        close_all_units();
        reset_sim();
    }
    void TearDown() override {
        close_all_units();
        EXPECT_EQ(0u, sim_misuses()) << sim_misuse_str();
    }

    // A fresh simulator on virtual time.
    static void reset_sim() {
        sim_reset();
        sim_set_virtual_time(1);
    }

    static void close_all_units() {
        for (zev_ulong unit = 0; unit < ZEV_UNIT_COUNT; ++unit) {
            zuzovEraVeClose(unit);
        }
    }

    // Lists a unit device with the given unit number and words.
    static int add_unit(int unit, uint32_t output = 0, uint32_t input = 0) {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        sim_set_words(dev, 0, output, input);
        return dev;
    }

    // Lists a unit, opens it through the library and clears the logs, so
    // that a test sees only its own traffic.
    static int open_unit(int unit, uint32_t output = 0, uint32_t input = 0) {
        const int dev = add_unit(unit, output, input);
        EXPECT_EQ(1, zuzovEraVeOpen(static_cast<zev_ulong>(unit)));
        sim_clear_logs();
        return dev;
    }

    static std::string writes(int dev) { return sim_writes_str(dev); }
    static std::string log(int dev) { return sim_log_str(dev); }

    static std::string all_writes() {
        std::string all;
        for (int dev = 0; dev < SIM_MAX_DEVICES; ++dev) {
            all += sim_writes_str(dev);
        }
        return all;
    }

    // Virtual milliseconds a call takes.
    template <typename F> static uint64_t virtual_ms(F&& call) {
        const uint64_t start = sim_now_ms();
        call();
        return sim_now_ms() - start;
    }
};

#endif
