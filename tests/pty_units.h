// A test fixture: one run of sim_pty serving simulated units on
// pseudo-terminals in the fake tree (FAKE_TTY_ROOT) that the tests' build of
// the tty transport reads. SIM_PTY and FAKE_TTY_ROOT come from the build.
#ifndef ZEV_TESTS_PTY_UNITS_H
#define ZEV_TESTS_PTY_UNITS_H

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One run of sim_pty with the given devices (written as sim_pty takes
// them), ready when constructed; it ends when the object goes.
class PtyUnits {
  public:
    explicit PtyUnits(const std::vector<std::string>& devices) {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            std::vector<std::string> args = {SIM_PTY, "--root", FAKE_TTY_ROOT};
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
    }
    ~PtyUnits() {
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
    }
    PtyUnits(const PtyUnits&) = delete;
    PtyUnits& operator=(const PtyUnits&) = delete;

    bool ready() const { return ready_; }
    const std::string& lines() const { return lines_; }
    // Closes the master of device `index` (in the order they were given).
    void unplug(int index) {
        std::fprintf(control_, "unplug %d\n", index);
        std::fflush(control_);
        usleep(100000);
    }

  private:
    pid_t pid_ = -1;
    FILE* control_ = nullptr;
    FILE* output_ = nullptr;
    bool ready_ = false;
    std::string lines_;
};

#endif
