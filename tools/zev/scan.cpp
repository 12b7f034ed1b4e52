// scan: tries each unit number in a range, lists the units that answer
// with their input word and output read-back, and closes them again.
#include "progress.h"
#include "run.h"
#include "terminal.h"
#include "values.h"

namespace zev_tool {

namespace {

std::string range_text(const Command& command) {
    return std::to_string(command.from) + ".." + std::to_string(command.to);
}

// Reads both words of an open unit and reports them.
bool report_unit(const Command& command, uint32_t unit, Context& context) {
    Result r = result_of(command);
    r.unit = unit;
    uint32_t input = 0;
    uint32_t output = 0;
    r.ok = context.library.get(Getter::read, unit, input) &&
           context.library.get(Getter::readback, unit, output);
    if (r.ok) {
        r.text = "unit " + std::to_string(unit) + ": input " + hex(input, 4) + " (" +
                 std::to_string(input) + "), output " + hex(output, 4) + " (" +
                 std::to_string(output) + ")";
        r.fields = {number_field("input", input), number_field("output", output)};
    } else {
        r.text = "unit " + std::to_string(unit) + ": scan";
        r.error = "the unit was found but a read failed";
    }
    context.out.result(r);
    return r.ok;
}

} // namespace

Outcome run_scan(const Command& command, Context& context) {
    const bool on_terminal = is_terminal(stdout) && is_terminal(stderr);
    Progress progress(on_terminal, "scan " + range_text(command), command.to - command.from + 1);
    uint32_t found = 0;
    bool failed = false;
    for (uint32_t unit = command.from; unit <= command.to && !interrupted(); ++unit) {
        progress.show(unit - command.from, "unit " + std::to_string(unit));
        // A unit this run holds open is read as it is and stays open.
        const bool held = context.session.is_open(unit);
        if (!held && !context.library.open(unit)) {
            continue;
        }
        ++found;
        progress.clear();
        failed |= !report_unit(command, unit, context);
        if (!held && !context.library.close(unit)) {
            Result r = result_of(command);
            r.unit = unit;
            r.text = "unit " + std::to_string(unit) + ": close after scan";
            r.error = "the library reported a failure";
            context.out.result(r);
            failed = true;
        }
    }
    progress.clear();
    if (interrupted()) {
        std::fprintf(stderr, "zev: scan interrupted\n");
    }
    if (found == 0) {
        std::fprintf(stderr, "zev: scan: no unit answers in %s\n", range_text(command).c_str());
        return Outcome::failed;
    }
    if (on_terminal) {
        context.out.line(std::to_string(found) + (found == 1 ? " unit" : " units") + " found in " +
                         range_text(command));
    }
    if (failed) {
        return Outcome::failed;
    }
    return interrupted() ? Outcome::interrupted : Outcome::ok;
}

} // namespace zev_tool
