// The simulator's reply faults and real timing, driven through the driver
// operations on virtual time, and its set-up by the control interface,
// which keeps the environment out.
#include <link/d2xx.h>
#include <sim.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class SimReplies : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_reset();
        sim_set_virtual_time(1);
    }
    void TearDown() override {
        if (link_ != nullptr) {
            FT_Close(link_);
        }
        char text[1024];
        sim_misuse_log(text, sizeof text);
        EXPECT_EQ(0u, sim_misuses()) << text;
    }

    // Lists unit 1 and opens it.
    int open_unit() {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, 1);
        sim_set_words(dev, 0, 0, 0x1A2B);
        EXPECT_EQ(D2XX_OK, FT_Open(dev, &link_));
        return dev;
    }

    void write(const std::string& command) {
        d2xx_u32 written = 0;
        ASSERT_EQ(D2XX_OK, FT_Write(link_, const_cast<char*>(command.data()),
                                    static_cast<d2xx_u32>(command.size()), &written));
    }

    d2xx_u32 queued() {
        d2xx_u32 rx = 0;
        d2xx_u32 tx = 0;
        d2xx_u32 events = 0;
        EXPECT_EQ(D2XX_OK, FT_GetStatus(link_, &rx, &tx, &events));
        return rx;
    }

    std::string read(d2xx_u32 want) {
        char buf[128];
        d2xx_u32 got = 0;
        EXPECT_EQ(D2XX_OK, FT_Read(link_, buf, want, &got));
        return std::string(buf, got);
    }

    // Polls until the reply is there; returns the virtual milliseconds from
    // the write to the poll that first saw it, or 0 when none did within
    // a second.
    uint64_t poll_ms_after(const std::string& command) {
        const uint64_t start = sim_now_ms();
        write(command);
        while (sim_now_ms() - start < 1000) {
            if (queued() > 0) {
                return sim_now_ms() - start;
            }
        }
        return 0;
    }

    d2xx_handle link_ = nullptr;
};

TEST_F(SimReplies, GarbleReplacesEveryReplyByteAfterTheCut) {
    const int dev = open_unit();
    struct Case {
        int cut;
        int garble;
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        {-1, 1, "01I/", "ZZZZZ"}, {-1, 1, "01O0001/", "Z"}, {-1, 1, "FFU/", "ZZZ"},
        {2, 1, "01I/", "ZZ"},     {-1, 0, "01I/", "1A2B/"}, {2, 0, "01I/", "1A"},
    };
    for (const Case& c : cases) {
        sim_cut_replies(dev, c.cut);
        sim_set_garble(dev, c.garble);
        write(c.command);
        EXPECT_EQ(c.reply, read(64)) << c.command << " cut " << c.cut;
    }
}

// With real timing a reply is there when (command + reply bytes) * 10 bits
// have crossed the wire at 115200 baud and the latency timer has run out.
// Each status poll costs one virtual millisecond, so the reply shows at
// the first poll at or past that time.
TEST_F(SimReplies, RealTimingDeliversAfterTheWireAndTheLatencyTimer) {
    struct Case {
        int on;
        uint32_t latency_ms;
        std::string command;
        uint32_t reply_len; // 0: the unit's own reply; else a reply of that length
        uint32_t delay_ms;
        uint64_t seen_ms;
    };
    const std::string long_command = std::string(56, '.') + "01I/";
    const Case cases[] = {
        {0, 16, "01I/", 0, 0, 1},        // off: at once
        {1, 16, "01I/", 0, 0, 17},       // 9 bytes: 0.782 + 16 ms
        {1, 1, "01I/", 0, 0, 2},         // 0.782 + 1 ms
        {1, 0, "01I/", 0, 0, 1},         // 0.782 ms
        {1, 16, "01O00FF/", 0, 0, 17},   // 8 + 1 bytes
        {1, 1, "01O00FF/", 0, 0, 2},     //
        {1, 0, "01I/", 64, 0, 6},        // 68 bytes: 5.903 ms
        {1, 2, "01I/", 64, 0, 8},        // 7.903 ms
        {1, 0, long_command, 64, 0, 11}, // 124 bytes: 10.764 ms
        {1, 1, "01I/", 0, 10, 12},       // a delay comes on top: 11.782 ms
        {0, 1, "01I/", 0, 10, 10},       // the delay alone
    };
    const int dev = open_unit();
    for (const Case& c : cases) {
        sim_set_real_timing(c.on, c.latency_ms);
        sim_delay_replies(dev, 0, c.delay_ms);
        if (c.reply_len > 0) {
            const std::string reply(c.reply_len, 'r');
            sim_override_next_reply(dev, reply.data(), c.reply_len);
        }
        EXPECT_EQ(c.seen_ms, poll_ms_after(c.command))
            << c.command << " latency " << c.latency_ms << " real " << c.on;
        read(queued());
    }
}

TEST_F(SimReplies, RealTimingReadWaitsForTheReply) {
    open_unit();
    sim_set_real_timing(1, 16);
    const uint64_t start = sim_now_ms();
    write("01I/");
    EXPECT_EQ("1A2B/", read(5));
    // The read returned when the reply arrived at 16.782 ms, long before
    // its time-out of 250 ms.
    EXPECT_EQ(16u, sim_now_ms() - start);
}

// The control interface used first keeps the simulator to its caller: the
// environment is not read, whatever it says. (Run alone, as ctest runs it,
// the count below is the process's first call.)
TEST(SimSetUp, ControlFirstIgnoresTheEnvironment) {
    setenv("ZEV_SIM_UNITS", "5,6", 1);
    EXPECT_EQ(0u, sim_calls(SIM_LIST));
    d2xx_u32 count = 99;
    EXPECT_EQ(D2XX_OK, FT_CreateDeviceInfoList(&count));
    EXPECT_EQ(0u, count);
    unsetenv("ZEV_SIM_UNITS");
}

} // namespace
