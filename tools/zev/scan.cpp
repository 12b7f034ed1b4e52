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
    uint32_t input = 0;
    uint32_t output = 0;
    if (!context.library.get(Getter::read, unit, input) ||
        !context.library.get(Getter::readback, unit, output)) {
        report_failure(command, unit, "scan", "the unit was found but a read failed", context);
        return false;
    }
    Result r = result_of(command);
    r.unit = unit;
    r.ok = true;
    r.text = unit_text(unit) + "input " + hex(input, 4) + " (" + std::to_string(input) +
             "), output " + hex(output, 4) + " (" + std::to_string(output) + ")";
    r.fields = {number_field("input", input), number_field("output", output)};
    context.out.result(r);
    return true;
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
            report_failure(command, unit, "close after scan", kLibraryFailed, context);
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
