// The tty transport against simulated units on pseudo-terminals: sim_pty
// serves them and builds a fake sysfs and /dev tree of this process's own
// where this test's build of the library looks. No D2XX driver library is
// loaded in this process, so every unit here is reached as a tty.
#include "pty_units.h"

#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEV_TEST_SANITIZED 1
#endif
#endif

namespace {

#ifdef ZEV_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The pty slave that sim_pty serves as device `index` (its output lines
// name it: "ttyUSB1 unit 3 /dev/pts/5 usb 1-1").
std::string slave_of(const PtyUnits& units, size_t index) {
    std::istringstream lines(units.lines());
    std::string line;
    for (size_t i = 0; std::getline(lines, line); ++i) {
        if (i == index) {
            std::istringstream words(line);
            std::string word;
            for (int w = 0; w < 4 && words >> word; ++w) {
            }
            return word;
        }
    }
    return "";
}

// The descriptor this process holds on `path`: the library's own link.
int descriptor_on(const std::string& path) {
    for (int fd = 0; fd < 1024; ++fd) {
        char target[256];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
            return fd;
        }
    }
    return -1;
}

// Starts this test program again as a process of its own that uses the
// library as any other program would (TtyChild below), on the fake tree
// of `units`: it opens `unit`
// and reads it `reads` times. `before` goes in front of the command (a
// tracer). Returns the child's exit status: 0 all worked, 1 the unit could
// not be opened, 2 a read failed; -1 if it did not run.
int run_child(const PtyUnits& units, zev_ulong unit, int reads,
              const std::vector<std::string>& before = {}) {
    char self[512];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
        return -1;
    }
    std::vector<std::string> args = before;
    args.push_back(std::string(self, static_cast<size_t>(len)));
    args.push_back("--gtest_filter=TtyChild.DISABLED_OpenAndRead");
    args.push_back("--gtest_also_run_disabled_tests");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ZEV_TTY_CHILD_ROOT", units.root().c_str(), 1);
        setenv("ZEV_TTY_CHILD_UNIT", std::to_string(unit).c_str(), 1);
        setenv("ZEV_TTY_CHILD_READS", std::to_string(reads).c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The child's part of run_child(); skipped unless started by it.
TEST(TtyChild, DISABLED_OpenAndRead) {
    const char* unit = std::getenv("ZEV_TTY_CHILD_UNIT");
    const char* reads = std::getenv("ZEV_TTY_CHILD_READS");
    const char* root = std::getenv("ZEV_TTY_CHILD_ROOT");
    if (unit == nullptr || reads == nullptr || root == nullptr) {
        GTEST_SKIP();
    }
    zev::set_fake_tty_root(root);
    const zev_ulong u = static_cast<zev_ulong>(std::strtoul(unit, nullptr, 10));
    if (zuzovEraVeOpen(u) != 1) {
        _exit(1);
    }
    for (int i = std::atoi(reads); i > 0; --i) {
        zev_ulong v = 0;
        if (zuzovEraVeRead(u, &v) != 1) {
            _exit(2);
        }
    }
    _exit(0);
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

// The pseudo-terminal sim_pty serves device `name` (ttyUSB0) on, from the
// lines it printed ("ttyUSB0 unit 3 /dev/pts/4 usb 1-1").
std::string pts_of(const PtyUnits& units, const std::string& name) {
    const std::string& lines = units.lines();
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        if (line.compare(0, name.size() + 1, name + " ") == 0) {
            const std::size_t pts = line.find("/dev/pts/");
            return line.substr(pts, line.find(' ', pts) - pts);
        }
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return "";
}

// Why an open failed: a device held elsewhere is busy; one the user may not
// open (mode 000, opened by an unprivileged user) is not permitted; either
// is named by its path.
TEST_F(Tty, FailedOpensSayWhichDeviceAndWhy) {
    PtyUnits units({"3", "5:busy"});
    ASSERT_TRUE(units.ready()) << units.lines();
    const std::string dev = units.root().string() + "/dev/";
    EXPECT_EQ(0, zuzovEraVeOpen(5));
    zev_why why{};
    EXPECT_EQ(ZEV_WHY_BUSY, zuzovEraVeWhy(5, &why));
    EXPECT_EQ(EWOULDBLOCK, why.error);
    EXPECT_EQ(dev + "ttyUSB0", why.port) << units.lines();

    // Unit 3's device (listed first, named ttyUSB1) closed to all; the busy
    // one open to all, so that the unprivileged user finds it busy: not
    // being permitted tells more, and is reported.
    const std::string pts = pts_of(units, "ttyUSB1");
    ASSERT_FALSE(pts.empty()) << units.lines();
    ASSERT_EQ(0, chmod(pts.c_str(), 0));
    ASSERT_EQ(0, chmod(pts_of(units, "ttyUSB0").c_str(), 0666));
    int report[2];
    ASSERT_EQ(0, pipe(report));
    const pid_t child = fork();
    if (child == 0) {
        // nobody: no group, no capability to override the mode.
        zev_why seen{};
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            zuzovEraVeOpen(3);
            zuzovEraVeWhy(3, &seen);
        }
        const ssize_t n = write(report[1], &seen, sizeof seen);
        _exit(n == sizeof seen ? 0 : 1);
    }
    close(report[1]);
    zev_why seen{};
    EXPECT_EQ(static_cast<ssize_t>(sizeof seen), read(report[0], &seen, sizeof seen));
    close(report[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(0, status);
    EXPECT_EQ(ZEV_WHY_NOT_PERMITTED, seen.reason);
    EXPECT_EQ(EACCES, seen.error);
    EXPECT_EQ(dev + "ttyUSB1", seen.port);
    // Its owner still reaches it.
    EXPECT_EQ(1, zuzovEraVeOpen(3));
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
    const double before = thread_cpu_ms();
    zev_ulong v = 0;
    const double ms = wall_ms([&] { EXPECT_EQ(1, zuzovEraVeRead(2, &v)); });
    const double cpu_ms = thread_cpu_ms() - before;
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

// The line settings as the library leaves them, read from its own
// descriptor: 115200 baud both ways, 8 data bits, one stop bit, no parity,
// no flow control of either kind, modem lines ignored, receiver on, raw,
// reads that return at once; and the tty held exclusively.
TEST_F(Tty, LineSettingsAsTheLibraryLeavesThem) {
    PtyUnits units({"3"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(3));
    const int fd = descriptor_on(slave_of(units, 0));
    ASSERT_GE(fd, 0) << units.lines();
    termios tio{};
    ASSERT_EQ(0, tcgetattr(fd, &tio));
    EXPECT_EQ(B115200, cfgetispeed(&tio));
    EXPECT_EQ(B115200, cfgetospeed(&tio));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), tio.c_cflag & CSIZE);
    EXPECT_EQ(0u, tio.c_cflag & (CSTOPB | PARENB | CRTSCTS));
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), tio.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(0u, tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK |
                                 PARMRK | BRKINT));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_EQ(0, tio.c_cc[VMIN]);
    EXPECT_EQ(0, tio.c_cc[VTIME]);
    int exclusive = 0;
    ASSERT_EQ(0, ioctl(fd, TIOCGEXCL, &exclusive));
    EXPECT_EQ(1, exclusive);
}

// What makes a device busy for discovery: a unit another process holds
// through the library (its flock()) is skipped, and found once that
// process lets it go; a holder's TIOCEXCL keeps out a process without
// CAP_SYS_ADMIN (root ignores it); a plain open by another program is not
// seen, and the unit is used anyway.
TEST_F(Tty, BusyMeansAFlockOrTiocexclHolder) {
    PtyUnits units({"3"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(3));
    EXPECT_EQ(1, run_child(units, 3, 1)) << "a second process opened a unit held by this one";
    ASSERT_EQ(1, zuzovEraVeClose(3));
    EXPECT_EQ(0, run_child(units, 3, 1));

    const std::string slave = slave_of(units, 0);
    const int other = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, ioctl(other, TIOCEXCL));
    const bool root = geteuid() == 0;
    EXPECT_EQ(root ? 1 : 0, zuzovEraVeOpen(3)) << (root ? "as root" : "not as root");
    zuzovEraVeClose(3);
    ASSERT_EQ(0, ioctl(other, TIOCNXCL));
    EXPECT_EQ(1, zuzovEraVeOpen(3)) << "a plain open elsewhere is not seen";
    zuzovEraVeClose(3);
    close(other);
}

// Unplugged while a call waits for its reply: the call fails at once,
// using next to no CPU, and every later call on the unit fails at once
// too, until it is opened again.
TEST_F(Tty, HangUpDuringAWaitFailsTheCallAtOnce) {
    PtyUnits units({"6:in=1A2B:delay=400"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(6));
    // The hang-up as the kernel shows it: a thread of the test waits in
    // poll() on the library's own descriptor (which takes nothing from it)
    // and notes when it wakes.
    const int fd = descriptor_on(slave_of(units, 0));
    ASSERT_GE(fd, 0);
    std::chrono::steady_clock::time_point hung_up;
    std::thread watch([&] {
        pollfd p{fd, 0, 0};
        EXPECT_EQ(1, poll(&p, 1, 5000));
        hung_up = std::chrono::steady_clock::now();
    });
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(units.unplug(0));
    });
    zev_ulong v = 7;
    const double cpu_before = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, zuzovEraVeRead(6, &v));
    const auto end = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms() - cpu_before;
    unplug.join();
    watch.join();
    const double call_ms = std::chrono::duration<double, std::milli>(end - start).count();
    const double after_ms = std::chrono::duration<double, std::milli>(end - hung_up).count();
    std::printf("tty: a read hung up %.1f ms into its wait ended %.3f ms after the hang-up, "
                "using %.3f ms of CPU\n",
                call_ms - after_ms, after_ms, cpu);
    EXPECT_EQ(7u, v);
    EXPECT_LE(cpu, 5.0);
    // A call that did not notice the hang-up would end at the wait limit,
    // about 350 ms after it. The bound leaves room for a busy machine; the
    // figure printed is the real one.
    EXPECT_LT(after_ms, 100.0);

    for (int i = 0; i < 3; ++i) {
        const double later_cpu = thread_cpu_ms();
        const double ms = wall_ms([&] { EXPECT_EQ(0, zuzovEraVeRead(6, &v)); });
        EXPECT_LT(ms, 100.0);
        EXPECT_LE(thread_cpu_ms() - later_cpu, 5.0);
        EXPECT_EQ(0, zuzovEraVeBit(6, 1, 1));
    }
    EXPECT_EQ(1, zuzovEraVeClose(6));
    EXPECT_EQ(0, zuzovEraVeOpen(6)); // the device is gone from the tree
}

// A backlog that the unit sent while the link was idle is discarded
// before the next command, however much of it the kernel holds (the line
// discipline's 4 KB and the tty buffer behind it): the read returns the
// unit's own word, never a stale one.
TEST_F(Tty, StaleBacklogIsDiscardedWhateverItsSize) {
    PtyUnits units({"1:in=1A2B"});
    ASSERT_TRUE(units.ready()) << units.lines();
    ASSERT_EQ(1, zuzovEraVeOpen(1));
    for (const unsigned long size : {64ul * 1024, 1024ul * 1024}) {
        unsigned long most = 0;
        for (int i = 0; i < 10; ++i) {
            const std::string answer = units.control("flood 0 " + std::to_string(size), "flooded");
            ASSERT_FALSE(answer.empty()) << units.lines();
            most =
                std::max(most, std::strtoul(answer.substr(answer.rfind(' ')).c_str(), nullptr, 10));
            zev_ulong v = 0;
            EXPECT_EQ(1, zuzovEraVeRead(1, &v)) << size << " #" << i;
            EXPECT_EQ(0x1A2Bu, v) << size << " #" << i;
        }
        std::printf("tty: backlog of %lu bytes sent, up to %lu held by the kernel\n", size, most);
        EXPECT_GT(most, 4096u) << "the backlog did not reach past the line discipline";
    }
}

// System calls per exchange, counted by strace in a process of its own
// that opens unit 1 and reads it: the difference between 200 reads and
// none, so that start-up and discovery drop out. A reply that arrives
// whole costs 4 (a look at the queue, the write, poll, read); one that
// arrives in two pieces one more poll and read.
TEST_F(Tty, SystemCallsPerExchange) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's run-time makes system calls of its own";
    }
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed (tools/install-deps.sh installs it)";
    }
    PtyUnits units({"1:in=1A2B"});
    ASSERT_TRUE(units.ready()) << units.lines();
    const std::string out = "/tmp/zev-tty-syscalls-" + std::to_string(getpid());
    const auto total = [&](int reads) {
        EXPECT_EQ(0, run_child(units, 1, reads, {"strace", "-c", "-o", out}));
        std::ifstream in(out);
        std::string line;
        long calls = -1;
        while (std::getline(in, line)) {
            if (line.find(" total") != std::string::npos) {
                std::istringstream words(line);
                std::string percent;
                std::string seconds;
                std::string per_call;
                words >> percent >> seconds >> per_call >> calls;
            }
        }
        std::remove(out.c_str());
        return calls;
    };
    const int reads = 200;
    const double whole = static_cast<double>(total(reads) - total(0)) / reads;
    ASSERT_FALSE(units.control("pieces 0 2 10", "pieces").empty()) << units.lines();
    const double pieces = static_cast<double>(total(reads) - total(0)) / reads;
    std::printf("tty: system calls per exchange: %.2f with the reply whole, %.2f in two pieces\n",
                whole, pieces);
    EXPECT_LE(whole, 4.0);
    EXPECT_LE(pieces, 6.0);
    EXPECT_GT(pieces, whole) << "the replies did not come in pieces";
}

} // namespace
