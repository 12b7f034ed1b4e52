/*
 * Implements the scripted link's primitives as a zev::Transport table whose handle is the
 * ScriptedTty itself. Each I/O primitive first calls enter(), which logs the call, moves every
 * arrival whose virtual time has come into queue, and returns Io::gone once a hang-up has been
 * delivered. block() is the only primitive that advances the simulator's clock, and only when
 * nothing is queued. Listing, describing and opening find nothing, so the exchange gets this link
 * through link().
 */
#include "scripted_tty.h"

#include <sim.h>

#include <algorithm>

namespace {

ScriptedTty& of(void* handle) {
    return *static_cast<ScriptedTty*>(handle);
}

bool no_list(uint32_t* count) {
    *count = 0;
    return true;
}
bool no_describe(uint32_t, zev::DeviceInfo*) {
    return false;
}
void* no_open(uint32_t, int*) {
    return nullptr;
}
bool configure(void*) {
    return true;
}

zev::Io write(void* handle, const char* bytes, uint32_t len) {
    ScriptedTty& t = of(handle);
    if (!t.enter("write")) {
        return zev::Io::gone;
    }
    const std::string text(bytes, len);
    t.written += text;
    if (t.on_write) {
        t.on_write(t, text);
    }
    return zev::Io::ok;
}

zev::Io queued(void* handle, uint32_t* count) {
    ScriptedTty& t = of(handle);
    if (!t.enter("queued")) {
        return zev::Io::gone;
    }
    *count = static_cast<uint32_t>(t.queue.size());
    return zev::Io::ok;
}

// Sleeps until the next arrival or `ms`, whichever comes first.
zev::Io block(void* handle, uint32_t ms, uint32_t* ready) {
    ScriptedTty& t = of(handle);
    if (!t.enter("block " + std::to_string(ms))) {
        return zev::Io::gone;
    }
    if (t.queue.empty()) {
        const uint64_t now = sim_now_ms();
        uint64_t until = now + ms;
        if (!t.arrivals.empty() && t.arrivals.front().at_ms < until) {
            until = t.arrivals.front().at_ms;
        }
        // The clock jumps to the earliest arrival if it falls before the time-out, else by the
        // full ms: with now 100, ms 50 and an arrival at 120, it moves 20 to 120 and deliver()
        // queues that arrival. enter() has already delivered anything due, so until is never
        // before now.
        sim_advance_ms(static_cast<uint32_t>(until - now));
        t.deliver();
    }
    if (t.gone) {
        t.reported_gone = true;
        t.log.push_back("gone");
        return zev::Io::gone;
    }
    *ready = t.queue.empty() && !t.woken ? 0 : zev::kAnyAmount;
    t.woken = false;
    return zev::Io::ok;
}

zev::Io read(void* handle, char* buf, uint32_t len, uint32_t* got) {
    ScriptedTty& t = of(handle);
    *got = 0;
    if (!t.enter("read")) {
        return zev::Io::gone;
    }
    const uint32_t n = std::min<uint32_t>(len, static_cast<uint32_t>(t.queue.size()));
    t.queue.copy(buf, n);
    t.queue.erase(0, n);
    *got = n;
    t.log.push_back("got " + std::to_string(n));
    return zev::Io::ok;
}

zev::Io discard(void* handle, uint32_t, bool* emptied) {
    ScriptedTty& t = of(handle);
    *emptied = false;
    if (!t.enter("discard")) {
        return zev::Io::gone;
    }
    t.queue.clear();
    return zev::Io::ok;
}

bool close(void*) {
    return true;
}

} // namespace

const zev::Transport ScriptedTty::kTransport = {
    no_list, no_describe, no_open, configure, write, queued, block, read, discard, close, true};

void ScriptedTty::arrive(uint32_t after_ms, const std::string& bytes) {
    arrivals.push_back(Arrival{sim_now_ms() + after_ms, bytes, false});
    // stable_sort keeps arrivals set for the same millisecond in the order they were added, which
    // matters because block() and deliver() look only at the front.
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at_ms < b.at_ms; });
}

void ScriptedTty::hang_up(uint32_t after_ms) {
    arrivals.push_back(Arrival{sim_now_ms() + after_ms, "", true});
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at_ms < b.at_ms; });
}

void ScriptedTty::wake(uint32_t after_ms) {
    arrive(after_ms, "");
}

void ScriptedTty::deliver() {
    const uint64_t now = sim_now_ms();
    while (!arrivals.empty() && arrivals.front().at_ms <= now) {
        if (arrivals.front().hang_up) {
            gone = true;
        } else if (!gone) {
            queue += arrivals.front().bytes;
            woken = woken || arrivals.front().bytes.empty();
        }
        arrivals.erase(arrivals.begin());
    }
}

// Logs the call; false when the link is gone. A call after the link
// reported itself gone is a misuse: the exchange must stop at once.
bool ScriptedTty::enter(const std::string& call) {
    // Counted before the call is logged: any primitive call after one has returned gone is a
    // misuse, even when more arrivals are still scheduled.
    if (reported_gone) {
        ++misuses;
    }
    log.push_back(call);
    deliver();
    if (gone) {
        reported_gone = true;
        log.push_back("gone");
        return false;
    }
    return true;
}

std::string ScriptedTty::calls() const {
    std::string all;
    for (const std::string& c : log) {
        all += (all.empty() ? "" : " ") + c;
    }
    return all;
}
