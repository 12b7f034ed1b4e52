// A scripted stand-in for the tty transport, on the simulator's virtual
// clock: a link whose bytes arrive at set times, that can hang up, and
// whose block() sleeps (advances virtual time) until the next arrival or
// its time-out. The core tests run the exchange's tty waits on it exactly
// as the D2XX ones run on the simulated driver. Every primitive call is
// logged, and every call made after the link reported itself gone counts
// as a misuse.
#ifndef ZEV_TESTS_SCRIPTED_TTY_H
#define ZEV_TESTS_SCRIPTED_TTY_H

#include <link/transport.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScriptedTty {
    // Bytes that arrive (or a hang-up) at a virtual time, in milliseconds.
    struct Arrival {
        uint64_t at_ms;
        std::string bytes;
        bool hang_up;
    };

    // Schedules bytes `after_ms` from now.
    void arrive(uint32_t after_ms, const std::string& bytes);
    // Schedules a hang-up `after_ms` from now.
    void hang_up(uint32_t after_ms);
    // Schedules a wake-up with nothing to read `after_ms` from now: block()
    // reports the link readable and a read then finds nothing.
    void wake(uint32_t after_ms);
    // Called for every write with the bytes written, typically to schedule
    // the reply.
    std::function<void(ScriptedTty&, const std::string&)> on_write;

    // What the exchange did, in order, joined by blanks: "queued", "write",
    // "block N" (N: the time-out asked for), "read" and "got N" (the bytes
    // it took), "discard"; "gone" after a call that found the link gone.
    std::string calls() const;
    std::string written;
    // Calls made after the link reported itself gone; a test that starts
    // another exchange on a gone link clears reported_gone first.
    uint32_t misuses = 0;
    bool reported_gone = false;
    std::string queue; // arrived, not yet read or discarded
    bool gone = false;
    bool woken = false; // a wake-up came and no block() has reported it yet

    // The link as the exchange sees it.
    zev::Link link() { return zev::Link{&kTransport, this}; }
    static const zev::Transport kTransport;

    // Used by the primitives.
    void deliver();
    bool enter(const std::string& call);
    std::vector<std::string> log;
    std::vector<Arrival> arrivals; // in time order
};

#endif
