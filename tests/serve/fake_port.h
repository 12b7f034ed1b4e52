// A unit behind the server's Port, in memory: it counts every call, and
// every change, so that a test or fuzz target can tell whether a request
// reached a unit.
#ifndef ZEV_TESTS_SERVE_FAKE_PORT_H
#define ZEV_TESTS_SERVE_FAKE_PORT_H

#include "serve_units.h"

#include <atomic>
#include <thread>

class FakePort : public zev_tool::Port {
  public:
    bool read(uint32_t, uint32_t& word) override {
        ++reads;
        word = input;
        return answering;
    }
    bool readback(uint32_t, uint32_t& word) override {
        ++reads;
        word = output;
        // Another thread may run between a read-back and the write after
        // it, as with a real unit, unless the server keeps them together.
        std::this_thread::yield();
        return answering;
    }
    bool write(uint32_t, uint32_t word) override {
        ++changes;
        output = word;
        return answering;
    }
    bool dir(uint32_t, uint32_t word) override {
        ++changes;
        direction = word;
        return answering;
    }
    bool bit(uint32_t, uint32_t bit, bool on) override {
        ++changes;
        output = on ? output | (1u << bit) : output & ~(1u << bit);
        return answering && bit < 16;
    }

    std::atomic<uint32_t> input{0x1A2B};
    std::atomic<uint32_t> output{0};
    std::atomic<uint32_t> direction{0};
    std::atomic<bool> answering{true};
    std::atomic<int> reads{0};
    std::atomic<int> changes{0};
};

#endif
