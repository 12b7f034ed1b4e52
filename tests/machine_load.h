// How busy the machine is, for the programs whose figures depend on it: the
// benchmarks print it beside their figures, and the one test that measures
// with the real clock skips itself when the machine is busy.
#ifndef ZEV_TESTS_MACHINE_LOAD_H
#define ZEV_TESTS_MACHINE_LOAD_H

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

// The load averages and the runnable count, as /proc/loadavg has them,
// and the cores online: "load 3.10 2.05 1.20, 5/412 runnable, 2 cores".
inline std::string machine_load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen, runnable;
    std::ostringstream text;
    if (in >> one >> five >> fifteen >> runnable) {
        text << "load " << one << " " << five << " " << fifteen << ", " << runnable
             << " runnable, ";
    } else {
        text << "load unknown, ";
    }
    text << sysconf(_SC_NPROCESSORS_ONLN) << " cores";
    return text.str();
}

// CPU time the whole machine spent on anything but idling, all cores
// together, in clock ticks (the first line of /proc/stat: user, nice,
// system, irq, softirq and steal, which is time the host took away); -1
// when it cannot be read.
inline long long machine_busy_ticks() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    if (!(in >> cpu) || cpu != "cpu") {
        return -1;
    }
    long long busy = 0;
    for (int i = 0; i < 8; ++i) {
        long long field = 0;
        if (!(in >> field)) {
            return -1;
        }
        if (i != 3 && i != 4) { // idle, iowait
            busy += field;
        }
    }
    return busy;
}

// How many cores the rest of the machine keeps busy, sampled over `ms`
// while this process sleeps; a negative value when unknown.
inline double machine_busy_cores(int ms = 300) {
    const long long before = machine_busy_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const long long after = machine_busy_ticks();
    if (before < 0 || after < 0) {
        return -1;
    }
    return static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
           (ms / 1000.0);
}

#endif
