// Measures how long a writer waits behind a thread that reads the same unit
// in a tight loop, both pinned to one processor, with the real clock and
// the real library. Prints the figures and fails when the longest wait is
// beyond a generous bound: with callers served in arrival order a writer
// waits for one exchange, not for the reader to be preempted. (The order
// itself is tested exactly in test_locks.cpp.)
//
// Other programs on that processor lengthen every wait, so this measure
// holds only on an idle machine: it skips itself (exit 77) when the rest of
// the machine keeps half a core or more busy.
//
//     build/native/lock_wait [writes]
#include "machine_load.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

void pin_to_first_cpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

} // namespace

int main(int argc, char** argv) {
    const int writes = argc > 1 ? std::atoi(argv[1]) : 200;
    constexpr double kBoundMs = 250;
    constexpr double kBusyCores = 0.5;
    const double busy = machine_busy_cores();
    if (busy >= kBusyCores) {
        std::printf("skipped: the machine is busy (%.2f cores busy, %s); this measure needs an "
                    "idle machine\n",
                    busy, machine_load().c_str());
        return 77;
    }
    sim_reset();
    const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, 1);
    sim_set_words(dev, 0, 0, 0x1A2B);
    if (zuzovEraVeOpen(1) != 1) {
        std::fprintf(stderr, "lock_wait: unit 1 not found\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        pin_to_first_cpu();
        zev_ulong v = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            zuzovEraVeRead(1, &v);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<double> waits;
    std::thread writer([&] {
        pin_to_first_cpu();
        for (int i = 0; i < writes; ++i) {
            const auto start = std::chrono::steady_clock::now();
            zuzovEraVeWrite(1, static_cast<zev_ulong>(i));
            const std::chrono::duration<double, std::milli> ms =
                std::chrono::steady_clock::now() - start;
            waits.push_back(ms.count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    writer.join();
    stop = true;
    reader.join();
    zuzovEraVeClose(1);
    std::sort(waits.begin(), waits.end());
    const double longest = waits.back();
    std::printf("writer behind a polling reader on one processor: %d writes, %ld reads; "
                "write time median %.3f ms, 99th percentile %.3f ms, longest %.3f ms\n",
                writes, reads.load(), waits[waits.size() / 2], waits[waits.size() * 99 / 100],
                longest);
    std::printf("beside: %.2f cores busy before the run, %s\n", busy, machine_load().c_str());
    if (longest > kBoundMs) {
        std::printf("FAIL: the longest write took more than %.0f ms\n", kBoundMs);
        return 1;
    }
    return 0;
}
