// Control lines on standard input for the simulator's helper programs
// (sim_pty, and the virtual-machine test's vm_units): what standard input
// has is read and each whole line handed on, without its end.
#ifndef ZEV_SIM_CONTROL_LINES_H
#define ZEV_SIM_CONTROL_LINES_H

#include <string>
#include <unistd.h>

namespace sim {

// Reads once from standard input into `pending` and calls `on_line` with
// each whole line (a CR before its LF dropped). False at the end of
// standard input, or as soon as `on_line` returns false; true otherwise,
// with an unfinished line left in `pending`.
template <typename OnLine> bool read_control_lines(std::string& pending, OnLine on_line) {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!on_line(line)) {
            return false;
        }
    }
    return true;
}

} // namespace sim

#endif
