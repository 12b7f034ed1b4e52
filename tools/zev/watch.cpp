// watch: samples a unit's input word and output read-back until Ctrl-C (or
// --count samples). On a terminal both words are drawn as rows of sixteen
// bits and redrawn in place; otherwise a line is printed for the first
// state and for each change.
#include "run.h"
#include "terminal.h"
#include "values.h"

#include <cstdio>

namespace zev_tool {

namespace {

// Moves the cursor up over the two rows, to draw them again.
constexpr char kRowsUp[] = "\033[2A";
// Erases the rest of the line.
constexpr char kClearToEnd[] = "\033[K";

// The sixteen bits of `word`, bit 15 first.
std::string binary(uint32_t word) {
    std::string text;
    for (int bit = 15; bit >= 0; --bit) {
        text += ((word >> bit) & 1u) != 0 ? '1' : '0';
    }
    return text;
}

std::string bits_row(const char* label, uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%-8s", label);
    std::string row = text;
    for (char bit : binary(word)) {
        row += "  ";
        row += bit;
    }
    return row + "   " + hex(word, 4);
}

std::string bits_header() {
    std::string row = "bit     ";
    for (int bit = 15; bit >= 0; --bit) {
        char text[8];
        std::snprintf(text, sizeof text, " %2d", bit);
        row += text;
    }
    return row;
}

} // namespace

Outcome run_watch(const Command& command, Context& context) {
    if (!context.session.ensure_open(command.unit)) {
        return report_not_found(command, context);
    }
    const bool draw = !context.out.json() && is_terminal(stdout);
    if (draw) {
        enable_ansi();
        std::printf("unit %u, every %u ms; Ctrl-C stops\n%s\n", command.unit, command.interval_ms,
                    bits_header().c_str());
    }
    const double started = elapsed_ms();
    uint32_t last_input = 0;
    uint32_t last_output = 0;
    for (uint64_t sample = 0; !interrupted(); ++sample) {
        uint32_t input = 0;
        uint32_t output = 0;
        const bool ok = context.library.get(Getter::read, command.unit, input) &&
                        context.library.get(Getter::readback, command.unit, output);
        if (!ok) {
            report_failure(command, command.unit, "watch", "a read failed", context);
            return Outcome::failed;
        }
        if (draw) {
            std::printf("%s\r%s%s\n\r%s%s\n", sample > 0 ? kRowsUp : "",
                        bits_row("input", input).c_str(), kClearToEnd,
                        bits_row("output", output).c_str(), kClearToEnd);
            std::fflush(stdout);
        } else if (sample == 0 || input != last_input || output != last_output) {
            const double at = elapsed_ms() - started;
            Result r = result_of(command);
            r.ok = true;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", at / 1000.0);
            r.text = unit_text(command.unit) + "input " + hex(input, 4) + " " + binary(input) +
                     " output " + hex(output, 4) + " " + binary(output) + " at " + seconds + " s";
            r.fields = {number_field("input", input), number_field("output", output),
                        double_field("ms", at)};
            context.out.result(r);
        }
        last_input = input;
        last_output = output;
        if (command.count != 0 && sample + 1 >= command.count) {
            return Outcome::ok;
        }
        sleep_ms(command.interval_ms);
    }
    return Outcome::interrupted;
}

} // namespace zev_tool
