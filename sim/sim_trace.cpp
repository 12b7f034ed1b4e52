// Trace lines of the simulated driver. Freestanding, like the rest of it.
#include "sim_trace.h"

#include "sim_writer.h"

namespace sim {

uint32_t format_trace_line(char* out, uint32_t cap, uint64_t elapsed_us, uint32_t dev, int unit,
                           char arrow, const char* bytes, uint32_t n) {
    Writer w(out, cap);
    uint32_t micros = 0;
    // The elapsed time is split into milliseconds and their remainder; for example, 12345 us gives
    // 12 and 345, written as "[   12.345 ms]".
    const uint64_t ms = div_small(elapsed_us, 1000, &micros);
    w.put('[');
    w.put_decimal(ms, 5);
    w.put('.');
    w.put_decimal(micros, 3, '0');
    w.put(" ms] dev ");
    w.put_decimal(dev);
    w.put(" unit ");
    if (unit < 0) {
        w.put("--");
    } else {
        w.put_hex(static_cast<uint32_t>(unit), 2);
    }
    w.put(' ');
    w.put(arrow);
    w.put(' ');
    // Only the first kTraceBytes bytes are escaped onto the line, and "..." marks that the rest
    // was cut.
    w.put_escaped(bytes, n < kTraceBytes ? n : kTraceBytes);
    if (n > kTraceBytes) {
        w.put("...");
    }
    w.put('\n');
    return w.length();
}

} // namespace sim
