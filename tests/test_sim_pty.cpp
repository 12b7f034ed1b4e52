// sim_pty (sim/sim_pty.cpp) seen as the tty transport sees it: each test
// starts the server on a fresh root, reads the lines it prints, then walks
// the fake sysfs tree, talks to the units through the pseudo-terminals'
// slaves and drives the server's control lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One line of the server's device list.
struct Listed {
    std::string kind; // "unit", "foreign" or "acm"
    // Stays -1 for foreign and acm lines, since start_ready reads a number only after the kind
    // "unit".
    int unit = -1;
    // The pseudo-terminal slave the server printed; tests expect it under /dev/pts/ and as the
    // target of root/dev/NAME.
    std::string slave;
    std::string port;
    // True only when the last field reads "busy"; when the field is absent the stream extraction
    // leaves the string empty.
    bool busy = false;
};

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary directory; root_ inside it is handed to the server as --root
// but is not created here, so tests can check that the server makes and removes it.
class SimPty : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/sim_pty_XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed; a
        // failed assertion ends SetUp before dir_ is set.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
        root_ = dir_ / "root";
    }

    // Tty descriptors are closed first and the server is reaped before dir_ is removed, so the
    // tree is deleted only after the server has stopped.
    void TearDown() override {
        for (int fd : opened_) {
            close(fd);
        }
        // The end of its standard input ends the server even when the
        // signal comes just before it starts waiting.
        if (to_server_ >= 0) {
            close(to_server_);
        }
        // wait_exit sets pid_ to -1 once it has reaped the server, so no signal is sent to a pid
        // that may have been reused.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (from_server_ >= 0) {
            close(from_server_);
        }
        fs::remove_all(dir_);
    }

    // Starts the server with these DEVICE arguments; the standard error goes to a file.
    void start(const std::vector<std::string>& wanted) {
        int in[2];
        int out[2];
        // O_CLOEXEC drops every pipe end at exec except those dup2 copies onto 0, 1 and 2, since
        // dup2 clears the flag on the new descriptor.
        ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
        ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
        std::vector<std::string> args{SIM_PTY, "--root", root_.string()};
        args.insert(args.end(), wanted.begin(), wanted.end());
        const std::string err = (dir_ / "stderr").string();
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        // The child only redirects and execs; if execv fails, _exit(127) keeps it from running the
        // rest of the test or gtest's exit handlers, and wait_exit then reports 127.
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // Truncated at each start, so a test that starts the server several times reads only
            // the latest run's messages.
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The parent closes the child's ends so that end of file on from_server_ follows the
        // server's exit and closing to_server_ gives the server end of input.
        close(in[0]);
        close(out[1]);
        to_server_ = in[1];
        from_server_ = out[0];
    }

    // The next line the server prints ("" after 5 s or at its end).
    std::string line() {
        // The 5 s limit covers the whole call, not each read; bytes after the first newline stay
        // in pending_ for the next call.
        const auto until = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            const size_t eol = pending_.find('\n');
            if (eol != std::string::npos) {
                std::string l = pending_.substr(0, eol);
                pending_.erase(0, eol + 1);
                return l;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{from_server_, POLLIN, 0};
            // Timeout, poll error, end of file and read error all return "", which cannot be told
            // apart from an empty line printed by the server; under 1 ms left counts as none.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char buffer[256];
            const ssize_t n = read(from_server_, buffer, sizeof buffer);
            if (n <= 0) {
                return "";
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Starts the server and reads its device list up to "ready".
    void start_ready(const std::vector<std::string>& wanted) {
        start(wanted);
        // Each line before "ready" is parsed as NAME KIND [UNIT] SLAVE usb PORT [busy]; for
        // example "ttyUSB3 unit 5 S usb 1-3 busy" gives unit 5, port 1-3, busy true.
        for (;;) {
            const std::string l = line();
            ASSERT_FALSE(l.empty()) << "no ready line; stderr: " << slurp(dir_ / "stderr");
            if (l == "ready") {
                return;
            }
            std::istringstream fields(l);
            std::string name;
            std::string kind;
            Listed d;
            fields >> name >> kind;
            d.kind = kind;
            if (kind == "unit") {
                fields >> d.unit;
            }
            std::string usb;
            std::string busy;
            fields >> d.slave >> usb >> d.port >> busy;
            ASSERT_EQ("usb", usb) << l;
            d.busy = busy == "busy";
            // Keyed by tty name, so a repeated name keeps only its last line.
            listed_[name] = d;
        }
    }

    void send(const std::string& text) {
        // A short write fails the assertion: the whole text must go in one write.
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(to_server_, text.data(), text.size()));
    }

    // The server's exit status, after its standard input has closed or it
    // was told to quit; -1 when it has not ended within 5 s.
    int wait_exit() {
        // 500 tries 10 ms apart give the 5 s limit; a server killed by a signal reports 128 plus
        // its number, for example 143 for SIGTERM.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    // Opens a device as the transport would: through DIR/dev/NAME.
    int open_tty(const std::string& name) {
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal; every descriptor
        // opened here is closed in TearDown.
        const int fd = open((root_ / "dev" / name).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            opened_.push_back(fd);
        }
        return fd;
    }

    // Whatever the device sends within `ms` milliseconds, up to `want`
    // bytes (reading stops early once `want` have come).
    static std::string receive(int fd, size_t want, int ms) {
        std::string got;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // The deadline covers the whole call; each read asks only for the bytes still wanted, so
        // anything beyond `want` stays queued for the next call.
        while (got.size() < want) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            const ssize_t n = read(fd, buffer, want - got.size());
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    static void put(int fd, const std::string& text) {
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    }

    fs::path dir_;
    fs::path root_;
    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
    // Bytes read from the server past its last complete line.
    std::string pending_;
    std::map<std::string, Listed> listed_;
    std::vector<int> opened_;
};

// The first directory at or above `dir` that holds idVendor, as the
// transport finds the USB device of a tty; empty when there is none below
// `root`.
fs::path usb_device_of(fs::path dir, const fs::path& root) {
    // Stops once the path is no longer longer than root, so root and anything above it are never
    // examined; the comparison is by string length, so dir and root must be in the same form,
    // which is why callers pass canonical paths.
    for (; dir.string().size() > root.string().size(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor")) {
            return dir;
        }
    }
    return fs::path();
}

// Ports follow the argument order, 1-1 to 1-5, but USB names do not: the foreign device is ttyUSB0
// and units 3, 7 and 5 get ttyUSB1, ttyUSB2 and ttyUSB3, while the acm device takes no USB number.
TEST_F(SimPty, ListsDevicesWithBusPortsAndSwappedNames) {
    start_ready({"3:in=1A2B", "foreign", "5:busy", "acm", "7"});
    struct Case {
        const char* name;
        const char* kind;
        int unit;
        const char* port;
        bool busy;
    };
    const Case cases[] = {
        {"ttyUSB1", "unit", 3, "1-1", false}, {"ttyUSB0", "foreign", -1, "1-2", false},
        {"ttyUSB3", "unit", 5, "1-3", true},  {"ttyACM0", "acm", -1, "1-4", false},
        {"ttyUSB2", "unit", 7, "1-5", false},
    };
    // Checking the count first makes sure the server listed no device beyond these five.
    ASSERT_EQ(std::size(cases), listed_.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1u, listed_.count(c.name));
        const Listed& d = listed_[c.name];
        EXPECT_EQ(c.kind, d.kind);
        EXPECT_EQ(c.unit, d.unit);
        EXPECT_EQ(c.port, d.port);
        EXPECT_EQ(c.busy, d.busy);
        // rfind from position 0 returns 0 only when the slave path starts with /dev/pts/.
        EXPECT_EQ(0u, d.slave.rfind("/dev/pts/", 0)) << d.slave;
    }
}

TEST_F(SimPty, TreeHasTheKernelsShape) {
    start_ready({"3", "foreign", "acm"});
    struct Case {
        const char* name;
        const char* port;
        const char* vendor;
        const char* product_id;
        const char* product;
        bool usb_serial; // device link to a usb-serial port, else to the interface
    };
    const Case cases[] = {
        {"ttyUSB1", "1-1", "0403\n", "6001\n", "ZERUVUVE\n", true},
        {"ttyUSB0", "1-2", "0403\n", "6015\n", "USB <-> Serial\n", true},
        {"ttyACM0", "1-3", "1209\n", "0001\n", "ACM test device\n", false},
    };
    // Canonical so that symlinks in TMPDIR itself are resolved the same way as in
    // fs::canonical(entry), keeping usb_device_of's length comparison valid.
    const fs::path real_root = fs::canonical(root_);
    const fs::path usb1 = real_root / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path entry = root_ / "sys/class/tty" / c.name;
        ASSERT_TRUE(fs::is_symlink(entry));
        const std::string port_dir = std::string(c.port) + ":1.0";
        // A usb-serial tty sits two levels below the interface (NAME/tty/NAME) and its device link
        // points at interface/NAME; an acm tty sits at tty/NAME and its device is the interface
        // itself.
        const std::string below =
            c.usb_serial ? std::string(c.name) + "/tty/" + c.name : std::string("tty/") + c.name;
        EXPECT_EQ("../../devices/pci0000:00/0000:00:14.0/usb1/" + std::string(c.port) + "/" +
                      port_dir + "/" + below,
                  fs::read_symlink(entry).string());
        const fs::path tty = fs::canonical(entry);
        EXPECT_TRUE(fs::is_directory(tty));
        EXPECT_FALSE(fs::is_symlink(usb1 / c.port)) << "a real directory";

        const fs::path device = fs::canonical(tty / "device");
        const fs::path intf = usb1 / c.port / port_dir;
        EXPECT_EQ(c.usb_serial ? intf / c.name : intf, device);
        EXPECT_EQ(intf, c.usb_serial ? device.parent_path() : device);

        const fs::path usb = usb_device_of(device, real_root);
        EXPECT_EQ(usb1 / c.port, usb);
        EXPECT_EQ(c.vendor, slurp(usb / "idVendor"));
        EXPECT_EQ(c.product_id, slurp(usb / "idProduct"));
        EXPECT_EQ(c.product, slurp(usb / "product"));
        EXPECT_EQ("1\n", slurp(usb / "busnum"));
        // devpath is the port without its leading "1-", so port "1-2" gives "2\n".
        EXPECT_EQ(std::string(c.port).substr(2) + "\n", slurp(usb / "devpath"));

        EXPECT_EQ(listed_[c.name].slave, fs::read_symlink(root_ / "dev" / c.name).string());
        EXPECT_EQ(fs::canonical(listed_[c.name].slave), fs::canonical(root_ / "dev" / c.name));
    }
    // The ttys that are no USB devices lead to no idVendor.
    for (const char* name : {"ttyS0", "tty0"}) {
        SCOPED_TRACE(name);
        // fs::canonical throws if the entry is missing, so this also requires ttyS0 and tty0 to
        // exist in the class tree.
        const fs::path tty = fs::canonical(root_ / "sys/class/tty" / name);
        EXPECT_TRUE(usb_device_of(tty, real_root).empty());
        EXPECT_FALSE(fs::exists(root_ / "dev" / name));
    }
}

// The cases share one descriptor and run in order, so the output word carries over: 00FF, then
// OH12 sets the high byte to give 12FF, then OL34 the low byte to give 1234, which the last case
// reads again after the two pipelined commands.
TEST_F(SimPty, UnitAnswersCommandsLikeTheDriverSimulator) {
    start_ready({"3:in=1A2B"});
    const int fd = open_tty("ttyUSB0");
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct Case {
        const char* command;
        const char* reply; // "" for none
    };
    const Case cases[] = {
        {"03U/", "03/"},
        {"FFU/", "03/"},
        {"04U/", ""},
        {"03I/", "1A2B/"},
        {"03O/", "0000/"},
        {"03O00FF/", "A"},
        {"03O/", "00FF/"},
        {"03OH12/", "A"},
        {"03O/", "12FF/"},
        {"03OL34/", "A"},
        {"03O/", "1234/"},
        {"03D0F0F/", "A"},
        {"03DH/", ""},
        {"03o/", ""},
        {"04O/", ""},
        {"03X/", ""},
        {"03U/03I/", "03/1A2B/"},
        {"03O/", "1234/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        put(fd, c.command);
        const size_t want = std::strlen(c.reply);
        // A case with no reply asks for one byte over 150 ms and expects none, so a late reply
        // would show up in the next case instead.
        EXPECT_EQ(c.reply, receive(fd, want > 0 ? want : 1, want > 0 ? 2000 : 150));
    }
}

TEST_F(SimPty, RepliesOnlyOnceTheWholeCommandHasArrived) {
    start_ready({"3"});
    const int fd = open_tty("ttyUSB0");
    ASSERT_GE(fd, 0);
    // The command is sent in three pieces; no byte may come back until the closing slash arrives.
    put(fd, "03O00");
    EXPECT_EQ("", receive(fd, 1, 200));
    put(fd, "FF");
    EXPECT_EQ("", receive(fd, 1, 200));
    put(fd, "/");
    EXPECT_EQ("A", receive(fd, 1, 2000));
    put(fd, "03O/");
    EXPECT_EQ("00FF/", receive(fd, 5, 2000));
}

TEST_F(SimPty, SettingsOfEachDeviceShapeItsReplies) {
    // Expected replies: silent answers nothing even to FFU/; cut=3 keeps "000" of "0000/" but a
    // three-byte reply such as "02/" comes whole; garble gives "ZZZ" for "03/"; the foreign and
    // acm devices never answer.
    start_ready({"1:silent", "2:cut=3", "3:garble", "4:out=00FF:dir=0F0F", "foreign", "acm"});
    struct Case {
        const char* name;
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        {"ttyUSB1", "01U/", ""},    {"ttyUSB1", "FFU/", ""},    {"ttyUSB0", "02I/", "000"},
        {"ttyUSB0", "02U/", "02/"}, {"ttyUSB3", "03U/", "ZZZ"}, {"ttyUSB2", "04O/", "00FF/"},
        {"ttyUSB4", "FFU/", ""},    {"ttyACM0", "FFU/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.command);
        const int fd = open_tty(c.name);
        ASSERT_GE(fd, 0);
        put(fd, c.command);
        const size_t want = std::strlen(c.reply);
        // Wait past the reply's end too: a cut reply must not go on.
        EXPECT_EQ(c.reply, receive(fd, want + 1, 300));
    }
}

TEST_F(SimPty, DelayHoldsTheReplyBack) {
    start_ready({"3:delay=300"});
    const int fd = open_tty("ttyUSB0");
    ASSERT_GE(fd, 0);
    // Timed from before the write, so only a lower bound on the delay is checked.
    const auto t0 = Clock::now();
    put(fd, "03U/");
    EXPECT_EQ("03/", receive(fd, 3, 3000));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(took, 300);
}

TEST_F(SimPty, BusyDeviceRefusesAnExclusiveLock) {
    start_ready({"3", "5:busy"});
    struct Case {
        const char* name;
        bool busy;
    };
    for (const Case c : {Case{"ttyUSB1", false}, Case{"ttyUSB0", true}}) {
        SCOPED_TRACE(c.name);
        const int fd = open_tty(c.name);
        ASSERT_GE(fd, 0);
        // errno is saved at once because the gtest macros that follow may change it; the busy
        // device is unit 5, named ttyUSB0.
        const int r = flock(fd, LOCK_EX | LOCK_NB);
        const int e = errno;
        if (c.busy) {
            EXPECT_EQ(-1, r);
            EXPECT_EQ(EWOULDBLOCK, e);
        } else {
            EXPECT_EQ(0, r) << std::strerror(e);
        }
    }
    // A busy unit still answers whoever writes to it.
    const int fd = open_tty("ttyUSB0");
    put(fd, "05U/");
    EXPECT_EQ("05/", receive(fd, 3, 2000));
}

TEST_F(SimPty, UnplugHangsUpTheSlaveAndRemovesTheDevice) {
    start_ready({"3", "4"});
    const int gone = open_tty("ttyUSB1");
    const int stays = open_tty("ttyUSB0");
    ASSERT_GE(gone, 0);
    ASSERT_GE(stays, 0);
    // The server confirms each unplug with a line, which is read before the slave and tree are
    // checked.
    send("unplug ttyUSB1\n");
    EXPECT_EQ("unplugged ttyUSB1", line());

    pollfd p{gone, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 2000));
    EXPECT_NE(0, p.revents & POLLHUP);
    char c;
    const ssize_t n = read(gone, &c, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << std::strerror(errno);
    // symlink_status counts a dangling link as existing, so these checks need the link itself
    // gone, not just its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dev/ttyUSB1")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "sys/class/tty/ttyUSB1")));
    EXPECT_FALSE(fs::exists(root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1"));

    // The other device goes on; a device is named also by its bus index.
    put(stays, "04U/");
    EXPECT_EQ("04/", receive(stays, 3, 2000));
    // Bus index 1 is the second device given, unit 4, which is ttyUSB0.
    send("unplug 1\n");
    EXPECT_EQ("unplugged ttyUSB0", line());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dev/ttyUSB0")));
}

TEST_F(SimPty, QuitOrEndOfInputRemovesTheTree) {
    // Two rounds in one fixture: a quit line, then closing standard input; both must exit 0 and
    // remove root_, which the next round then creates afresh.
    for (const char* end : {"quit\n", ""}) {
        SCOPED_TRACE(*end != '\0' ? "quit" : "end of input");
        start_ready({"3", "acm"});
        ASSERT_TRUE(fs::exists(root_ / "sys/class/tty/ttyUSB0"));
        if (*end != '\0') {
            send(end);
        } else {
            close(to_server_);
            to_server_ = -1;
        }
        EXPECT_EQ(0, wait_exit());
        EXPECT_FALSE(fs::exists(root_));
        // After "quit" the pipe to the server is still open; closing it here lets the next round
        // start with clean descriptors.
        if (to_server_ >= 0) {
            close(to_server_);
            to_server_ = -1;
        }
        close(from_server_);
        from_server_ = -1;
        // Cleared so the next start_ready neither reads leftover bytes nor keeps the previous
        // round's devices.
        pending_.clear();
        listed_.clear();
    }
}

TEST_F(SimPty, RejectsBadDevicesAndAnExistingTree) {
    struct Case {
        std::vector<std::string> wanted;
        const char* message;
    };
    const Case cases[] = {
        {{"9:foo"}, "bad device \"9:foo\""}, {{"3:busy:busy"}, "bad device \"3:busy:busy\""},
        {{"busy"}, "bad device \"busy\""},   {{"3,4"}, "bad device \"3,4\""},
        {{"256"}, "bad device \"256\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        start(c.wanted);
        // Bad device arguments end the server with status 2 before any tree is made.
        EXPECT_EQ(2, wait_exit());
        EXPECT_NE(std::string::npos, slurp(dir_ / "stderr").find(c.message));
        EXPECT_FALSE(fs::exists(root_));
        close(to_server_);
        close(from_server_);
        to_server_ = from_server_ = -1;
    }
    // An existing root, even holding only an empty sys directory, makes the server exit with 1 and
    // leave that directory in place.
    fs::create_directories(root_ / "sys");
    start({"3"});
    EXPECT_EQ(1, wait_exit());
    EXPECT_NE(std::string::npos, slurp(dir_ / "stderr").find("exists already"));
    EXPECT_TRUE(fs::exists(root_ / "sys"));
}

} // namespace
