// The commands on one unit: open and close, the port functions and the
// plug-in functions, each reported as one result.
#include "command_table.h"
#include "run.h"
#include "values.h"

namespace zev_tool {

namespace {

// Why the unit of `command` could not be opened: in the library's words
// where it gives them.
std::string not_found(const Command& command, const Context& context) {
    // The plain message, used as is when neither of the two checks below gives a better reason.
    const std::string none = "no unit answers to number " + std::to_string(command.unit);
    // A unit this run already holds is explained by that, before the library is asked why the open
    // failed.
    if (context.session.is_open(command.unit)) {
        return none + " (it is open in this run already, so its device is busy)";
    }
    const Failure failure = context.library.why(command.unit);
    // Where the library gives no reason, the plain message is returned instead of the library's
    // text.
    return failure.known ? failure_text(failure, command.unit) : none;
}

// Why a call on an open unit failed.
std::string call_failed(uint32_t unit, const Context& context) {
    const Failure failure = context.library.why(unit);
    // kLibraryFailed is the fallback text; report_failure tests for this same text when it
    // composes its error.
    return failure.known ? failure_text(failure, unit) : kLibraryFailed;
}

// The reason's name as a JSON member, where the library gives one.
void add_reason(Result& r, const Context& context) {
    // The "reason" member is added only when the library gives a reason, so JSON results without
    // one lack it.
    const Failure failure = context.library.why(r.unit);
    if (failure.known) {
        r.fields.push_back(string_field("reason", reason_name(failure.reason)));
    }
}

// Maps the six set kinds to the library's setter; any other kind yields Setter::dir, so only those
// six should be passed.
Setter setter(Kind kind) {
    switch (kind) {
    case Kind::dir_high:
        return Setter::dir_high;
    case Kind::dir_low:
        return Setter::dir_low;
    case Kind::write:
        return Setter::write;
    case Kind::write_high:
        return Setter::write_high;
    case Kind::write_low:
        return Setter::write_low;
    default:
        return Setter::dir;
    }
}

// Maps the five read kinds to the library's getter; any other kind yields Getter::read.
Getter getter(Kind kind) {
    switch (kind) {
    case Kind::read_high:
        return Getter::read_high;
    case Kind::read_low:
        return Getter::read_low;
    case Kind::readback:
        return Getter::readback;
    case Kind::unitid:
        return Getter::unitid;
    default:
        return Getter::read;
    }
}

// The byte-wide commands: their values are formatted with 2 hex digits, all others with 4.
bool is_byte(Kind kind) {
    return kind == Kind::dir_high || kind == Kind::dir_low || kind == Kind::write_high ||
           kind == Kind::write_low || kind == Kind::read_high || kind == Kind::read_low;
}

// The command's own call on a unit that is open; fills in the result (the
// bit or channel it is about, and what it read).
bool call(const Command& command, Context& context, Result& r) {
    Library& library = context.library;
    const uint32_t unit = command.unit;
    const int digits = is_byte(command.kind) ? 2 : 4;
    switch (command.kind) {
    case Kind::close:
        // The session forgets the unit even when the library's close fails. The text is replaced,
        // so "unit 3: close" becomes "unit 3: closed".
        r.ok = library.close(unit);
        context.session.closed(unit);
        r.text = unit_text(unit) + "closed";
        return r.ok;
    case Kind::plugin_close:
        // device_close returns nothing, so plugin-close always counts as a success.
        library.device_close(unit);
        context.session.closed(unit);
        r.text += " done";
        return true;
    case Kind::dir:
    case Kind::dir_high:
    case Kind::dir_low:
    case Kind::write:
    case Kind::write_high:
    case Kind::write_low:
        // The suffix is added before the call; on failure run_command restores the text it saved,
        // which drops it again.
        r.text += " " + hex(command.word, digits);
        return library.set(setter(command.kind), unit, command.word);
    case Kind::read:
    case Kind::read_high:
    case Kind::read_low:
    case Kind::readback:
    case Kind::unitid: {
        uint32_t value = 0;
        if (!library.get(getter(command.kind), unit, value)) {
            return false;
        }
        // unitid is printed in decimal only; other reads show the hex form followed by the decimal
        // in parentheses, e.g. "(255)".
        r.text += command.kind == Kind::unitid
                      ? " " + std::to_string(value)
                      : " " + hex(value, digits) + " (" + std::to_string(value) + ")";
        r.fields.push_back(number_field("value", value));
        return true;
    }
    case Kind::bit:
        r.text += " " + std::to_string(command.bit) + (command.on ? " on" : " off");
        r.fields.push_back(number_field("bit", command.bit));
        return library.bit(unit, command.bit, command.on);
    case Kind::plugin_out:
    case Kind::plugin_in: {
        // The channel is shown only for a library that takes one; without one, out and in ignore
        // it.
        if (library.has_channel()) {
            r.text += " channel " + std::to_string(command.channel);
            r.fields.push_back(number_field("channel", command.channel));
        }
        // For plugin_out this is the requested level; for plugin_in it is overwritten by
        // library.in.
        uint32_t value = command.on ? 1 : 0;
        if (command.kind == Kind::plugin_out) {
            r.text += " = " + std::to_string(value);
            return library.out(unit, command.channel, command.on);
        }
        if (!library.in(unit, command.channel, value)) {
            return false;
        }
        r.text += " = " + std::to_string(value);
        r.fields.push_back(number_field("value", value));
        return true;
    }
    // scan, watch, bench, serve and the opens are dispatched before call is reached, so they land
    // here only if called directly.
    default:
        return false;
    }
}

// open and plugin-open: the command is the open itself.
Outcome run_open(const Command& command, Context& context) {
    Result r = result_of(command);
    const bool plugin = command.kind == Kind::plugin_open;
    // A plug-in open goes through device_open and a port open through open; the session records
    // which one was used.
    r.ok = plugin ? context.library.device_open(command.unit) : context.library.open(command.unit);
    r.text = unit_text(command.unit) + r.call;
    if (!r.ok) {
        r.error = not_found(command, context);
        add_reason(r, context);
        // A failed plug-in open with no reason from the library has several possible causes, so
        // the plain not-found text is widened to name them.
        if (plugin && !context.session.is_open(command.unit) &&
            !context.library.why(command.unit).known) {
            r.error = std::string(kLibraryFailed) + " (no unit answers to number " +
                      std::to_string(command.unit) +
                      ", the library does not take that unit, or the direction write failed)";
        }
    } else {
        context.session.opened(command.unit,
                               plugin ? Session::Opener::plugin : Session::Opener::port);
        // "unit 3: open" becomes "unit 3: opened"; a plug-in open gets " done" after its name.
        r.text += plugin ? " done" : "ed";
    }
    context.out.result(r);
    return r.ok ? Outcome::ok : Outcome::failed;
}

} // namespace

// For example, unit 7 gives "unit 7: ", the prefix of every result text.
std::string unit_text(uint32_t unit) {
    return "unit " + std::to_string(unit) + ": ";
}

// Fills in the fields every result shares. command_info must return an entry for each kind that
// reaches this point.
Result result_of(const Command& command) {
    Result r;
    r.unit = command.unit;
    r.call = command_info(command.kind)->name;
    r.where = command.where;
    return r;
}

void report_failure(const Command& command, uint32_t unit, const std::string& what,
                    const std::string& why, Context& context) {
    Result r = result_of(command);
    r.unit = unit;
    r.text = unit_text(unit) + what;
    // With the library's reason where it gives one.
    const Failure failure = context.library.why(unit);
    // With no known reason, `why` is used alone. If `why` is kLibraryFailed, the library's text
    // replaces it; otherwise the two are joined as "why: text".
    r.error = !failure.known          ? why
              : why == kLibraryFailed ? failure_text(failure, unit)
                                      : why + ": " + failure_text(failure, unit);
    add_reason(r, context);
    context.out.result(r);
}

Outcome report_not_found(const Command& command, Context& context) {
    Result r = result_of(command);
    r.text = unit_text(command.unit) + command_info(command.kind)->name;
    r.error = not_found(command, context);
    add_reason(r, context);
    context.out.result(r);
    return Outcome::failed;
}

// Commands that manage their own units, and the opens, return directly; every other command needs
// its unit open first.
Outcome run_command(const Command& command, Context& context) {
    switch (command.kind) {
    case Kind::scan:
        return run_scan(command, context);
    case Kind::watch:
        return run_watch(command, context);
    case Kind::bench:
        return run_bench(command, context);
    case Kind::serve:
        return run_serve(command, context);
    case Kind::open:
    case Kind::plugin_open:
        return run_open(command, context);
    default:
        break;
    }
    // ensure_open opens the unit if this run has not done so yet; if that fails, the result is
    // reported as not found.
    if (!context.session.ensure_open(command.unit)) {
        return report_not_found(command, context);
    }
    Result r = result_of(command);
    r.text = unit_text(command.unit) + r.call;
    // Saved so that a failed call reports only "unit N: name", without any partial text that call
    // added.
    const std::string what = r.text;
    r.ok = call(command, context, r);
    if (!r.ok) {
        r.text = what;
        r.error = call_failed(command.unit, context);
        add_reason(r, context);
    }
    context.out.result(r);
    return r.ok ? Outcome::ok : Outcome::failed;
}

} // namespace zev_tool
