// A fixture of the tests and the benchmarks: one run of sim_pty serving
// simulated units on pseudo-terminals in the fake tree (FAKE_TTY_ROOT) that
// their build of the tty transport reads. SIM_PTY and FAKE_TTY_ROOT come
// from the build.
#ifndef ZEV_TESTS_PTY_UNITS_H
#define ZEV_TESTS_PTY_UNITS_H

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One run of sim_pty with the given devices (written as sim_pty takes
// them), ready when constructed; it ends when the object goes. The server
// can be stopped (SIGSTOP) and resumed, which makes every unit it serves
// silent for that time.
class PtyUnits {
  public:
    explicit PtyUnits(const std::vector<std::string>& devices) {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0) {
            return;
        }
        if (pipe(from_child) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            return;
        }
        std::fflush(stdout); // nothing buffered is written twice
        pid_ = fork();
        if (pid_ < 0) {
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
                close(fd);
            }
            return;
        }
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
    }
    PtyUnits(const PtyUnits&) = delete;
    PtyUnits& operator=(const PtyUnits&) = delete;

    bool ready() const { return ready_; }
    const std::string& lines() const { return lines_; }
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
    pid_t pid_ = -1;
    FILE* control_ = nullptr;
    FILE* output_ = nullptr;
    bool ready_ = false;
    bool stopped_ = false;
    std::string lines_;
};

#endif
