// scan: looks at every attached device once, in discovery's order, and
// prints each as soon as it has been probed: where it is attached and the
// unit number its unit reported, or why it gave none.
#include "device_scan.h"
#include "run.h"
#include "terminal.h"
#include "values.h"
#include "why.h"

#include <cstdio>

namespace zev_tool {

namespace {

std::string range_text(const Command& command) {
    return std::to_string(command.from) + ".." + std::to_string(command.to);
}

// The high and low 16 bits of the id, each from hex with its first two characters dropped, joined
// by a colon.
std::string usb_id_text(uint32_t id) {
    return hex(id >> 16, 4).substr(2) + ":" + hex(id & 0xFFFFu, 4).substr(2);
}

// "; this run holds units 3, 7 open" for a busy device: their devices are
// busy to the scan.
std::string held_text(const Session& session) {
    const std::vector<uint32_t> held = session.open_units();
    if (held.empty()) {
        return "";
    }
    std::string text = held.size() == 1 ? "; this run holds unit " : "; this run holds units ";
    for (std::size_t i = 0; i < held.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(held[i]);
    }
    return text + " open";
}

struct ScanRun {
    const Command& command;
    Context& context;
    uint32_t found = 0;

    // A unit that answered outside from..to is skipped entirely and not counted; a device that
    // gave no unit is always shown, with its reason, whatever the range.
    void device(const DeviceSeen& d) {
        const bool answered = d.reason == ZEV_WHY_NONE;
        const auto unit = static_cast<uint32_t>(d.unit);
        if (answered && (unit < command.from || unit > command.to)) {
            return;
        }
        found += answered ? 1 : 0;
        std::string why;
        if (!answered) {
            // Only a foreign device adds its USB id and quoted description; a busy one adds the
            // units this run holds open.
            why = d.reason == ZEV_WHY_FOREIGN
                      ? device_text(d.reason, d.error) + " (" + usb_id_text(d.usb_id) + " \"" +
                            d.description + "\")"
                      : device_text(d.reason, d.error);
            if (d.reason == ZEV_WHY_BUSY) {
                why += held_text(context.session);
            }
        }
        if (context.out.json()) {
            std::vector<Field> fields = {string_field("call", "scan"), string_field("port", d.port),
                                         number_field("usb_id", d.usb_id),
                                         string_field("description", d.description)};
            if (answered) {
                fields.push_back(number_field("unit", unit));
            } else {
                // JSON keeps the same members for every device: unit is null, and reason and error
                // carry the cause instead.
                fields.push_back({"unit", "null"});
                fields.push_back(string_field("reason", reason_name(d.reason)));
                fields.push_back(string_field("error", why));
            }
            context.out.object(fields);
            return;
        }
        // Human form: "port: unit 3", or the port and the reason.
        context.out.line(d.port + ": " + (answered ? "unit " + std::to_string(unit) : why));
    }
};

} // namespace

Outcome run_scan(const Command& command, Context& context) {
    ScanRun scan{command, context};
    std::string error;
    const int result = scan_devices(
        context.library.api(), [&scan](const DeviceSeen& d) { scan.device(d); }, error);
    // -2 means the scan could not run, so no count is reported; -1 still goes through the count
    // and summary but makes the outcome failed.
    if (result == -2) {
        std::fprintf(stderr, "zev: scan: %s\n", error.c_str());
        return Outcome::failed;
    }
    if (result == -1) {
        std::fprintf(stderr, "zev: scan: the driver could not list its devices\n");
    }
    // No answering unit in range fails the command even when other devices were seen.
    if (scan.found == 0) {
        std::fprintf(stderr, "zev: scan: no unit answers in %s\n", range_text(command).c_str());
        return Outcome::failed;
    }
    // The count goes only to a terminal in human mode, so piped output holds device lines alone.
    if (is_terminal(stdout) && !context.out.json()) {
        context.out.line(std::to_string(scan.found) + (scan.found == 1 ? " unit" : " units") +
                         " found in " + range_text(command));
    }
    return result == -1 ? Outcome::failed : Outcome::ok;
}

} // namespace zev_tool
