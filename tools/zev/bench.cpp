// bench: times each kind of call on one unit and prints the shortest,
// median and longest call and the calls per second.
#include "run.h"
#include "terminal.h"
#include "values.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace zev_tool {

namespace {

// One timed call kind: the label printed in its row and a callable that returns whether the
// library call succeeded; the lambdas capture library, unit, value and output by reference.
struct Measured {
    const char* name;
    std::function<bool()> call;
};

// Uses the same column widths as the heading printed in run_bench, so the numbers line up under
// min, median, max and calls/s.
std::string row(const char* name, double min, double median, double max, double per_second) {
    char text[128];
    std::snprintf(text, sizeof text, "  %-10s %10.3f %10.3f %10.3f %10.0f", name, min, median, max,
                  per_second);
    return text;
}

} // namespace

Outcome run_bench(const Command& command, Context& context) {
    // A unit that cannot be opened ends the bench before any call is timed.
    if (!context.session.ensure_open(command.unit)) {
        return report_not_found(command, context);
    }
    Library& library = context.library;
    const uint32_t unit = command.unit;
    // The writes send what is there already, so that no output changes.
    uint32_t output = 0;
    uint32_t value = 0;
    // The output word is read back before anything is sent, because write and bit resend it
    // unchanged; if this read fails the bench stops before any write.
    if (!library.get(Getter::readback, unit, output)) {
        report_failure(command, unit, "bench", "the output word could not be read back", context);
        return Outcome::failed;
    }
    const Measured kinds[] = {
        {"read", [&] { return library.get(Getter::read, unit, value); }},
        {"readback", [&] { return library.get(Getter::readback, unit, value); }},
        {"write", [&] { return library.set(Setter::write, unit, output); }},
        {"dir", [&] { return library.set(Setter::dir, unit, 0); }},
        {"unitid", [&] { return library.get(Getter::unitid, unit, value); }},
        {"bit", [&] { return library.bit(unit, 0, (output & 1u) != 0); }},
    };
    context.out.line(unit_text(unit) + std::to_string(command.count) +
                     " calls of each kind, times in ms");
    char heading[128];
    std::snprintf(heading, sizeof heading, "  %-10s %10s %10s %10s %10s", "call", "min", "median",
                  "max", "calls/s");
    context.out.line(heading);
    for (const Measured& kind : kinds) {
        std::vector<double> times;
        // interrupted() is checked before each call, so Ctrl-C ends the current kind early; a kind
        // that got no sample at all returns interrupted, and the later kinds are skipped.
        for (uint64_t i = 0; i < command.count && !interrupted(); ++i) {
            const double t = elapsed_ms();
            const bool ok = kind.call();
            times.push_back(elapsed_ms() - t);
            // The first failing call ends the whole bench as failed; rows already printed for
            // earlier kinds stay.
            if (!ok) {
                report_failure(command, unit, std::string("bench ") + kind.name, kLibraryFailed,
                               context);
                return Outcome::failed;
            }
        }
        if (times.empty()) {
            return Outcome::interrupted;
        }
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        // Median of the sorted times: with n = 5 it is times[2]; with n = 4 it is the mean of
        // times[1] and times[2].
        const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        double total = 0;
        for (double t : times) {
            total += t;
        }
        // Calls per second from the total in ms: 100 calls taking 250 ms in all give 100 * 1000 /
        // 250 = 400; a total of 0 prints 0 instead of dividing by zero.
        const double per_second = total > 0 ? static_cast<double>(n) * 1000.0 / total : 0;
        Result r = result_of(command);
        r.ok = true;
        r.text = row(kind.name, times.front(), median, times.back(), per_second);
        r.fields = {string_field("kind", kind.name),       number_field("count", n),
                    double_field("min_ms", times.front()), double_field("median_ms", median),
                    double_field("max_ms", times.back()),  double_field("per_second", per_second)};
        context.out.result(r);
    }
    // An interrupt that stopped the last kind after at least one sample still prints its row, then
    // reports interrupted here.
    return interrupted() ? Outcome::interrupted : Outcome::ok;
}

} // namespace zev_tool
