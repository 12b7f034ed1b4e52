// watch: samples a unit's input word and output read-back until Ctrl-C (or
// --count samples). On a terminal both words are drawn as rows of sixteen
// bits, laid out for the terminal's width, and redrawn in place; when the
// width changes the screen is cleared and drawn afresh. Otherwise a line is
// printed for the first state and for each change.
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
// Clears the screen and puts the cursor at its top left.
constexpr char kClearScreen[] = "\033[H\033[2J";
// How often the width is looked at while waiting for the next sample.
constexpr uint32_t kResizeCheckMs = 50;

// The rows for a terminal's width: three columns a bit with their numbers
// above; one column a bit in groups of four under their hex numbers; the
// words in hex only.
enum class Layout : uint8_t { wide, compact, narrow };
constexpr int kWideColumns = 66;
constexpr int kCompactColumns = 35;
// The narrowest terminal the whole title fits on.
constexpr int kTitleColumns = 40;

Layout layout_for(int columns) {
    if (columns == 0 || columns >= kWideColumns) {
        return Layout::wide;
    }
    return columns >= kCompactColumns ? Layout::compact : Layout::narrow;
}

// The sixteen bits of `word`, bit 15 first.
std::string binary(uint32_t word) {
    std::string text;
    for (int bit = 15; bit >= 0; --bit) {
        text += ((word >> bit) & 1u) != 0 ? '1' : '0';
    }
    return text;
}

std::string bits_row(const char* label, uint32_t word, Layout layout) {
    char text[16];
    std::snprintf(text, sizeof text, layout == Layout::wide ? "%-8s" : "%-7s", label);
    std::string row = text;
    const std::string bits = binary(word);
    for (std::size_t i = 0; i < bits.size() && layout != Layout::narrow; ++i) {
        if (layout == Layout::wide) {
            row += "  ";
        } else if (i > 0 && i % 4 == 0) {
            row += ' ';
        }
        row += bits[i];
    }
    return row +
           (layout == Layout::narrow ? ""
            : layout == Layout::wide ? "   "
                                     : "  ") +
           hex(word, 4);
}

// The line above the rows, or none (narrow).
std::string bits_header(Layout layout) {
    if (layout == Layout::narrow) {
        return "";
    }
    std::string row = layout == Layout::wide ? "bit     " : "bit    ";
    for (int bit = 15; bit >= 0; --bit) {
        char text[8];
        if (layout == Layout::wide) {
            std::snprintf(text, sizeof text, " %2d", bit);
        } else {
            std::snprintf(text, sizeof text, bit % 4 == 3 && bit != 15 ? " %X" : "%X", bit);
        }
        row += text;
    }
    return row + "\n";
}

// Draws both words on the terminal: in place over the last two rows, or
// from the top of a cleared screen (`whole`, after a resize) or after what
// is on it (`first`), with the title and the bit numbers.
void draw(const Command& command, uint32_t input, uint32_t output, int columns, bool first,
          bool whole) {
    const Layout layout = layout_for(columns);
    if (first || whole) {
        std::printf("%s", whole ? kClearScreen : "");
        if (columns == 0 || columns >= kTitleColumns) {
            std::printf("unit %u, every %u ms; Ctrl-C stops\n", command.unit, command.interval_ms);
        } else {
            std::printf("unit %u; Ctrl-C stops\n", command.unit);
        }
        std::printf("%s", bits_header(layout).c_str());
    } else {
        std::printf("%s", kRowsUp);
    }
    std::printf("\r%s%s\n\r%s%s\n", bits_row("input", input, layout).c_str(), kClearToEnd,
                bits_row("output", output, layout).c_str(), kClearToEnd);
    std::fflush(stdout);
}

} // namespace

Outcome run_watch(const Command& command, Context& context) {
    if (!context.session.ensure_open(command.unit)) {
        return report_not_found(command, context);
    }
    const bool on_terminal = !context.out.json() && is_terminal(stdout);
    if (on_terminal) {
        enable_ansi();
    }
    int columns = on_terminal ? terminal_columns(stdout) : 0;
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
        if (on_terminal) {
            draw(command, input, output, columns, sample == 0, false);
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
        // Until the next sample, in steps short enough to follow a resize
        // at once: the terminal rewraps what is on it, so all is redrawn.
        const double next = elapsed_ms() + command.interval_ms;
        for (double left = command.interval_ms; left > 0 && !interrupted();
             left = next - elapsed_ms()) {
            sleep_ms(left < kResizeCheckMs ? static_cast<uint32_t>(left) + 1 : kResizeCheckMs);
            const int now = on_terminal ? terminal_columns(stdout) : 0;
            if (now != columns) {
                columns = now;
                draw(command, input, output, columns, false, true);
            }
        }
    }
    return Outcome::interrupted;
}

} // namespace zev_tool
