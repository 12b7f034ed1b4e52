#include "virtual_platform.h"

#include <link/platform.h>
#include <sim.h>

#include <atomic>
#include <sched.h>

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

void platform_yield() {
    g_yields.fetch_add(1, std::memory_order_relaxed);
    sched_yield();
}

uint64_t platform_now_ms() {
    g_clock_reads.fetch_add(1, std::memory_order_relaxed);
    return sim_now_ms();
}

} // namespace zev
