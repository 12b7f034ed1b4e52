#include "virtual_platform.h"

#include <link/platform.h>
#include <sim.h>

#include <atomic>
#include <sched.h>

namespace {

std::atomic<uint64_t> g_yields{0};

} // namespace

uint64_t test_yields() {
    return g_yields.load();
}

namespace zev {

void platform_yield() {
    g_yields.fetch_add(1, std::memory_order_relaxed);
    sched_yield();
}

uint64_t platform_now_ms() {
    return sim_now_ms();
}

} // namespace zev
