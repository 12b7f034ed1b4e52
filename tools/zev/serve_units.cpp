/*
 * Keeps one shared state per served unit, refreshed by a poller thread per unit and by the changes
 * clients ask for. Every port call on a unit runs under that unit's call lock. The states, the
 * stop flag and the version sum sit under one hub-wide state lock, whose condition variable wakes
 * the pollers on stop and the waiters on each recorded change. start() starts pollers only for the
 * units added before it, and stop() sets the flag, wakes everyone and joins them.
 */
#include "serve_units.h"

#include <algorithm>
#include <chrono>

namespace zev_tool {

UnitHub::UnitHub(Port& port, uint32_t interval_ms) : port_(port), interval_ms_(interval_ms) {}

UnitHub::~UnitHub() {
    // Joins the pollers before the Served entries they refer to are destroyed; after an explicit
    // stop() no poller is joinable, so this second call only sets the flag again.
    stop();
}

void UnitHub::add(uint32_t unit, uint32_t input, uint32_t output, bool answering) {
    auto served = std::make_unique<Served>(unit);
    served->state.unit = unit;
    served->state.input = input;
    served->state.output = output;
    served->state.answering = answering;
    served_.push_back(std::move(served));
}

void UnitHub::start() {
    for (auto& served : served_) {
        Served& s = *served;
        // The lambda holds a reference to the heap-held Served, which stays where it is while
        // served_ grows, since the vector holds unique_ptrs.
        s.poller = std::thread([this, &s] { poll(s); });
    }
}

void UnitHub::stop() {
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        // Set under the state lock, so a poller or waiter between checking its predicate and
        // waiting cannot miss the notify that follows.
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& served : served_) {
        if (served->poller.joinable()) {
            served->poller.join();
        }
    }
}

bool UnitHub::stopping() const {
    std::lock_guard<std::mutex> lock(state_lock_);
    return stop_;
}

UnitHub::Served* UnitHub::find(uint32_t unit) const {
    for (const auto& served : served_) {
        if (served->unit == unit) {
            return served.get();
        }
    }
    return nullptr;
}

std::vector<uint32_t> UnitHub::units() const {
    std::vector<uint32_t> list;
    for (const auto& served : served_) {
        list.push_back(served->unit);
    }
    return list;
}

bool UnitHub::state(uint32_t unit, UnitState& out) const {
    const Served* served = find(unit);
    if (served == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(state_lock_);
    out = served->state;
    return true;
}

std::vector<UnitState> UnitHub::states() const {
    std::lock_guard<std::mutex> lock(state_lock_);
    std::vector<UnitState> list;
    for (const auto& served : served_) {
        list.push_back(served->state);
    }
    return list;
}

void UnitHub::update(Served& served, const UnitState& now) {
    UnitState& s = served.state;
    // An unchanged state leaves both its version and versions_ alone, so a poll that reads the
    // same word wakes no waiter.
    if (s.input == now.input && s.output == now.output && s.dir == now.dir &&
        s.dir_known == now.dir_known && s.answering == now.answering) {
        return;
    }
    // The version is taken from the stored state, not from `now`, so each real change raises it
    // and versions_ by exactly one.
    const uint64_t version = s.version + 1;
    s = now;
    s.version = version;
    ++versions_;
    changed_.notify_all();
}

Change UnitHub::finish(Served& served, bool ok, const std::function<void(UnitState&)>& change) {
    std::lock_guard<std::mutex> lock(state_lock_);
    // The poller may have read a newer input word meanwhile: only what
    // this change set is taken over.
    UnitState next = served.state;
    if (ok) {
        change(next);
    }
    // A failed change marks the unit not answering even when its last poll succeeded.
    next.answering = ok;
    update(served, next);
    return ok ? Change::done : Change::not_answering;
}

void UnitHub::poll(Served& served) {
    // A unit that does not answer costs a whole wait limit per read, spent
    // spinning on the D2XX driver: it is read less often, the pause doubling
    // up to kLongestPauseMs, until it answers again.
    constexpr uint32_t kLongestPauseMs = 5000;
    uint32_t pause = interval_ms_;
    std::unique_lock<std::mutex> lock(state_lock_);
    while (!stop_) {
        // The state lock is let go across the port call, which can take a whole wait limit, so
        // clients reading states are not held up; the call lock keeps the read from falling
        // between a change's calls.
        lock.unlock();
        uint32_t input = 0;
        bool ok = false;
        {
            std::lock_guard<std::mutex> call(served.call);
            ok = port_.read(served.unit, input);
        }
        lock.lock();
        // Starts from the stored state rather than from before the call, so an output or direction
        // that a change recorded meanwhile is kept.
        UnitState now = served.state;
        now.answering = ok;
        if (ok) {
            now.input = input;
        }
        update(served, now);
        // On failure the pause doubles but stays between 1000 and 5000 ms: with a 200 ms interval
        // the pauses run 1000, 2000, 4000, 5000, 5000, and one good read goes back to 200.
        pause = ok ? interval_ms_ : std::min(std::max(pause * 2, 1000u), kLongestPauseMs);
        // A wait on the condition variable rather than a sleep, so stop() ends the pause at once.
        changed_.wait_for(lock, std::chrono::milliseconds(pause), [this] { return stop_; });
    }
}

// A change holds the unit's call lock from its first call to its last, so
// that no other change on the unit falls between them.
template <typename Calls> Change UnitHub::locked(uint32_t unit, Calls calls) {
    Served* served = find(unit);
    if (served == nullptr) {
        return Change::unknown_unit;
    }
    // Held across the port calls and finish(), which takes the state lock inside it; poll() never
    // holds both locks at once, so the two cannot deadlock.
    std::lock_guard<std::mutex> call(served->call);
    return calls(*served);
}

Change UnitHub::write(uint32_t unit, uint32_t word) {
    return locked(unit, [&](Served& served) {
        const bool ok = port_.write(unit, word);
        return finish(served, ok, [word](UnitState& s) { s.output = word; });
    });
}

Change UnitHub::set_bit(uint32_t unit, uint32_t bit, bool on) {
    return locked(unit, [&](Served& served) {
        uint32_t output = 0;
        // The library's single-bit call reads the word back itself; the
        // read back after it gives the clients the word the unit now drives.
        const bool ok = port_.bit(unit, bit, on) && port_.readback(unit, output);
        // When a call fails, finish() does not apply the lambda, so the 0 in `output` is never
        // recorded.
        return finish(served, ok, [output](UnitState& s) { s.output = output; });
    });
}

Change UnitHub::write_bits(uint32_t unit, uint32_t mask, uint32_t bits) {
    return locked(unit, [&](Served& served) {
        uint32_t output = 0;
        bool ok = port_.readback(unit, output);
        if (ok) {
            // Example: read back 0x00F0, mask 0x000F, bits 0x0005 gives 0x00F5; mask or bits above
            // bit 15 are dropped by the cut to sixteen bits.
            output = ((output & ~mask) | (bits & mask)) & 0xFFFFu;
            ok = port_.write(unit, output);
        }
        return finish(served, ok, [output](UnitState& s) { s.output = output; });
    });
}

Change UnitHub::set_dir(uint32_t unit, uint32_t word) {
    return locked(unit, [&](Served& served) {
        const bool ok = port_.dir(unit, word);
        return finish(served, ok, [word](UnitState& s) {
            s.dir = word;
            s.dir_known = true;
        });
    });
}

uint64_t UnitHub::version_sum() const {
    std::lock_guard<std::mutex> lock(state_lock_);
    return versions_;
}

uint64_t UnitHub::wait_change(uint64_t seen, uint32_t ms) const {
    std::unique_lock<std::mutex> lock(state_lock_);
    // Returns at once when versions_ already differs from `seen`, and with the unchanged sum on a
    // timeout; a caller passes the returned sum back as its next `seen`.
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this, seen] { return stop_ || versions_ != seen; });
    return versions_;
}

} // namespace zev_tool
