#include "virtual_platform.h"

#include <link/platform.h>
#include <sim.h>

#include <atomic>

namespace {

std::atomic<uint64_t> g_yields{0};
std::atomic<uint64_t> g_clock_reads{0};

} // namespace

uint64_t test_yields() {
    return g_yields.load();
}

uint64_t test_clock_reads() {
    return g_clock_reads.load();
}

namespace zev {

// A yield is counted and returns at once. Waiting costs no real time here,
// and a real sched_yield() on a busy machine hands the processor to every
// other runnable program in turn, a few ms each, hundreds of times per
// simulated wait. Threads of a test that wait for one another (the lock
// tests) spin instead, and the scheduler shares the processor between them.
void platform_yield() {
    g_yields.fetch_add(1, std::memory_order_relaxed);
}

uint64_t platform_now_ms() {
    g_clock_reads.fetch_add(1, std::memory_order_relaxed);
    return sim_now_ms();
}

} // namespace zev
