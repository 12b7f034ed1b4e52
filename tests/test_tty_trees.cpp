// The fake tty trees of the tests are private to each test process: two
// processes serving units at the same time each see their own units only,
// and a test process killed at its time-out leaves no tree behind that
// outlives it or stands in the way of the next run.
#include "link/tty_sysfs.h"
#include "pty_units.h"

#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads exactly `len` bytes from `fd`; false at its end first.
bool read_all(int fd, void* out, size_t len) {
    char* p = static_cast<char*>(out);
    while (len > 0) {
        const ssize_t n = read(fd, p, len);
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// In a child process: serves unit `mine`, says whether it is ready, waits
// for the go, and exits 0 when it finds its own unit, not `theirs`, and
// nothing but its own device.
[[noreturn]] void serve_and_look(int mine, int theirs, int ready_fd, int go_fd) {
    int status = 1;
    {
        PtyUnits units({std::to_string(mine)});
        const char ready = units.ready() ? 'y' : 'n';
        char go = 0;
        if (write(ready_fd, &ready, 1) == 1 && units.ready() && read_all(go_fd, &go, 1)) {
            uint32_t count = 0;
            const bool only_mine = zev::tty_list(&count) && count == 1;
            const bool found_mine = zuzovEraVeOpen(static_cast<zev_ulong>(mine)) == 1;
            const bool not_theirs = zuzovEraVeOpen(static_cast<zev_ulong>(theirs)) == 0;
            status = (only_mine ? 0 : 2) | (found_mine ? 0 : 4) | (not_theirs ? 0 : 8);
            zuzovEraVeClose(static_cast<zev_ulong>(mine));
        }
    }
    _exit(status);
}

TEST(TtyTrees, TwoProcessesAtOnceEachSeeOnlyTheirOwnUnits) {
    const int units[2] = {3, 4};
    int ready[2];
    int go[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
    std::fflush(stdout);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(ready[0]);
            close(go[1]);
            serve_and_look(units[i], units[1 - i], ready[1], go[0]);
        }
    }
    close(ready[1]);
    close(go[0]);
    // Both serve their units before either looks.
    std::string said;
    char c = 0;
    while (said.size() < 2 && read(ready[0], &c, 1) == 1) {
        said += c;
    }
    EXPECT_EQ("yy", said);
    const char both[2] = {'g', 'g'};
    EXPECT_EQ(2, write(go[1], both, 2));
    close(go[1]);
    close(ready[0]);
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status))
            << "unit " << units[i] << ": 2 = other devices listed, 4 = own unit not found, "
            << "8 = the other's unit found";
    }
}

// Waits up to 10 s for the child `pid` to end; its exit status, or -1.
int reap(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A test process killed with SIGKILL, as a time-out does: its server ends
// and takes its tree along; when the server is killed too, the next test
// process removes the dead one's tree and starts on a tree of its own.
TEST(TtyTrees, KilledTestLeavesNothingBehind) {
    // The server outlives its test process here; as its reaper, this
    // process sees it end.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    for (const bool server_killed_too : {false, true}) {
        SCOPED_TRACE(server_killed_too ? "server killed too" : "test process killed");
        int report[2];
        ASSERT_EQ(0, pipe2(report, O_CLOEXEC));
        std::fflush(stdout);
        const pid_t test = fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            close(report[0]);
            PtyUnits units({"3"});
            const pid_t server = units.ready() ? units.server() : -1;
            const std::string root = units.root().string();
            if (write(report[1], &server, sizeof server) != sizeof server ||
                write(report[1], root.c_str(), root.size()) < 0) {
                _exit(1);
            }
            close(report[1]);
            for (;;) {
                pause();
            }
        }
        close(report[1]);
        pid_t server = -1;
        ASSERT_TRUE(read_all(report[0], &server, sizeof server));
        std::string root;
        char buffer[256];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
            root.append(buffer, static_cast<size_t>(n));
        }
        close(report[0]);
        ASSERT_GT(server, 0);
        ASSERT_TRUE(fs::exists(fs::path(root) / "sys/class/tty/ttyUSB0")) << root;

        if (server_killed_too) {
            kill(server, SIGKILL);
        }
        kill(test, SIGKILL);
        EXPECT_EQ(128 + SIGKILL, reap(test));
        const int server_status = reap(server);
        if (!server_killed_too) {
            EXPECT_EQ(0, server_status) << "the server ends by itself";
            EXPECT_FALSE(fs::exists(root)) << root;
            continue;
        }
        EXPECT_EQ(128 + SIGKILL, server_status);
        EXPECT_TRUE(fs::exists(root)) << "nothing could remove it yet";
        // The next test process.
        PtyUnits next({"3"});
        EXPECT_TRUE(next.ready()) << next.lines();
        EXPECT_NE(root, next.root().string());
        EXPECT_FALSE(fs::exists(root)) << root;
        EXPECT_EQ(1, zuzovEraVeOpen(3));
        EXPECT_EQ(1, zuzovEraVeClose(3));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
