// Bounds on a call's whole duration against hostile drivers and units, and
// the guards against driver answers that make no sense.
#include "sim_fixture.h"

#include <functional>

namespace {

class Bounds : public SimTest {};

struct BoundCase {
    const char* name;
    uint32_t exchanges; // at most, on one open unit
    std::function<int()> call;
};

zev_ulong g_value;

const BoundCase kBoundCalls[] = {
    {"Dir", 1, [] { return zuzovEraVeDir(1, 0x00FF); }},
    {"Write", 1, [] { return zuzovEraVeWrite(1, 0x1234); }},
    {"WriteL", 1, [] { return zuzovEraVeWriteL(1, 0x34); }},
    {"Read", 1, [] { return zuzovEraVeRead(1, &g_value); }},
    {"Readback", 1, [] { return zuzovEraVeReadback(1, &g_value); }},
    {"UnitID", 1, [] { return zuzovEraVeUnitID(1, &g_value); }},
    {"Bit", 2, [] { return zuzovEraVeBit(1, 3, 1); }},
};

struct Hostile {
    const char* name;
    std::function<void(int dev)> apply;
    bool calls_succeed;
};

// A driver whose queue count is 3 too high (each drain costs one read
// time-out, then the real reply is read), a driver whose status call
// always fails (no reply is ever seen), and a unit that never stops
// sending (its queue can never be emptied, so no reply can be told apart
// from the stream).
const Hostile kHostile[] = {
    {"over-reporting driver", [](int dev) { sim_over_report(dev, 3); }, true},
    {"failing status calls", [](int) { sim_fail_call(SIM_STATUS, 0, 0xFFFFFFFFu); }, false},
    {"streaming unit", [](int dev) { sim_set_streaming(dev, 1); }, false},
};

TEST_F(Bounds, EveryCallEndsWithinItsBoundWhateverTheDriverDoes) {
    for (const Hostile& h : kHostile) {
        for (const BoundCase& c : kBoundCalls) {
            reset_sim();
            const int dev = open_unit(1, 0x00F0, 0x1A2B);
            h.apply(dev);
            int result = -1;
            const uint64_t ms = virtual_ms([&] { result = c.call(); });
            EXPECT_LE(ms, c.exchanges * ZEV_EXCHANGE_LIMIT_MS) << h.name << ", " << c.name;
            EXPECT_EQ(h.calls_succeed ? 1 : 0, result) << h.name << ", " << c.name;
            // Once the driver behaves, the unit works again.
            sim_over_report(dev, 0);
            sim_fail_call(SIM_STATUS, 0, 0);
            sim_set_streaming(dev, 0);
            zev_ulong v = 0;
            EXPECT_EQ(1, zuzovEraVeReadback(1, &v)) << h.name << ", " << c.name;
            close_all_units();
        }
    }
}

TEST_F(Bounds, DiscoveryEndsWithinItsBoundPerProbedDevice) {
    for (const Hostile& h : kHostile) {
        reset_sim();
        const int dev = add_unit(1);
        add_unit(2);
        h.apply(dev);
        int result = -1;
        const uint64_t ms = virtual_ms([&] { result = zuzovEraVeOpen(2); });
        EXPECT_LE(ms, 2 * ZEV_EXCHANGE_LIMIT_MS) << h.name;
        if (h.calls_succeed) {
            EXPECT_EQ(1, result) << h.name;
        }
        sim_fail_call(SIM_STATUS, 0, 0);
        close_all_units();
    }
}

// An acknowledgement read that returns no byte (the driver reported a queue
// it does not have) acknowledges nothing.
TEST_F(Bounds, AcknowledgementThatWasNeverReadFails) {
    const int dev = open_unit(1);
    sim_set_silent(dev, 1);
    sim_over_report(dev, 1);
    EXPECT_EQ(0, zuzovEraVeWrite(1, 1));
    EXPECT_EQ(0, zuzovEraVeDir(1, 1));
    EXPECT_EQ(0, zuzovEraVeDirH(1, 1));
    sim_set_silent(dev, 0);
    sim_over_report(dev, 0);
    EXPECT_EQ(1, zuzovEraVeWrite(1, 1));
}

// A backlog larger than discovery's reply buffer many times over is
// cleared before the unit-number query.
TEST_F(Bounds, DiscoveryFindsAUnitWithALongBacklog) {
    for (uint32_t backlog : {433u, 4017u}) {
        reset_sim();
        const int dev = add_unit(7);
        const std::string stale(backlog, '7');
        sim_inject(dev, stale.data(), backlog);
        EXPECT_EQ(1, zuzovEraVeOpen(7)) << backlog;
        close_all_units();
    }
}

// A driver that reports success from FT_Open without a handle: the device
// is skipped, nothing is stored and no call is made on the null handle.
TEST_F(Bounds, OpenWithoutAHandleIsNotAnOpenUnit) {
    add_unit(1);
    sim_open_gives_null(1);
    EXPECT_EQ(0, zuzovEraVeOpen(1));
    EXPECT_EQ(0, zuzovEraVeWrite(1, 1));
    sim_open_gives_null(0);
    EXPECT_EQ(1, zuzovEraVeOpen(1));
}

// A driver that reports billions of devices: discovery looks at no more
// than ZEV_MAX_LISTED_DEVICES of them and ends.
TEST_F(Bounds, AbsurdDeviceCountEndsTheScan) {
    add_unit(1);
    sim_phantom_devices(0xFFFFFFF0u);
    EXPECT_EQ(0, zuzovEraVeOpen(9));
    EXPECT_EQ(ZEV_MAX_LISTED_DEVICES, sim_calls(SIM_INFO));
    EXPECT_EQ(1, zuzovEraVeOpen(1));
}

} // namespace
