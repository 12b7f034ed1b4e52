// Why a call failed (zuzovEraVeWhy, zuzovEraVeWhyDiscovery) and the scan of
// every device (zuzovEraVeScan), over the simulated driver.
#include "sim_fixture.h"

#include <functional>
#include <vector>

namespace {

class Why : public SimTest {
  protected:
    // Presets reason to -1 so that a zuzovEraVeWhy that fills nothing in shows up, and checks that
    // its return value equals the reason it stores.
    static zev_why why(zev_ulong unit) {
        zev_why w{};
        w.reason = -1;
        EXPECT_EQ(zuzovEraVeWhy(unit, &w), w.reason);
        return w;
    }
};

// Each failure of a call on an open unit, set up on unit 3, and the reason
// it leaves.
TEST_F(Why, EachFailureOfACallLeavesItsReason) {
    // One failure mode: arrange sets up the fault on the simulated device once unit 3 is open,
    // call makes the call that must return 0, and reason is what zuzovEraVeWhy must then report.
    struct Case {
        const char* name;
        std::function<void(int dev)> arrange;
        std::function<int()> call;
        int reason;
    };
    // Shared by every call lambda by reference, so it must outlive cases.
    zev_ulong v = 0;
    const std::vector<Case> cases = {
        {"silent", [](int dev) { sim_set_silent(dev, 1); }, [&] { return zuzovEraVeRead(3, &v); },
         ZEV_WHY_SILENT},
        {"cut reply", [](int dev) { sim_cut_replies(dev, 2); },
         [&] { return zuzovEraVeReadback(3, &v); }, ZEV_WHY_SILENT},
        {"no number", [](int dev) { sim_override_next_reply(dev, "/////", 5); },
         [&] { return zuzovEraVeRead(3, &v); }, ZEV_WHY_NOT_A_NUMBER},
        {"flooded", [](int dev) { sim_set_streaming(dev, 1); },
         [&] { return zuzovEraVeWrite(3, 1); }, ZEV_WHY_FLOODED},
        {"write fails", [](int) { sim_fail_call(SIM_WRITE, 0, 1); },
         [&] { return zuzovEraVeDir(3, 1); }, ZEV_WHY_DRIVER_FAILED},
        {"bit's read-back fails", [](int) { sim_fail_call(SIM_READ, 0, 1); },
         [&] { return zuzovEraVeBit(3, 2, 1); }, ZEV_WHY_DRIVER_FAILED},
        {"byte above 255", [](int) {}, [&] { return zuzovEraVeWriteH(3, 256); }, ZEV_WHY_REFUSED},
        {"bit above 15", [](int) {}, [&] { return zuzovEraVeBit(3, 16, 1); }, ZEV_WHY_REFUSED},
        {"null result", [](int) {}, [&] { return zuzovEraVeRead(3, nullptr); }, ZEV_WHY_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no unit open and a fresh simulator, so a fault from the previous
        // case cannot leak into the next.
        close_all_units();
        reset_sim();
        const int dev = open_unit(3);
        c.arrange(dev);
        EXPECT_EQ(0, c.call());
        const zev_why w = why(3);
        EXPECT_EQ(c.reason, w.reason);
        // A failure on an open unit carries no system error and names no port; only discovery
        // failures fill in port.
        EXPECT_EQ(0, w.error);
        EXPECT_STREQ("", w.port);
        sim_set_streaming(dev, 0);
        sim_set_silent(dev, 0);
    }
}

TEST_F(Why, UnitsNotOpenAndNumbersAbove255) {
    zev_ulong v = 0;
    EXPECT_EQ(0, zuzovEraVeRead(4, &v));
    EXPECT_EQ(ZEV_WHY_NOT_OPEN, why(4).reason);
    EXPECT_EQ(0, zuzovEraVeBit(4, 1, 1));
    EXPECT_EQ(ZEV_WHY_NOT_OPEN, why(4).reason);
    // 256 is not a valid unit number, so zuzovEraVeWhy itself refuses it.
    EXPECT_EQ(ZEV_WHY_REFUSED, why(256).reason);
    // A bad unit number with a null result still returns ZEV_WHY_REFUSED rather than writing
    // anything.
    EXPECT_EQ(ZEV_WHY_REFUSED, zuzovEraVeWhy(0xFFFFFFFFu, nullptr));
    // The reason stays until another call on the unit fails.
    open_unit(4);
    // The read succeeds, so it leaves the earlier ZEV_WHY_NOT_OPEN in place.
    EXPECT_EQ(1, zuzovEraVeRead(4, &v));
    EXPECT_EQ(ZEV_WHY_NOT_OPEN, why(4).reason);
}

TEST_F(Why, DiscoveryNamesTheDeviceItCouldNotOpen) {
    add_unit(1);
    const int busy = add_unit(2);
    add_unit(3);
    ASSERT_EQ(1, zuzovEraVeOpen(2));
    // Unit 2's device is held: a second open of 2 finds nothing, and says
    // which device was busy.
    EXPECT_EQ(0, zuzovEraVeOpen(2));
    zev_why w = why(2);
    EXPECT_EQ(ZEV_WHY_BUSY, w.reason);
    // Unit 2 was the second device added, so its index is 1.
    EXPECT_STREQ("D2XX 1 (serial SIM00001, location 0x12)", w.port);
    zev_why d{};
    // The discovery reason and its port match what the failed open stored for unit 2.
    EXPECT_EQ(ZEV_WHY_BUSY, zuzovEraVeWhyDiscovery(&d));
    EXPECT_STREQ(w.port, d.port);
    EXPECT_EQ(1, sim_is_open(busy)) << "the held link is kept";

    // With nothing busy, a number no unit reports.
    EXPECT_EQ(1, zuzovEraVeClose(2));
    // No simulated unit reports 9.
    EXPECT_EQ(0, zuzovEraVeOpen(9));
    EXPECT_EQ(ZEV_WHY_NO_UNIT, why(9).reason);
    EXPECT_EQ(ZEV_WHY_NO_UNIT, zuzovEraVeWhyDiscovery(nullptr));
    EXPECT_EQ(1, zuzovEraVeOpen(3));
    // A successful discovery resets the discovery reason to ZEV_WHY_NONE.
    EXPECT_EQ(ZEV_WHY_NONE, zuzovEraVeWhyDiscovery(nullptr));

    // A driver failure while a device is set up ends discovery.
    sim_fail_call(SIM_BAUD, 0, 1);
    EXPECT_EQ(0, zuzovEraVeOpen(1));
    EXPECT_EQ(ZEV_WHY_DRIVER_FAILED, why(1).reason);
    EXPECT_EQ(0, sim_is_open(0));
}

// Copies of the device fields the scan test compares.
struct Seen {
    std::string port;
    unsigned usb_id;
    int unit;
    int reason;
};

// context is the vector handed to zuzovEraVeScan.
void collect(const zev_device* device, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back(
        {device->port, device->usb_id, device->unit, device->reason});
}

TEST_F(Why, ScanProbesEachDeviceOnceAndReportsItInOrder) {
    // Added first, so it is index 0. Its reason is ZEV_WHY_FOREIGN, and it reports unit -1.
    const int foreign = sim_add_device(0x04036015u, "USB <-> Serial", 1);
    const int three = add_unit(3);
    const int held = add_unit(7);
    const int silent = add_unit(9);
    sim_set_silent(silent, 1);
    const int garbled = add_unit(4);
    sim_set_garble(garbled, 1);
    ASSERT_EQ(1, zuzovEraVeOpen(7));
    // Clears the logs so that writes() shows only what the scan sent.
    sim_clear_logs();
    std::vector<Seen> seen;
    EXPECT_EQ(1, zuzovEraVeScan(collect, &seen));
    ASSERT_EQ(5u, seen.size());
    const std::vector<std::pair<int, int>> expected = {{-1, ZEV_WHY_FOREIGN},
                                                       {3, ZEV_WHY_NONE},
                                                       {-1, ZEV_WHY_BUSY},
                                                       {-1, ZEV_WHY_SILENT},
                                                       {-1, ZEV_WHY_NOT_A_NUMBER}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], std::make_pair(seen[i].unit, seen[i].reason));
        // The port text follows the device index, for example i = 2 gives "D2XX 2 (serial
        // SIM00002, location 0x13)". The location is 11 + i, printed in decimal after 0x.
        EXPECT_EQ("D2XX " + std::to_string(i) + " (serial SIM0000" + std::to_string(i) +
                      ", location 0x" + std::to_string(11 + i) + ")",
                  seen[i].port);
    }
    EXPECT_EQ(0x04036015u, seen[0].usb_id);
    EXPECT_EQ("", log(foreign)) << "a foreign device is not opened";
    for (int dev : {three, silent, garbled}) {
        // Exactly one query was written to each probed device, and the device was closed again.
        EXPECT_EQ("FFU/", writes(dev)) << "asked once";
        EXPECT_EQ(0, sim_is_open(dev)) << "and closed again";
    }
    EXPECT_EQ("", writes(held));
    EXPECT_EQ(1, sim_is_open(held)) << "the unit held open is left alone";
    // A null callback makes the scan fail with -1.
    EXPECT_EQ(-1, zuzovEraVeScan(nullptr, nullptr));
}

TEST_F(Why, ScanOfAFailedListing) {
    add_unit(1);
    sim_fail_call(SIM_LIST, 0, 1);
    std::vector<Seen> seen;
    // A failed device listing returns -1 before any callback is made.
    EXPECT_EQ(-1, zuzovEraVeScan(collect, &seen));
    EXPECT_TRUE(seen.empty());
}

} // namespace
