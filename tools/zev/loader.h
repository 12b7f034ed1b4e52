// Loading a library by name at run time and binding its functions. The
// loading is done by loader_posix.cpp or loader_windows.cpp; the binding,
// the same everywhere, by bind.cpp.
#ifndef ZEV_TOOL_LOADER_H
#define ZEV_TOOL_LOADER_H

#include "api.h"
#include "zev_names.h"

#include <functional>
#include <string>
#include <vector>

namespace zev_tool {

struct LoadRequest {
    const zev_names::Library* library;
    // Load the simulated driver from sim/ beside the program first.
    bool sim;
    // Ask the simulated driver to trace the wire (ZEV_SIM_TRACE=-).
    bool wire_trace;
    // The file the simulated units keep their words in (ZEV_SIM_STATE),
    // empty for none.
    std::string sim_state;
};

// Loads the library and binds its eighteen functions. On failure returns
// false with `error` set to the message (without the "zev: " prefix).
bool load_library(const LoadRequest& request, Api& api, std::string& error);

// The file `library` would be loaded from, and its version ("1.0.0"). On
// failure returns false with `error` saying why.
bool describe_library(const zev_names::Library& library, std::string& path, std::string& version,
                      std::string& error);

// A function found in a loaded library, or null.
using Symbol = void (*)();
using Lookup = std::function<Symbol(const char*)>;

// Binds the port and plug-in functions of `library` through `lookup`.
// Returns the names that were not found.
std::vector<std::string> bind_api(const zev_names::Library& library, const Lookup& lookup,
                                  Api& api);

// The message for a library that lacks some of its functions.
std::string missing_functions_message(const std::string& file,
                                      const std::vector<std::string>& missing);

} // namespace zev_tool

#endif
