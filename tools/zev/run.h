// Running commands: the context they share and one entry point per kind of
// command (commands.cpp, scan.cpp, watch.cpp, bench.cpp, serve.cpp).
#ifndef ZEV_TOOL_RUN_H
#define ZEV_TOOL_RUN_H

#include "command.h"
#include "library.h"
#include "output.h"
#include "session.h"

#include <cstdint>
#include <string>

namespace zev_tool {

struct Context {
    const Options& options;
    Library& library;
    Session& session;
    const Reporter& out;
};

enum class Outcome : uint8_t { ok, failed, interrupted };

// Runs one command.
Outcome run_command(const Command& command, Context& context);

Outcome run_scan(const Command& command, Context& context);
Outcome run_watch(const Command& command, Context& context);
Outcome run_bench(const Command& command, Context& context);
// Linux: serve.cpp; elsewhere serve_unavailable.cpp.
Outcome run_serve(const Command& command, Context& context);

// Why a call failed when the library only says that it did.
inline constexpr char kLibraryFailed[] = "the library reported a failure";

// "unit 3: ", the start of each line about a unit.
std::string unit_text(uint32_t unit);

// A result for `command` with its unit, name and script position filled in.
Result result_of(const Command& command);

// Reports that `what` ("watch", "close after scan") failed on `unit`
// during `command`, and `why`.
void report_failure(const Command& command, uint32_t unit, const std::string& what,
                    const std::string& why, Context& context);

// Reports that the unit of `command` could not be opened.
Outcome report_not_found(const Command& command, Context& context);

} // namespace zev_tool

#endif
