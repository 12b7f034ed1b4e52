// The simulated driver's environment variables as values: pure parsers of
// ZEV_SIM_UNITS, ZEV_SIM_TIMING and ZEV_SIM_LATENCY_MS, and the messages
// for values they reject. Nothing here reads the environment or keeps
// state; sim.cpp applies the results (sim/README.md describes the
// variables for users).
#ifndef ZEV_SIM_SIM_CONFIG_H
#define ZEV_SIM_SIM_CONFIG_H

#include "sim.h"

#include <stdint.h>

namespace sim {

// The bus when ZEV_SIM_UNITS is unset or empty.
constexpr char kDefaultUnits[] = "1:in=1A2B,2,3";
// What the units message says is expected of an entry.
constexpr char kUnitsGrammar[] =
    "N[:in=HHHH][:out=HHHH][:dir=HHHH][:silent|:cut=K|:garble|:delay=MS] or foreign";
// The latency timer when ZEV_SIM_LATENCY_MS is unset or empty, and the
// highest value accepted (the bridge's timer is one byte).
constexpr uint32_t kDefaultLatencyMs = 16;
constexpr uint32_t kMaxLatencyMs = 255;
// cut=K and delay=MS take at most this many decimal digits.
constexpr uint32_t kMaxNumberDigits = 9;

// One device of the simulated bus.
struct UnitEntry {
    bool foreign;   // an unrelated USB serial device; the rest is unused
    uint32_t unit;  // 0..255
    uint32_t input; // the words, 16 bits each
    uint32_t output;
    uint32_t direction;
    bool silent;       // never replies
    bool garble;       // every reply byte becomes 'Z'
    int32_t cut;       // replies cut to their first `cut` bytes; -1: whole
    uint32_t delay_ms; // replies arrive this long after their command
};

struct UnitsConfig {
    uint32_t count;
    UnitEntry entries[SIM_MAX_DEVICES];
};

enum class UnitsError : uint8_t {
    none,
    bad_entry, // the entry at error_start, error_length bytes long
    too_many,  // more than SIM_MAX_DEVICES entries
};

struct UnitsResult {
    UnitsError error;
    uint32_t error_start;
    uint32_t error_length;
};

// Parses a ZEV_SIM_UNITS value of `len` bytes: entries separated by commas,
// blanks around an entry ignored. On an error *out holds no device.
UnitsResult parse_units(const char* text, uint32_t len, UnitsConfig* out);

// Writes `config` back as ZEV_SIM_UNITS text, every setting that differs
// from its default spelled out in a fixed order (in, out, dir, silent, cut,
// garble, delay); returns the length. Parsing the text gives `config` again.
uint32_t format_units(const UnitsConfig& config, char* out, uint32_t cap);

// ZEV_SIM_TIMING: "real" (replies take the time the wire and the bridge
// would take) or "instant" (they arrive at once).
bool parse_timing(const char* text, uint32_t len, bool* real);

// ZEV_SIM_LATENCY_MS: decimal, 0..kMaxLatencyMs.
bool parse_latency(const char* text, uint32_t len, uint32_t* ms);

// The one-line message (ending in a newline) for a rejected ZEV_SIM_UNITS
// value, e.g.
//   simulated driver: ZEV_SIM_UNITS: bad entry "9:foo" (expected ...)
uint32_t describe_units_error(const char* text, uint32_t len, const UnitsResult& result, char* out,
                              uint32_t cap);

// The message for another rejected variable: `what` follows the variable's
// name, then the value quoted, e.g.
//   simulated driver: ZEV_SIM_TIMING: bad value "fast" (expected real or instant)
uint32_t describe_value_error(const char* variable, const char* what, const char* value,
                              uint32_t len, const char* expected, char* out, uint32_t cap);

} // namespace sim

#endif
