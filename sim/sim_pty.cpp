// sim_pty: simulated units served on pseudo-terminals, behind a fake sysfs
// and /dev tree shaped like the kernel's, for testing the libraries' tty
// transport without hardware.
//
//   sim_pty --root DIR DEVICE...
//
// Each DEVICE argument is one device in bus order: a ZEV_SIM_UNITS entry
// (N[:in=HHHH][:out=HHHH][:dir=HHHH][:silent|:cut=K|:garble|:delay=MS] or
// foreign), optionally with ":busy" (the server holds an exclusive flock()
// on the device, as another program using it would), or "acm" for a CDC ACM
// device (ttyACMn) that never answers. The units answer through the same
// unit model as the simulated driver (unit_model.h). sim/README.md
// describes the tree, the output and the control lines.
#include "control_lines.h"
#include "sim_config.h"
#include "sim_os.h"
#include "unit_model.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The host controller every fake device hangs from, as on a PC's xHCI.
constexpr char kControllerPath[] = "sys/devices/pci0000:00/0000:00:14.0/usb1";
constexpr char kUnitVendor[] = "0403";
constexpr char kUnitProduct[] = "6001";
constexpr char kForeignProduct[] = "6015";
constexpr char kUnitString[] = "ZERUVUVE";
constexpr char kForeignString[] = "USB <-> Serial";
// The ACM device: the open-source test vendor and product ID.
constexpr char kAcmVendor[] = "1209";
constexpr char kAcmProduct[] = "0001";
constexpr char kAcmString[] = "ACM test device";
// The major device numbers of ttyUSBn and ttyACMn.
constexpr int kUsbSerialMajor = 188;
constexpr int kAcmMajor = 166;
// A unit drops a command that grows past this without its '/'.
constexpr size_t kCommandMax = 256;

enum class Kind { unit, foreign, acm };

struct Reply {
    uint64_t due_us;
    std::string bytes;
};

struct Device {
    Kind kind = Kind::unit;
    sim::UnitEntry entry{};
    sim::Unit unit{};
    bool busy = false;
    std::string name; // ttyUSB1, ttyACM0
    int minor = 0;    // n of ttyUSBn / ttyACMn
    std::string port; // 1-1: its place on the bus
    int master = -1;  // -1 once unplugged
    int slave = -1;   // the server's own descriptor of the slave
    std::string slave_path;
    std::string command;       // bytes since the last '/'
    std::deque<Reply> replies; // answers not yet due
    std::string out;           // due bytes the master has not taken yet
    uint32_t split_at = 0;     // "pieces": replies longer than this come in two
    uint32_t split_ms = 0;     // ... the rest this long after the first part
};

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

class Tree;
void destroy_tree();

// Reports a failure, takes away the tree made so far and exits.
void die(const std::string& message) {
    std::fprintf(stderr, "sim_pty: %s\n", message.c_str());
    destroy_tree();
    std::exit(1);
}

void usage() {
    std::fprintf(stderr, "usage: sim_pty --root DIR DEVICE...\n"
                         "  DEVICE: N[:in=HHHH][:out=HHHH][:dir=HHHH][:silent|:cut=K|:garble|"
                         ":delay=MS][:busy], foreign[:busy] or acm\n");
    std::exit(2);
}

// Reads one DEVICE argument: "acm", or a ZEV_SIM_UNITS entry with an optional "busy"
// among its settings (taken out before the entry goes to the simulator's
// parser).
bool parse_device(const std::string& text, Device* d) {
    if (text == "acm") {
        d->kind = Kind::acm;
        return true;
    }
    std::string rest;
    size_t begin = 0;
    int busy = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(begin, end - begin);
        if (begin > 0 && part == "busy") {
            ++busy;
        } else {
            rest += (rest.empty() ? "" : ":") + part;
        }
        begin = end + 1;
    }
    if (busy > 1 || rest.find(',') != std::string::npos) {
        return false;
    }
    sim::UnitsConfig config{};
    const sim::UnitsResult r =
        sim::parse_units(rest.data(), static_cast<uint32_t>(rest.size()), &config);
    if (r.error != sim::UnitsError::none || config.count != 1) {
        return false;
    }
    d->entry = config.entries[0];
    d->kind = d->entry.foreign ? Kind::foreign : Kind::unit;
    d->busy = busy == 1;
    d->unit = sim::Unit{d->entry.unit, d->entry.direction, d->entry.output, d->entry.input};
    return true;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        die("cannot write " + path.string());
    }
}

// A relative symlink at `at` to `target` (both under the root), as sysfs
// makes them.
void link_to(const fs::path& target, const fs::path& at) {
    fs::create_symlink(target.lexically_relative(at.parent_path()), at);
}

class Tree {
  public:
    explicit Tree(fs::path root) : root_(std::move(root)) {}

    // Makes DIR (when missing), DIR/dev and DIR/sys with the buses, the
    // classes, the host controller and two ttys that are no USB devices.
    void create() {
        std::error_code ec;
        made_root_ = fs::create_directories(root_, ec);
        if (ec) {
            die("cannot create " + root_.string() + ": " + ec.message());
        }
        for (const char* top : {"dev", "sys"}) {
            if (fs::exists(fs::symlink_status(root_ / top))) {
                die((root_ / top).string() + " exists already");
            }
        }
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "sys/class/tty");
        fs::create_directories(root_ / "sys/bus/usb");
        fs::create_directories(root_ / "sys/bus/usb-serial");
        made_ = true;

        // The root hub the devices hang from.
        const fs::path hub = root_ / kControllerPath;
        fs::create_directories(hub);
        write_file(hub / "idVendor", "1d6b\n");
        write_file(hub / "idProduct", "0002\n");
        write_file(hub / "product", "xHCI Host Controller\n");
        write_file(hub / "busnum", "1\n");
        write_file(hub / "devpath", "0\n");
        link_to(root_ / "sys/bus/usb", hub / "subsystem");

        // A built-in serial port (a platform device, no USB ancestor) and
        // a virtual console (no device at all), as every PC lists them.
        const fs::path serial = root_ / "sys/devices/platform/serial8250";
        tty_dir(serial / "tty/ttyS0", "4:64", serial);
        const fs::path console = root_ / "sys/devices/virtual/tty/tty0";
        tty_dir(console, "4:0", fs::path());
    }

    // The USB device directory 1-<port> and its interface 1-<port>:1.0.
    fs::path usb_device(const Device& d, const char* vendor, const char* product, const char* text,
                        size_t index) {
        const fs::path dev = root_ / kControllerPath / d.port;
        const fs::path intf = dev / (d.port + ":1.0");
        fs::create_directories(intf);
        write_file(dev / "idVendor", std::string(vendor) + "\n");
        write_file(dev / "idProduct", std::string(product) + "\n");
        write_file(dev / "product", std::string(text) + "\n");
        write_file(dev / "busnum", "1\n");
        write_file(dev / "devpath", d.port.substr(2) + "\n");
        write_file(dev / "devnum", std::to_string(index + 2) + "\n");
        link_to(root_ / "sys/bus/usb", dev / "subsystem");
        write_file(intf / "bInterfaceNumber", "00\n");
        link_to(root_ / "sys/bus/usb", intf / "subsystem");
        return intf;
    }

    // A USB serial adapter: 1-P/1-P:1.0/ttyUSBn/tty/ttyUSBn, whose device
    // link leads to the usb-serial port directory ttyUSBn.
    void add_usb_serial(const Device& d, size_t index) {
        const bool unit = d.kind == Kind::unit;
        const fs::path intf = usb_device(d, kUnitVendor, unit ? kUnitProduct : kForeignProduct,
                                         unit ? kUnitString : kForeignString, index);
        const fs::path port = intf / d.name;
        fs::create_directories(port);
        write_file(port / "port_number", "0\n");
        link_to(root_ / "sys/bus/usb-serial", port / "subsystem");
        tty_dir(port / "tty" / d.name,
                std::to_string(kUsbSerialMajor) + ":" + std::to_string(d.minor), port);
        device_node(d);
    }

    // A CDC ACM device: 1-P/1-P:1.0/tty/ttyACMn, whose device link leads to
    // the USB interface itself.
    void add_acm(const Device& d, size_t index) {
        const fs::path intf = usb_device(d, kAcmVendor, kAcmProduct, kAcmString, index);
        tty_dir(intf / "tty" / d.name, std::to_string(kAcmMajor) + ":" + std::to_string(d.minor),
                intf);
        device_node(d);
    }

    // What unplugging takes away: the device node, the class entry and the
    // USB device's directory.
    void remove(const Device& d) {
        std::error_code ec;
        fs::remove(root_ / "dev" / d.name, ec);
        fs::remove(root_ / "sys/class/tty" / d.name, ec);
        fs::remove_all(root_ / kControllerPath / d.port, ec);
    }

    void destroy() {
        if (!made_) {
            return;
        }
        std::error_code ec;
        fs::remove_all(root_ / "dev", ec);
        fs::remove_all(root_ / "sys", ec);
        if (made_root_) {
            fs::remove(root_, ec);
        }
        made_ = false;
    }

  private:
    // The class device directory `dir` (holding `dev`, MAJOR:MINOR), its
    // entry in sys/class/tty and, when there is one, its device link.
    void tty_dir(const fs::path& dir, const std::string& numbers, const fs::path& device) {
        fs::create_directories(dir);
        write_file(dir / "dev", numbers + "\n");
        link_to(root_ / "sys/class/tty", dir / "subsystem");
        if (!device.empty()) {
            link_to(device, dir / "device");
        }
        link_to(dir, root_ / "sys/class/tty" / dir.filename());
    }

    void device_node(const Device& d) { fs::create_symlink(d.slave_path, root_ / "dev" / d.name); }

    fs::path root_;
    bool made_root_ = false;
    bool made_ = false;
};

Tree* g_tree = nullptr;

void destroy_tree() {
    if (g_tree != nullptr) {
        g_tree->destroy();
    }
}

// Opens the pseudo-terminal pair of a device: the master non-blocking and
// raw (which sets the slave's line discipline: no echo, no line editing,
// no character translation), and a slave descriptor of the server's own,
// which keeps the master from seeing a hang-up while no client has the
// slave open, and which a busy device locks.
void open_pty(Device& d) {
    d.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.master < 0 || grantpt(d.master) != 0 || unlockpt(d.master) != 0) {
        die(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    const char* name = ptsname(d.master);
    if (name == nullptr) {
        die(std::string("ptsname: ") + std::strerror(errno));
    }
    d.slave_path = name;
    termios t{};
    if (tcgetattr(d.master, &t) != 0) {
        die(std::string("tcgetattr: ") + std::strerror(errno));
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(d.master, TCSANOW, &t) != 0) {
        die(std::string("tcsetattr: ") + std::strerror(errno));
    }
    const int flags = fcntl(d.master, F_GETFL);
    fcntl(d.master, F_SETFL, flags | O_NONBLOCK);
    d.slave = open(d.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.slave < 0) {
        die("cannot open " + d.slave_path + ": " + std::strerror(errno));
    }
    if (d.busy && flock(d.slave, LOCK_EX) != 0) {
        die("cannot lock " + d.slave_path + ": " + std::strerror(errno));
    }
}

void unplug(Device& d, Tree& tree) {
    tree.remove(d);
    close(d.master);
    close(d.slave);
    d.master = -1;
    d.slave = -1;
    d.replies.clear();
    d.out.clear();
    d.command.clear();
}

// One whole command (ending in '/') read from the master.
void on_command(Device& d, uint64_t at_us) {
    if (d.kind != Kind::unit || d.entry.silent) {
        return;
    }
    char reply[sim::kUnitReplyMax];
    uint32_t len = 0;
    if (!sim::unit_answer(d.unit, d.command.data(), static_cast<uint32_t>(d.command.size()), reply,
                          &len)) {
        return;
    }
    sim::spoil_reply(reply, &len, d.entry.cut, d.entry.garble);
    const uint64_t due = at_us + uint64_t{d.entry.delay_ms} * 1000u;
    if (d.split_at > 0 && len > d.split_at) {
        d.replies.push_back(Reply{due, std::string(reply, d.split_at)});
        d.replies.push_back(Reply{due + uint64_t{d.split_ms} * 1000u,
                                  std::string(reply + d.split_at, len - d.split_at)});
    } else if (len > 0) {
        d.replies.push_back(Reply{due, std::string(reply, len)});
    }
}

// Takes what the client wrote; bytes up to and including each '/' form one
// command, answered only once that '/' has arrived.
void read_master(Device& d) {
    char buffer[256];
    for (;;) {
        const ssize_t n = read(d.master, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        const uint64_t at = sim::os_now_us();
        for (ssize_t i = 0; i < n; ++i) {
            d.command += buffer[i];
            if (buffer[i] == '/') {
                on_command(d, at);
                d.command.clear();
            } else if (d.command.size() > kCommandMax) {
                d.command.clear();
            }
        }
    }
}

// Moves the replies that are due to the master's output and writes what
// the slave's input queue takes.
void flush_master(Device& d, uint64_t now) {
    while (!d.replies.empty() && d.replies.front().due_us <= now) {
        d.out += d.replies.front().bytes;
        d.replies.pop_front();
    }
    while (!d.out.empty()) {
        const ssize_t n = write(d.master, d.out.data(), d.out.size());
        if (n <= 0) {
            return;
        }
        d.out.erase(0, static_cast<size_t>(n));
    }
}

// The device a control line names: its name as printed (ttyUSB1) or its
// index in bus order, the order of the DEVICE arguments (0 is the first).
Device* find_device(std::vector<Device>& devices, const std::string& which) {
    for (Device& d : devices) {
        if (d.name == which) {
            return &d;
        }
    }
    if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos &&
        which.size() < 6) {
        const size_t i = std::stoul(which);
        if (i < devices.size()) {
            return &devices[i];
        }
    }
    return nullptr;
}

// Handles one control line; false on "quit".
bool control(const std::string& line, std::vector<Device>& devices, Tree& tree) {
    if (line == "quit") {
        return false;
    }
    if (line.compare(0, 7, "unplug ") == 0) {
        Device* d = find_device(devices, line.substr(7));
        if (d == nullptr) {
            std::fprintf(stderr, "sim_pty: no device \"%s\"\n", line.substr(7).c_str());
        } else {
            if (d->master >= 0) {
                unplug(*d, tree);
            }
            std::printf("unplugged %s\n", d->name.c_str());
            std::fflush(stdout);
        }
        return true;
    }
    // "flood X N": the device sends N bytes '5' unasked, now; what the
    // pseudo-terminal cannot hold is lost, as a USB adapter loses what
    // the host does not take. "pieces X K MS": from now on replies longer
    // than K bytes come as their first K bytes and, MS later, the rest
    // (K 0: whole again).
    char which[64];
    unsigned long a = 0;
    unsigned long b = 0;
    if (std::sscanf(line.c_str(), "flood %63s %lu", which, &a) == 2 ||
        std::sscanf(line.c_str(), "pieces %63s %lu %lu", which, &a, &b) == 3) {
        Device* d = find_device(devices, which);
        if (d == nullptr || d->master < 0) {
            std::fprintf(stderr, "sim_pty: no device \"%s\"\n", which);
            return true;
        }
        if (line[0] == 'f') {
            const std::string bytes(a, '5');
            size_t taken = 0;
            while (taken < bytes.size()) {
                const ssize_t n = write(d->master, bytes.data() + taken, bytes.size() - taken);
                if (n <= 0) {
                    break;
                }
                taken += static_cast<size_t>(n);
            }
            std::printf("flooded %s %zu\n", d->name.c_str(), taken);
        } else {
            d->split_at = static_cast<uint32_t>(a);
            d->split_ms = static_cast<uint32_t>(b);
            std::printf("pieces %s\n", d->name.c_str());
        }
        std::fflush(stdout);
        return true;
    }
    if (!line.empty()) {
        std::fprintf(stderr, "sim_pty: unknown command \"%s\"\n", line.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string root;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg.compare(0, 7, "--root=") == 0) {
            root = arg.substr(7);
        } else if (arg == "--help" || arg == "-h") {
            usage();
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
        } else {
            wanted.push_back(arg);
        }
    }
    if (root.empty() || wanted.empty()) {
        usage();
    }

    std::vector<Device> devices(wanted.size());
    size_t usb_serial = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!parse_device(wanted[i], &devices[i])) {
            std::fprintf(stderr,
                         "sim_pty: bad device \"%s\" (expected %s with an optional :busy, "
                         "or acm)\n",
                         wanted[i].c_str(), sim::kUnitsGrammar);
            return 2;
        }
        devices[i].port = "1-" + std::to_string(i + 1);
        if (devices[i].kind != Kind::acm) {
            ++usb_serial;
        }
    }
    // ttyUSB numbers swapped in pairs against bus order (the first adapter
    // on the bus is ttyUSB1, the second ttyUSB0, ...; an odd last one keeps
    // its number), so that name order and bus order differ; ttyACM numbers
    // follow bus order.
    size_t k = 0;
    int acm = 0;
    for (Device& d : devices) {
        if (d.kind == Kind::acm) {
            d.minor = acm++;
            d.name = "ttyACM" + std::to_string(d.minor);
        } else {
            const size_t swapped = k ^ 1u;
            d.minor = static_cast<int>(swapped < usb_serial ? swapped : k);
            d.name = "ttyUSB" + std::to_string(d.minor);
            ++k;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The stop signals are held back except while the loop waits in
    // ppoll(), so that one arriving between the look at g_stop and the
    // wait ends the wait instead of being missed.
    sigset_t stop_signals;
    sigset_t waiting_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, &waiting_mask);
    sigdelset(&waiting_mask, SIGINT);
    sigdelset(&waiting_mask, SIGTERM);
    sigdelset(&waiting_mask, SIGHUP);

    Tree tree{fs::path(root)};
    g_tree = &tree;
    tree.create();
    for (size_t i = 0; i < devices.size(); ++i) {
        Device& d = devices[i];
        open_pty(d);
        if (d.kind == Kind::acm) {
            tree.add_acm(d, i);
        } else {
            tree.add_usb_serial(d, i);
        }
    }
    for (const Device& d : devices) {
        const std::string what = d.kind == Kind::unit      ? "unit " + std::to_string(d.unit.number)
                                 : d.kind == Kind::foreign ? std::string("foreign")
                                                           : std::string("acm");
        std::printf("%s %s %s usb %s%s\n", d.name.c_str(), what.c_str(), d.slave_path.c_str(),
                    d.port.c_str(), d.busy ? " busy" : "");
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string input;
    bool running = true;
    while (running && g_stop == 0) {
        std::vector<pollfd> fds;
        std::vector<Device*> owners;
        fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
        owners.push_back(nullptr);
        uint64_t next_due = UINT64_MAX;
        for (Device& d : devices) {
            if (d.master < 0) {
                continue;
            }
            const short events = static_cast<short>(POLLIN | (d.out.empty() ? 0 : POLLOUT));
            fds.push_back(pollfd{d.master, events, 0});
            owners.push_back(&d);
            if (!d.replies.empty() && d.replies.front().due_us < next_due) {
                next_due = d.replies.front().due_us;
            }
        }
        timespec timeout{};
        timespec* bounded = nullptr;
        if (next_due != UINT64_MAX) {
            const uint64_t now = sim::os_now_us();
            const uint64_t wait_us = next_due <= now ? 0 : next_due - now;
            timeout.tv_sec = static_cast<time_t>(wait_us / 1000000);
            timeout.tv_nsec = static_cast<long>(wait_us % 1000000) * 1000;
            bounded = &timeout;
        }
        if (ppoll(fds.data(), static_cast<nfds_t>(fds.size()), bounded, &waiting_mask) < 0) {
            if (errno == EINTR) {
                continue;
            }
            die(std::string("poll: ") + std::strerror(errno));
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                read_master(*owners[i]);
            }
        }
        const uint64_t now = sim::os_now_us();
        for (Device& d : devices) {
            if (d.master >= 0) {
                flush_master(d, now);
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            running = sim::read_control_lines(
                input, [&](const std::string& line) { return control(line, devices, tree); });
        }
    }

    for (Device& d : devices) {
        if (d.master >= 0) {
            unplug(d, tree);
        }
    }
    tree.destroy();
    return 0;
}
