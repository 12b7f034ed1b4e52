// Lines of the simulated driver's trace (ZEV_SIM_TRACE): one per command
// written and one per read that returned reply bytes,
//
//     [   12.345 ms] dev 1 unit 03 > 03O00FF/
//     [   12.456 ms] dev 1 unit 03 < A
//
// the time in milliseconds since the simulator started in the process,
// right-aligned in nine characters with three decimals; the device's index
// in the bus order; the unit number in two hex digits as the commands
// address it ("--" for a device without a unit); ">" for bytes written and
// "<" for bytes read; the bytes as text, every byte outside printable ASCII
// and the backslash as \xHH. A line shows at most kTraceBytes bytes and
// then "...". Pure formatting; sim.cpp writes the lines.
#ifndef ZEV_SIM_SIM_TRACE_H
#define ZEV_SIM_SIM_TRACE_H

#include <stdint.h>

namespace sim {

constexpr uint32_t kTraceBytes = 1024;
// Room for the longest line, its newline and a NUL.
constexpr uint32_t kTraceLineMax = 64 + 4 * kTraceBytes + 8;

// Writes one line, newline included; returns its length. `unit` < 0: a
// device without a unit; `arrow` is '>' or '<'.
uint32_t format_trace_line(char* out, uint32_t cap, uint64_t elapsed_us, uint32_t dev, int unit,
                           char arrow, const char* bytes, uint32_t n);

} // namespace sim

#endif
