// A fixture of the tests and the benchmarks: one run of sim_pty serving
// simulated units on pseudo-terminals, in a fake sysfs and /dev tree of
// this process's own (private_path.h) that this process's build of the tty
// transport then reads (fake_tty_root.h). SIM_PTY comes from the build.
//
// The tree goes when the object goes, and also when the process dies
// without that: sim_pty ends, removing it, when its control pipe closes or
// the thread that started it ends (PR_SET_PDEATHSIG); should both die at
// once, the next test removes the tree of the dead process.
#ifndef ZEV_TESTS_PTY_UNITS_H
#define ZEV_TESTS_PTY_UNITS_H

#include "fake_tty_root.h"
#include "private_path.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One run of sim_pty with the given devices (written as sim_pty takes
// them), ready when constructed; it ends when the object goes. The server
// can be stopped (SIGSTOP) and resumed, which makes every unit it serves
// silent for that time. One at a time in a process: each sets the tree the
// transport reads.
class PtyUnits {
  public:
    explicit PtyUnits(const std::vector<std::string>& devices)
        : root_(zev_test::private_path("tty")) {
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(from_child, O_CLOEXEC) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            return;
        }
        std::fflush(stdout); // nothing buffered is written twice
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) {
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
                close(fd);
            }
            return;
        }
        if (pid_ == 0) {
            // Ends with this thread of the test, also when it is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(126);
            }
            if (!as_stdio(to_child[0], STDIN_FILENO) || !as_stdio(from_child[1], STDOUT_FILENO)) {
                _exit(127);
            }
            std::vector<std::string> args = {SIM_PTY, "--root", root_.string()};
            args.insert(args.end(), devices.begin(), devices.end());
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(SIM_PTY, argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        control_ = fdopen(to_child[1], "w");
        output_ = fdopen(from_child[0], "r");
        char line[512];
        while (output_ != nullptr && fgets(line, sizeof line, output_) != nullptr) {
            if (std::string(line) == "ready\n") {
                ready_ = true;
                break;
            }
            lines_ += line;
        }
        if (ready_) {
            zev::set_fake_tty_root(root_.c_str());
        }
    }
    ~PtyUnits() {
        zev::set_fake_tty_root(nullptr);
        resume();
        if (control_ != nullptr) {
            std::fputs("quit\n", control_);
            std::fclose(control_);
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (output_ != nullptr) {
            std::fclose(output_);
        }
        // What a server that did not end cleanly left.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PtyUnits(const PtyUnits&) = delete;
    PtyUnits& operator=(const PtyUnits&) = delete;

    bool ready() const { return ready_; }
    const std::string& lines() const { return lines_; }
    // The fake tree (its sys and dev folders) and the server's process.
    const std::filesystem::path& root() const { return root_; }
    pid_t server() const { return pid_; }
    // Closes the master of device `index` (in the order they were given)
    // and returns once the server reports it done; false if the server
    // ended instead.
    bool unplug(int index) {
        std::fprintf(control_, "unplug %d\n", index);
        std::fflush(control_);
        char line[512];
        while (fgets(line, sizeof line, output_) != nullptr) {
            if (std::string(line).compare(0, 10, "unplugged ") == 0) {
                return true;
            }
            lines_ += line;
        }
        return false;
    }
    // Sends a control line and returns the server's answer, the first line
    // that starts with `answer`; empty if the server ended instead.
    std::string control(const std::string& line, const std::string& answer) {
        std::fprintf(control_, "%s\n", line.c_str());
        std::fflush(control_);
        char text[512];
        while (fgets(text, sizeof text, output_) != nullptr) {
            if (std::string(text).compare(0, answer.size(), answer) == 0) {
                return text;
            }
            lines_ += text;
        }
        return "";
    }
    // Stops the server: commands go into the pseudo-terminals and nothing
    // answers until resume().
    bool stop() {
        stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0;
        return stopped_;
    }
    void resume() {
        if (stopped_) {
            kill(pid_, SIGCONT);
            stopped_ = false;
        }
    }

  private:
    // Puts `fd` in the place of `target` (0 or 1) for the server, open
    // across its exec.
    static bool as_stdio(int fd, int target) {
        if (fd == target) {
            return fcntl(fd, F_SETFD, 0) == 0;
        }
        return dup2(fd, target) == target;
    }

    std::filesystem::path root_;
    pid_t pid_ = -1;
    FILE* control_ = nullptr;
    FILE* output_ = nullptr;
    bool ready_ = false;
    bool stopped_ = false;
    std::string lines_;
};

#endif
