// zev_waits: what a caller pays while the library waits for a unit's reply,
// with replies that take the time real hardware takes.
//
//   1. Each kind of call on one unit, on the D2XX transport (the simulated
//      driver with real timing, latency timer 16, 2 and 1 ms) and on the
//      tty transport (units on pseudo-terminals with a reply delay standing
//      in for the latency timer): time per call beside the time the
//      simulator takes to deliver the reply, and the CPU time the calling
//      thread burns meanwhile.
//   2. A unit that never answers: how long a call takes to give up, against
//      ZEV_REPLY_WAIT_LIMIT_MS, and the CPU it burns doing so.
//   3. Many units at once: Read calls per second on 1, 2, 4 and 8 units,
//      one thread per unit, beside what the wire alone would allow.
//
//   zev_waits [--calls N] [--silent-calls K] [--seconds S] [--quick]
//             [--only waits|silent|many]
//
// The tty part runs sim_pty (SIM_PTY) on a fake tree of this process's
// own (tests/pty_units.h), so it runs beside the tests.
#include "../tests/machine_load.h"
#include "../tests/pty_units.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kOutput = 0x00C3;
constexpr uint32_t kInput = 0x1A2B;
constexpr double kLimitMs = ZEV_REPLY_WAIT_LIMIT_MS;
// A byte on the wire: start bit, eight data bits, stop bit at 115200 baud.
constexpr double kByteMs = 10.0 * 1000.0 / 115200.0;
// How close to the wait limit a silent unit's call should give up.
constexpr double kLimitTolerancePercent = 10.0;

struct Options {
    int calls = 50;       // measured calls per kind and latency
    int silent_calls = 3; // calls per kind on a silent unit
    double seconds = 1.0; // length of each many-units run
    std::string only;     // one part alone: waits, silent or many
};

// ---- clocks ----

double wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of the calling thread, user and system.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time the whole machine spent on anything but idling, in ms; 0 when
// it cannot be read.
double machine_busy_ms() {
    const long long ticks = machine_busy_ticks();
    return ticks < 0
               ? 0.0
               : static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- the kinds of call ----

struct Kind {
    const char* name;
    const char* wait; // how the D2XX transport waits for the reply
    int exchanges;
    int bytes; // command + reply bytes of each exchange (unit 0..255)
    bool (*call)(zev_ulong unit);
};

// Dir "00D0001/" + "A", Write "00O00C3/" + "A", Read "00I/" + "1A2B/",
// UnitID "00U/" + "00/", Bit the read-back "00O/" + "00C3/" then the write.
const Kind kKinds[] = {
    {"Dir", "spin", 1, 9, [](zev_ulong u) { return zuzovEraVeDir(u, 0x0001) == 1; }},
    {"Write", "yield", 1, 9, [](zev_ulong u) { return zuzovEraVeWrite(u, kOutput) == 1; }},
    {"Read", "spin", 1, 9,
     [](zev_ulong u) {
         zev_ulong v = 0;
         return zuzovEraVeRead(u, &v) == 1 && v == kInput;
     }},
    {"UnitID", "spin", 1, 7,
     [](zev_ulong u) {
         zev_ulong v = 0;
         return zuzovEraVeUnitID(u, &v) == 1 && v == u;
     }},
    {"Bit", "2 yield", 2, 9, [](zev_ulong u) { return zuzovEraVeBit(u, 0, 1) == 1; }},
};

const Kind& kind_named(const char* name) {
    for (const Kind& k : kKinds) {
        if (std::strcmp(k.name, name) == 0) {
            return k;
        }
    }
    std::abort();
}

// When the simulated driver delivers the reply to a call: each exchange's
// bytes on the wire plus the latency timer.
double d2xx_expected_ms(const Kind& k, int latency_ms) {
    return k.exchanges * (k.bytes * kByteMs + latency_ms);
}

// sim_pty ignores the baud rate: each reply comes its delay after the
// command.
double tty_expected_ms(const Kind& k, int delay_ms) {
    return k.exchanges * static_cast<double>(delay_ms);
}

// ---- samples ----

struct Series {
    std::vector<double> wall; // ms per call
    std::vector<double> cpu;  // ms per call
    int unexpected = 0;       // calls whose outcome was not the expected one
    double others = 0;        // the rest of the machine's busy cores meanwhile
};

// Nearest rank: the smallest sample with at least `fraction` of them at or
// below it.
double rank(std::vector<double> v, double fraction) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(fraction * static_cast<double>(v.size()) + 0.999999);
    i = i == 0 ? 0 : i - 1;
    return v[std::min(i, v.size() - 1)];
}

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) {
        s += x;
    }
    return s;
}

// `calls` calls of one kind on `unit`, each timed on the wall clock and on
// the thread's CPU clock, after `warm_up` unmeasured ones.
Series measure(const Kind& k, zev_ulong unit, int calls, int warm_up, bool expect_ok) {
    Series s;
    for (int i = 0; i < warm_up; ++i) {
        if (k.call(unit) != expect_ok) {
            ++s.unexpected;
        }
    }
    s.wall.reserve(static_cast<size_t>(calls));
    s.cpu.reserve(static_cast<size_t>(calls));
    const double busy_before = machine_busy_ms();
    const double cpu_before = cpu_ms();
    const double start = wall_ms();
    for (int i = 0; i < calls; ++i) {
        const double c0 = cpu_ms();
        const double w0 = wall_ms();
        const bool ok = k.call(unit);
        const double w1 = wall_ms();
        const double c1 = cpu_ms();
        s.wall.push_back(w1 - w0);
        s.cpu.push_back(c1 - c0);
        if (ok != expect_ok) {
            ++s.unexpected;
        }
    }
    const double span = wall_ms() - start;
    const double own = cpu_ms() - cpu_before;
    s.others = span > 0 ? std::max(0.0, (machine_busy_ms() - busy_before - own) / span) : 0.0;
    return s;
}

// ---- the simulated driver ----

// Misuses of the driver counted before each reset (sim_reset zeroes them).
uint32_t g_misuses = 0;
std::string g_misuse_log;

void reset_simulator() {
    const uint32_t n = sim_misuses();
    if (n != 0) {
        char log[512];
        sim_misuse_log(log, sizeof log);
        g_misuses += n;
        g_misuse_log += std::string("  ") + log + "\n";
    }
    sim_reset();
}

void fresh_simulator(int units) {
    reset_simulator();
    for (int unit = 0; unit < units; ++unit) {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        sim_set_words(dev, 0, kOutput, kInput);
    }
}

// Opens units 0..n-1; false (and a message) when one is not found.
bool open_units(int n) {
    for (int unit = 0; unit < n; ++unit) {
        if (zuzovEraVeOpen(static_cast<zev_ulong>(unit)) != 1) {
            std::printf("  unit %d not found\n", unit);
            return false;
        }
    }
    return true;
}

void close_units(int n) {
    for (int unit = 0; unit < n; ++unit) {
        zuzovEraVeClose(static_cast<zev_ulong>(unit));
    }
}

// ---- 1. waits per kind of call ----

const char* const kWaitsHeader = "%-7s %-7s %-8s %8s %8s %8s %8s %8s %8s %9s %5s %6s\n";
const char* const kWaitsRow =
    "%-7s %-7s %-8s %8.3f %8.3f %8.3f %8.3f %8.3f %+8.3f %9.3f %4.0f%% %6.2f\n";

void print_waits_header(const char* latency) {
    std::printf(kWaitsHeader, latency, "call", "wait", "expect", "median", "min", "p90", "max",
                "over", "cpu/call", "cpu", "others");
}

// One row; false when a call failed.
bool print_waits_row(const char* latency, const Kind& k, const char* wait, double expected,
                     const Series& s) {
    const double median = rank(s.wall, 0.5);
    const double wall = sum(s.wall);
    std::printf(kWaitsRow, latency, k.name, wait, expected, median,
                *std::min_element(s.wall.begin(), s.wall.end()), rank(s.wall, 0.9),
                *std::max_element(s.wall.begin(), s.wall.end()), median - expected,
                sum(s.cpu) / static_cast<double>(s.cpu.size()),
                wall > 0 ? 100.0 * sum(s.cpu) / wall : 0.0, s.others);
    if (s.unexpected != 0) {
        std::printf("        %d of the calls failed\n", s.unexpected);
    }
    std::fflush(stdout);
    return s.unexpected == 0;
}

constexpr int kLatencies[] = {16, 2, 1};

bool waits_d2xx(const Options& o) {
    std::printf("Waits per call, D2XX transport (simulated driver, real timing), unit 0, "
                "%d calls each; times in ms\n",
                o.calls);
    print_waits_header("latency");
    bool ok = true;
    for (int latency : kLatencies) {
        fresh_simulator(1);
        if (!open_units(1)) {
            return false;
        }
        sim_set_real_timing(1, static_cast<uint32_t>(latency));
        const std::string label = std::to_string(latency);
        for (const Kind& k : kKinds) {
            const Series s = measure(k, 0, o.calls, 2, true);
            ok = print_waits_row(label.c_str(), k, k.wait, d2xx_expected_ms(k, latency), s) && ok;
        }
        close_units(1);
    }
    return ok;
}

bool waits_tty(const Options& o) {
    std::printf("\nWaits per call, tty transport (sim_pty, reply delay in place of the latency "
                "timer), %d calls each; times in ms\n",
                o.calls);
    // No D2XX device: discovery finds the units on the tty transport.
    reset_simulator();
    std::vector<std::string> devices;
    for (int latency : kLatencies) {
        devices.push_back(std::to_string(devices.size()) +
                          ":in=1A2B:out=00C3:delay=" + std::to_string(latency));
    }
    PtyUnits server(devices);
    if (!server.ready()) {
        std::printf("  sim_pty did not start: %s\n", server.lines().c_str());
        return false;
    }
    print_waits_header("delay");
    const int n = static_cast<int>(devices.size());
    if (!open_units(n)) {
        close_units(n);
        return false;
    }
    bool ok = true;
    for (int unit = 0; unit < n; ++unit) {
        const int delay = kLatencies[unit];
        const std::string label = std::to_string(delay);
        for (const Kind& k : kKinds) {
            const Series s = measure(k, static_cast<zev_ulong>(unit), o.calls, 2, true);
            ok = print_waits_row(label.c_str(), k, "poll", tty_expected_ms(k, delay), s) && ok;
        }
    }
    close_units(n);
    return ok;
}

// ---- 2. a silent unit ----

// A Read on unit 0 that should succeed; false (and a message) when not.
bool read_succeeds(const char* when) {
    if (kind_named("Read").call(0)) {
        return true;
    }
    std::printf("          Read failed %s\n", when);
    return false;
}

constexpr const char* kSilentKinds[] = {"Read", "Write", "Bit"};

void print_silent_header() {
    std::printf("%-9s %-7s %-7s %5s %6s %9s %9s %9s %9s %9s %5s %6s  %s\n", "transport", "call",
                "wait", "calls", "failed", "exch/call", "median", "max", "deviation", "cpu/call",
                "cpu", "others", "within 10 %");
}

// One row; `writes` is the commands written per call (0: not known).
// `within` counts the calls that ended within the tolerance of the wait
// limit: a call past it is most often a thread woken late by a busy
// machine, so it and the median's deviation are shown, not judged. The
// row fails only when a call outlasts its exchange's bound,
// ZEV_EXCHANGE_LIMIT_MS (every call here ends at its first exchange), or
// gives up before the wait limit, or succeeded.
bool print_silent_row(const char* transport, const Kind& k, const char* wait, const Series& s,
                      double writes) {
    const double median = rank(s.wall, 0.5);
    const double longest = *std::max_element(s.wall.begin(), s.wall.end());
    const double deviation = (median - kLimitMs) / kLimitMs * 100.0;
    int within = 0;
    for (double ms : s.wall) {
        within += std::abs(ms - kLimitMs) / kLimitMs * 100.0 <= kLimitTolerancePercent ? 1 : 0;
    }
    const double wall = sum(s.wall);
    char exchanges[16] = "-";
    if (writes > 0) {
        std::snprintf(exchanges, sizeof exchanges, "%.3g", writes);
    }
    const int calls = static_cast<int>(s.wall.size());
    std::printf("%-9s %-7s %-7s %5d %6d %9s %9.3f %9.3f %+8.2f%% %9.3f %4.0f%% %6.2f  %d of %d\n",
                transport, k.name, wait, calls, calls - s.unexpected, exchanges, median, longest,
                deviation, sum(s.cpu) / static_cast<double>(s.cpu.size()),
                wall > 0 ? 100.0 * sum(s.cpu) / wall : 0.0, s.others, within, calls);
    if (s.unexpected != 0) {
        std::printf("          %d of the calls succeeded on a silent unit\n", s.unexpected);
    }
    std::fflush(stdout);
    const double shortest = *std::min_element(s.wall.begin(), s.wall.end());
    // The library's clock counts whole milliseconds: a wait may end up to
    // one short of the limit on a finer clock.
    return s.unexpected == 0 && shortest >= kLimitMs - 1.0 && longest <= ZEV_EXCHANGE_LIMIT_MS;
}

bool silent_d2xx(const Options& o) {
    fresh_simulator(1);
    if (!open_units(1)) {
        return false;
    }
    sim_set_real_timing(1, 1);
    bool ok = read_succeeds("before the unit fell silent");
    sim_set_silent(0, 1);
    for (const char* name : kSilentKinds) {
        const Kind& k = kind_named(name);
        SimStats before{};
        sim_stats(0, &before);
        const Series s = measure(k, 0, o.silent_calls, 0, false);
        SimStats after{};
        sim_stats(0, &after);
        const double writes =
            static_cast<double>(after.writes - before.writes) / static_cast<double>(o.silent_calls);
        ok = print_silent_row("D2XX", k, k.wait, s, writes) && ok;
    }
    // The unit answers again: the next call succeeds.
    sim_set_silent(0, 0);
    ok = read_succeeds("once the unit answered again") && ok;
    close_units(1);
    return ok;
}

// sim_pty has no control line that silences a unit it serves, and a unit
// with a delay past the wait limit is never found by discovery. So the
// unit is opened while it answers and the server is then stopped
// (SIGSTOP): the commands land in the pseudo-terminal and nobody answers.
bool silent_tty(const Options& o) {
    reset_simulator();
    PtyUnits server({"0:in=1A2B:out=00C3:delay=1"});
    if (!server.ready()) {
        std::printf("tty       sim_pty did not start: %s\n", server.lines().c_str());
        return false;
    }
    if (!open_units(1)) {
        return false;
    }
    bool ok = read_succeeds("before the unit fell silent");
    if (!server.stop()) {
        std::printf("tty       sim_pty could not be stopped\n");
        close_units(1);
        return false;
    }
    for (const char* name : kSilentKinds) {
        const Kind& k = kind_named(name);
        ok = print_silent_row("tty", k, "poll", measure(k, 0, o.silent_calls, 0, false), 0) && ok;
    }
    // Resumed, the server answers the commands it missed; those late
    // replies are in the queue before the next call, which drops them.
    server.resume();
    pause_ms(100);
    ok = read_succeeds("once the unit answered again") && ok;
    close_units(1);
    return ok;
}

// ---- 3. many units ----

struct ThreadResult {
    long calls = 0;
    long failed = 0;
    double end_ms = 0; // when its last call returned
    double cpu_ms = 0;
    std::vector<double> wall; // ms per call, the first 65536 calls
};

// Each thread reads its own unit from `start` until `stop` (wall clock).
void read_until(zev_ulong unit, double start, double stop, ThreadResult* r) {
    r->wall.reserve(1u << 16);
    // Every thread starts at the same moment.
    const timespec at{static_cast<time_t>(start / 1e3),
                      static_cast<long>(std::fmod(start, 1e3) * 1e6)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    const Kind& read = kind_named("Read");
    const double c0 = cpu_ms();
    double now = wall_ms();
    while (now < stop) {
        const bool ok = read.call(unit);
        const double after = wall_ms();
        ++r->calls;
        r->failed += ok ? 0 : 1;
        if (r->wall.size() < r->wall.capacity()) {
            r->wall.push_back(after - now);
        }
        now = after;
    }
    r->end_ms = now;
    r->cpu_ms = cpu_ms() - c0;
}

constexpr int kUnitCounts[] = {1, 2, 4, 8};
constexpr int kManyLatencies[] = {16, 1};
constexpr int kTtyManyDelay = 1;

void print_many_header() {
    std::printf("%-9s %-7s %5s %7s %6s %9s %9s %9s %9s %8s %8s %8s %6s %6s\n", "transport",
                "latency", "units", "calls", "failed", "calls/s", "unit min", "unit max", "ideal/s",
                "of ideal", "median", "max", "cores", "others");
}

// Units 0..n-1 are open: one thread per unit reads it for `seconds`; prints
// one row. `per_call_ms` is when the reply to one Read arrives at best.
// False when a call failed.
bool run_many(const char* transport, int latency, int n, double per_call_ms, double seconds) {
    std::vector<ThreadResult> results(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    const double start = wall_ms() + 20;
    const double stop = start + seconds * 1000.0;
    const double busy_before = machine_busy_ms();
    for (int unit = 0; unit < n; ++unit) {
        threads.emplace_back(read_until, static_cast<zev_ulong>(unit), start, stop,
                             &results[static_cast<size_t>(unit)]);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double busy = machine_busy_ms() - busy_before;
    long calls = 0;
    long failed = 0;
    double end = start;
    double cpu = 0;
    double unit_min = 1e300;
    double unit_max = 0;
    std::vector<double> wall;
    for (const ThreadResult& r : results) {
        calls += r.calls;
        failed += r.failed;
        end = std::max(end, r.end_ms);
        cpu += r.cpu_ms;
        const double rate =
            r.end_ms > start ? static_cast<double>(r.calls) / ((r.end_ms - start) / 1000.0) : 0.0;
        unit_min = std::min(unit_min, rate);
        unit_max = std::max(unit_max, rate);
        wall.insert(wall.end(), r.wall.begin(), r.wall.end());
    }
    if (wall.empty() || end <= start) {
        std::printf("%-9s %-7d %5d no call made\n", transport, latency, n);
        return false;
    }
    const double rate = static_cast<double>(calls) / ((end - start) / 1000.0);
    const double ideal = n * 1000.0 / per_call_ms;
    std::printf("%-9s %-7d %5d %7ld %6ld %9.1f %9.1f %9.1f %9.1f %7.0f%% %8.3f %8.3f %6.2f %6.2f\n",
                transport, latency, n, calls, failed, rate, unit_min, unit_max, ideal,
                100.0 * rate / ideal, rank(wall, 0.5), *std::max_element(wall.begin(), wall.end()),
                cpu / (end - start), std::max(0.0, (busy - cpu) / (end - start)));
    std::fflush(stdout);
    return failed == 0;
}

bool many_units(const Options& o) {
    std::printf("\nMany units: Read calls for %.2f s, one thread per unit; D2XX: simulated "
                "driver, real timing; tty: sim_pty, reply delay; times in ms\n",
                o.seconds);
    print_many_header();
    bool ok = true;
    for (int latency : kManyLatencies) {
        for (int n : kUnitCounts) {
            fresh_simulator(n);
            if (!open_units(n)) {
                close_units(n);
                return false;
            }
            sim_set_real_timing(1, static_cast<uint32_t>(latency));
            ok = run_many("D2XX", latency, n, 9 * kByteMs + latency, o.seconds) && ok;
            close_units(n);
        }
    }
    // The same on the tty transport, whose waits block.
    reset_simulator();
    const int most = kUnitCounts[sizeof kUnitCounts / sizeof kUnitCounts[0] - 1];
    std::vector<std::string> devices;
    for (int unit = 0; unit < most; ++unit) {
        devices.push_back(std::to_string(unit) + ":in=1A2B:delay=" + std::to_string(kTtyManyDelay));
    }
    PtyUnits server(devices);
    if (!server.ready()) {
        std::printf("tty       sim_pty did not start: %s\n", server.lines().c_str());
        return false;
    }
    if (!open_units(most)) {
        close_units(most);
        return false;
    }
    for (int n : kUnitCounts) {
        ok = run_many("tty", kTtyManyDelay, n, kTtyManyDelay, o.seconds) && ok;
    }
    close_units(most);
    return ok;
}

// ---- options ----

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: zev_waits [--calls N] [--silent-calls K] [--seconds S] [--quick]\n"
                 "                 [--only waits|silent|many]\n"
                 "  --calls N         measured calls per kind and latency (default 50)\n"
                 "  --silent-calls K  calls per kind on a silent unit (default 3, 0.5 s each)\n"
                 "  --seconds S       length of each many-units run (default 1)\n"
                 "  --quick           10 calls, 1 call per kind on a silent unit, 0.25 s runs\n"
                 "  --only PART       one table alone\n");
}

// 1: run, 0: --help, -1: bad arguments.
int parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        char* end = nullptr;
        if (a == "--help" || a == "-h") {
            return 0;
        }
        if (a == "--quick") {
            o->calls = 10;
            o->silent_calls = 1;
            o->seconds = 0.25;
        } else if (a == "--calls" && i + 1 < argc) {
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000000) {
                return -1;
            }
            o->calls = static_cast<int>(n);
        } else if (a == "--silent-calls" && i + 1 < argc) {
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000) {
                return -1;
            }
            o->silent_calls = static_cast<int>(n);
        } else if (a == "--only" && i + 1 < argc) {
            o->only = argv[++i];
            if (o->only != "waits" && o->only != "silent" && o->only != "many") {
                return -1;
            }
        } else if (a == "--seconds" && i + 1 < argc) {
            const double s = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(s >= 0.01 && s <= 600)) {
                return -1;
            }
            o->seconds = s;
        } else {
            return -1;
        }
    }
    return 1;
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

int main(int argc, char** argv) {
    // A server that ended early (its tree in use) must not take this
    // program with it when it is told to quit.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    const int parsed = parse(argc, argv, &o);
    if (parsed <= 0) {
        usage(parsed == 0 ? stdout : stderr);
        return parsed == 0 ? 0 : 2;
    }
    std::printf("zev_waits: %ld cores online, %d usable by this process; wait limit %u ms\n",
                sysconf(_SC_NPROCESSORS_ONLN), usable_cores(), ZEV_REPLY_WAIT_LIMIT_MS);
    std::printf("machine at the start: %s\n", machine_load().c_str());
    std::printf("expect: D2XX (command + reply bytes) x 10 / 115200 s + latency timer per "
                "exchange; tty the delay per exchange\n");
    std::printf("over = median - expect; cpu/call = the calling thread's mean CPU time per "
                "call; cpu = CPU time / wall time;\nothers = the rest of the machine's busy CPU "
                "time / wall time (cores)\n");
    bool ok = true;
    if (o.only.empty() || o.only == "waits") {
        std::printf("\n");
        ok = waits_d2xx(o) && ok;
        ok = waits_tty(o) && ok;
    }
    if (o.only.empty() || o.only == "silent") {
        std::printf("\nA silent unit: each call against the wait limit, %u ms; times in ms\n",
                    ZEV_REPLY_WAIT_LIMIT_MS);
        print_silent_header();
        ok = silent_d2xx(o) && ok;
        ok = silent_tty(o) && ok;
    }
    if (o.only.empty() || o.only == "many") {
        ok = many_units(o) && ok;
    }

    reset_simulator();
    const uint32_t misuses = g_misuses;
    std::printf("\nmachine at the end: %s\n", machine_load().c_str());
    std::printf("driver misuses: %u\n%s", misuses, g_misuse_log.c_str());
    if (!ok || misuses != 0) {
        std::printf("zev_waits: some calls did not go as expected (above)\n");
        return 1;
    }
    return 0;
}
