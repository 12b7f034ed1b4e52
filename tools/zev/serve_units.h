// The units that `zev serve` serves: one poller thread per unit reads its
// input word at a set interval and keeps the result for every client, and
// every change a client asks for runs under that unit's own lock, so that
// two clients never interleave a read-modify-write on one unit.
#ifndef ZEV_TOOL_SERVE_UNITS_H
#define ZEV_TOOL_SERVE_UNITS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zev_tool {

// The calls the server makes on a unit that is open: the loaded library in
// zev, a fake in the tests and fuzz targets. Each returns true on success.
class Port {
  public:
    virtual ~Port() = default;
    virtual bool read(uint32_t unit, uint32_t& word) = 0;
    virtual bool readback(uint32_t unit, uint32_t& word) = 0;
    virtual bool write(uint32_t unit, uint32_t word) = 0;
    virtual bool dir(uint32_t unit, uint32_t word) = 0;
    virtual bool bit(uint32_t unit, uint32_t bit, bool on) = 0;
};

// What the clients see of one unit.
struct UnitState {
    uint32_t unit = 0;
    uint32_t input = 0;
    uint32_t output = 0;
    // The direction word as last set through the server; a unit does not
    // report it, so it is unknown until then.
    uint32_t dir = 0;
    bool dir_known = false;
    // False while the unit's last call failed.
    bool answering = true;
    // Raised by every change of the fields above.
    uint64_t version = 0;
};

// Why a change was refused or failed.
enum class Change : uint8_t { done, unknown_unit, not_answering };

class UnitHub {
  public:
    UnitHub(Port& port, uint32_t interval_ms);
    ~UnitHub();
    UnitHub(const UnitHub&) = delete;
    UnitHub& operator=(const UnitHub&) = delete;

    // Serves `unit` with its first words, read when it was opened (false
    // `answering` when that failed).
    void add(uint32_t unit, uint32_t input, uint32_t output, bool answering);
    // Starts one poller per unit; stop() ends and joins them.
    void start();
    void stop();
    bool stopping() const;

    bool serves(uint32_t unit) const { return find(unit) != nullptr; }
    std::vector<uint32_t> units() const;
    // The unit's state; false when it is not served.
    bool state(uint32_t unit, UnitState& out) const;
    std::vector<UnitState> states() const;

    Change write(uint32_t unit, uint32_t word);
    Change set_bit(uint32_t unit, uint32_t bit, bool on);
    // Replaces the bits of `mask` in the output word by those of `bits`,
    // read back and written as one word.
    Change write_bits(uint32_t unit, uint32_t mask, uint32_t bits);
    Change set_dir(uint32_t unit, uint32_t word);

    // Waits until some unit's state has a version above `seen` (the sum of
    // all versions, as version_sum() gives), for at most `ms`, or until
    // stop(). Returns the sum now.
    uint64_t wait_change(uint64_t seen, uint32_t ms) const;
    uint64_t version_sum() const;

  private:
    struct Served {
        explicit Served(uint32_t number) : unit(number) {}
        // Read without a lock: it never changes.
        const uint32_t unit;
        // Held around every library call on the unit.
        std::mutex call;
        // Under `state_lock_`.
        UnitState state;
        std::thread poller;
    };

    Served* find(uint32_t unit) const;
    // `calls(served)` under the unit's call lock; unknown_unit when the unit
    // is not served.
    template <typename Calls> Change locked(uint32_t unit, Calls calls);
    void poll(Served& served);
    // Records the unit's new state (under `state_lock_`).
    void update(Served& served, const UnitState& now);
    // Records a change's outcome: `change` applied to the state when `ok`,
    // and whether the unit answered.
    Change finish(Served& served, bool ok, const std::function<void(UnitState&)>& change);

    Port& port_;
    uint32_t interval_ms_;
    std::vector<std::unique_ptr<Served>> served_;
    mutable std::mutex state_lock_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    uint64_t versions_ = 0;
};

} // namespace zev_tool

#endif
