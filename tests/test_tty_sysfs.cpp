// How the tty transport finds devices in sysfs, on kernel-shaped trees that
// each test builds for itself: the order of the USB bus, the usb-serial
// (ttyUSB) and ACM (ttyACM) layouts, and more ttys than discovery lists.
#include "fake_tty_root.h"
#include "link/tty_sysfs.h"
#include "private_path.h"

#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kController[] = "sys/devices/pci0000:00/0000:00:14.0";

struct UsbIds {
    const char* vendor;
    const char* product;
    const char* text;
};
constexpr UsbIds kUnit{"0403", "6001", "ZERUVUVE"};
constexpr UsbIds kHub{"05e3", "0608", "USB2.0 Hub"};
constexpr UsbIds kAcmDevice{"1209", "0001", "ACM test device"};

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text << "\n";
}

void link_to(const fs::path& target, const fs::path& at) {
    fs::create_symlink(target.lexically_relative(at.parent_path()), at);
}

// A sysfs and /dev tree of this test's own, shaped as the kernel makes them,
// which the transport reads for as long as the test runs.
class TtySysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = zev_test::private_path("sysfs");
        fs::create_directories(root_ / "sys/class/tty");
        fs::create_directories(root_ / "dev");
        zev::set_fake_tty_root(root_.c_str());
    }
    void TearDown() override {
        for (zev_ulong unit = 0; unit < ZEV_UNIT_COUNT; ++unit) {
            zuzovEraVeClose(unit);
        }
        zev::set_fake_tty_root(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A tty on interface `intf` ("1-2.3:1.0") of a USB device with `ids`;
    // the hubs on its way from the root hub carry `hub` (ordinary hubs
    // unless a test says otherwise). A ttyUSB name gets the usb-serial
    // layout (interface/ttyUSBn/tty/ttyUSBn), a ttyACM name the ACM one
    // (interface/tty/ttyACMn). The device node is an empty file unless
    // `node` names a device to link it to.
    void add_tty(const std::string& name, const std::string& intf, const UsbIds& ids,
                 const UsbIds& hub = kHub, const std::string& node = "") {
        const std::string device = intf.substr(0, intf.find(':'));
        const std::string bus = device.substr(0, device.find('-'));
        fs::path dir = root_ / kController / ("usb" + bus);
        if (!fs::exists(dir)) {
            fs::create_directories(dir);
            write_ids(dir, UsbIds{"1d6b", "0002", "xHCI Host Controller"});
        }
        // 1-2, 1-2.3: every prefix of the device's name up to a dot is a
        // hub on its way.
        for (size_t dot = device.find('.'); dot != std::string::npos;
             dot = device.find('.', dot + 1)) {
            dir /= device.substr(0, dot);
            if (!fs::exists(dir)) {
                fs::create_directories(dir);
                write_ids(dir, hub);
            }
        }
        dir /= device;
        fs::create_directories(dir);
        write_ids(dir, ids);
        const fs::path interface = dir / intf;
        fs::create_directories(interface);
        const bool usb_serial = name.compare(0, 6, "ttyUSB") == 0;
        const fs::path parent = usb_serial ? interface / name : interface;
        const fs::path tty = parent / "tty" / name;
        fs::create_directories(tty);
        link_to(parent, tty / "device");
        link_to(tty, root_ / "sys/class/tty" / name);
        if (node.empty()) {
            write_file(root_ / "dev" / name, "");
        } else {
            fs::create_symlink(node, root_ / "dev" / name);
        }
    }

    static void write_ids(const fs::path& dir, const UsbIds& ids) {
        write_file(dir / "idVendor", ids.vendor);
        write_file(dir / "idProduct", ids.product);
        write_file(dir / "product", ids.text);
    }

    // What discovery sees: each listed device's description, in order.
    static std::vector<zev::DeviceInfo> listing() {
        uint32_t count = 0;
        std::vector<zev::DeviceInfo> seen;
        if (!zev::tty_list(&count)) {
            ADD_FAILURE() << "listing failed";
            return seen;
        }
        for (uint32_t i = 0; i < count; ++i) {
            zev::DeviceInfo info{};
            EXPECT_TRUE(zev::tty_describe(i, &info)) << i;
            seen.push_back(info);
        }
        return seen;
    }

    fs::path root_;
};

// Devices come in the order of their place on the bus, its numbers compared
// as numbers: 1-2 before 1-10, a hub's port before the devices behind it,
// bus 2 before bus 10, whatever the names and the order of the folder.
TEST_F(TtySysfs, ListedInNumericBusOrder) {
    const char* const in_bus_order[] = {
        "1-2:1.0",  "1-2:1.2", "1-2.3:1.0", "1-2.3.1:1.0", "1-2.10:1.0",
        "1-10:1.0", "2-1:1.0", "2-9.9:1.0", "10-1:1.0",
    };
    const size_t n = std::size(in_bus_order);
    // Names against bus order, and made in yet another order.
    const auto name_of = [&](size_t i) {
        return (i % 2 == 0 ? "ttyUSB" : "ttyACM") + std::to_string(n - i);
    };
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (k * 5 + 3) % n;
        add_tty(name_of(i), in_bus_order[i], UsbIds{"0403", "6015", "USB <-> Serial"});
    }
    const std::vector<zev::DeviceInfo> seen = listing();
    ASSERT_EQ(n, seen.size());
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ((root_ / "dev" / name_of(i)).string(), seen[i].port) << in_bus_order[i];
    }
}

// Every device is described by its own USB device, the interface's parent,
// whichever driver made its tty: the usb-serial port folder sits between
// the interface and a ttyUSB, a ttyACM hangs from the interface itself.
// Hubs on the way, one of them carrying a unit's IDs, never stand in for
// the device. The port is the device node discovery opens.
TEST_F(TtySysfs, EachDescribedByItsOwnUsbDevice) {
    const UsbIds unit_like_hub = kUnit;
    add_tty("ttyACM0", "1-3:1.0", kUnit);
    add_tty("ttyACM1", "1-1.2:1.0", kAcmDevice, unit_like_hub);
    add_tty("ttyUSB0", "1-4.1:1.0", kUnit);
    add_tty("ttyUSB1", "1-5.2:1.0", UsbIds{"0403", "6015", "USB <-> Serial"}, unit_like_hub);
    struct Expected {
        const char* name;
        uint32_t usb_id;
        const char* description;
    };
    const Expected expected[] = {
        {"ttyACM1", 0x12090001u, "ACM test device"},
        {"ttyACM0", 0x04036001u, "ZERUVUVE"},
        {"ttyUSB0", 0x04036001u, "ZERUVUVE"},
        {"ttyUSB1", 0x04036015u, "USB <-> Serial"},
    };
    const std::vector<zev::DeviceInfo> seen = listing();
    ASSERT_EQ(std::size(expected), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].usb_id, seen[i].usb_id);
        EXPECT_STREQ(expected[i].description, seen[i].description);
        const std::string node = (root_ / "dev" / expected[i].name).string();
        EXPECT_EQ(node, seen[i].port);
        char path[256];
        ASSERT_TRUE(zev::tty_device_path(static_cast<uint32_t>(i), path, sizeof path));
        EXPECT_EQ(node, path);
    }
    char path[256];
    EXPECT_FALSE(zev::tty_device_path(4, path, sizeof path));
    EXPECT_FALSE(zev::tty_device_path(0, path, 8)) << "does not fit";
    zev::DeviceInfo info{};
    EXPECT_FALSE(zev::tty_describe(4, &info));
}

// Links of a shape no driver makes, and ttys that are no USB serial ports,
// are not listed; a device that goes after the listing is described as
// nothing.
TEST_F(TtySysfs, OnlyUsbSerialAndAcmShapesAreListed) {
    add_tty("ttyUSB0", "1-1:1.0", kUnit);
    add_tty("ttyUSB1", "1-2:1.0", kUnit);
    // A ttyUSB hung from its interface as an ACM tty is.
    const fs::path intf = root_ / kController / "usb1/1-3/1-3:1.0";
    fs::create_directories(intf / "tty/ttyUSB7");
    write_ids(intf.parent_path(), kUnit);
    link_to(intf / "tty/ttyUSB7", root_ / "sys/class/tty/ttyUSB7");
    // A platform serial port and a console.
    fs::create_directories(root_ / "sys/devices/platform/serial8250/tty/ttyS0");
    link_to(root_ / "sys/devices/platform/serial8250/tty/ttyS0", root_ / "sys/class/tty/ttyS0");
    fs::create_directories(root_ / "sys/devices/virtual/tty/tty0");
    link_to(root_ / "sys/devices/virtual/tty/tty0", root_ / "sys/class/tty/tty0");

    uint32_t count = 0;
    ASSERT_TRUE(zev::tty_list(&count));
    ASSERT_EQ(2u, count);
    fs::remove_all(root_ / kController / "usb1/1-2");
    zev::DeviceInfo info{};
    ASSERT_TRUE(zev::tty_describe(1, &info));
    EXPECT_EQ(0u, info.usb_id);
    EXPECT_STREQ("", info.description);
    ASSERT_TRUE(zev::tty_describe(0, &info));
    EXPECT_EQ(0x04036001u, info.usb_id);
}

// More ttys than discovery lists: the first ZEV_MAX_LISTED_DEVICES in bus
// order are listed, whatever their names and the folder's order, so a unit
// at the first place of the bus is found among 1100 ttys.
TEST_F(TtySysfs, ListsTheFirstDevicesInBusOrderOfMany) {
    constexpr uint32_t kTtys = ZEV_MAX_LISTED_DEVICES + 76;
    // Tty i sits at 1-a.b or 2-a.b, a = 1..22 and b = 1..25 behind hub a:
    // bus order is the order of i; its name counts down.
    std::vector<std::string> places;
    for (uint32_t i = 0; i < kTtys; ++i) {
        const uint32_t bus = 1 + i / 550;
        const uint32_t j = i % 550;
        places.push_back(std::to_string(bus) + "-" + std::to_string(1 + j / 25) + "." +
                         std::to_string(1 + j % 25) + ":1.0");
    }
    std::vector<uint32_t> made(kTtys - 1);
    for (uint32_t i = 0; i < kTtys - 1; ++i) {
        made[i] = i + 1;
    }
    std::shuffle(made.begin(), made.end(), std::mt19937(20261213));
    made.push_back(0); // the unit at the first place, made last
    for (uint32_t i : made) {
        const UsbIds ids = i == 0 ? kUnit : UsbIds{"0403", "6015", places[i].c_str()};
        add_tty("ttyUSB" + std::to_string(kTtys - 1 - i), places[i], ids);
    }
    const std::vector<zev::DeviceInfo> seen = listing();
    ASSERT_EQ(ZEV_MAX_LISTED_DEVICES, seen.size());
    EXPECT_EQ(0x04036001u, seen[0].usb_id);
    EXPECT_STREQ("ZERUVUVE", seen[0].description);
    EXPECT_EQ((root_ / "dev" / ("ttyUSB" + std::to_string(kTtys - 1))).string(), seen[0].port);
    size_t out_of_place = 0;
    for (uint32_t i = 1; i < ZEV_MAX_LISTED_DEVICES; ++i) {
        out_of_place += places[i] != seen[i].description;
    }
    EXPECT_EQ(0u, out_of_place);
}

// A pseudo-terminal standing in for a device node: the test holds the
// master, answers the unit-number query when it plays a unit, and keeps
// every byte it was sent.
class PtyDevice {
  public:
    explicit PtyDevice(int unit) : unit_(unit) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        slave_ = ptsname(master_);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // A descriptor of the slave's own keeps the master from a hang-up
        // while no client has it open.
        keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyDevice() {
        close(keep_);
        close(master_);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& slave() const { return slave_; }
    const std::string& received() const { return received_; }
    // Reads what came (if anything) and answers a whole query.
    void serve() {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        char buffer[64];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        received_.append(buffer, static_cast<size_t>(n));
        pending_.append(buffer, static_cast<size_t>(n));
        if (pending_.size() >= 4 && pending_.compare(pending_.size() - 4, 4, "FFU/") == 0) {
            pending_.clear();
            if (unit_ >= 0) {
                char reply[4];
                const char* hex = "0123456789ABCDEF";
                reply[0] = hex[(unit_ >> 4) & 15];
                reply[1] = hex[unit_ & 15];
                reply[2] = '/';
                (void)!write(master_, reply, 3);
            }
        }
    }

  private:
    int unit_;
    int master_ = -1;
    int keep_ = -1;
    std::string slave_;
    std::string received_;
    std::string pending_;
};

// End to end: a unit on ttyACM is found and answers, and an ACM device of
// another maker behind a hub that carries a unit's IDs is never sent the
// query.
TEST_F(TtySysfs, UnitOnAcmIsFoundAndForeignAcmIsNotProbed) {
    PtyDevice foreign(-1);
    PtyDevice acm_unit(3);
    PtyDevice usb_unit(4);
    ASSERT_FALSE(foreign.slave().empty());
    ASSERT_FALSE(acm_unit.slave().empty());
    ASSERT_FALSE(usb_unit.slave().empty());
    add_tty("ttyACM1", "1-1.2:1.0", kAcmDevice, kUnit, foreign.slave());
    add_tty("ttyACM0", "1-3:1.0", kUnit, kHub, acm_unit.slave());
    add_tty("ttyUSB0", "1-4:1.0", kUnit, kHub, usb_unit.slave());

    std::atomic<bool> done{false};
    std::thread responder([&] {
        while (!done) {
            foreign.serve();
            acm_unit.serve();
            usb_unit.serve();
            usleep(200);
        }
    });
    const int found_acm = zuzovEraVeOpen(3);
    const int found_usb = zuzovEraVeOpen(4);
    done = true;
    responder.join();
    EXPECT_EQ(1, found_acm);
    EXPECT_EQ(1, found_usb);
    EXPECT_EQ("", foreign.received());
    EXPECT_EQ("FFU/", acm_unit.received());
    // Unit 3 is open when unit 4 is looked for, so its device is busy then.
    EXPECT_EQ("FFU/", usb_unit.received());
}

} // namespace
