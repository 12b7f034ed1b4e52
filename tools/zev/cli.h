// The command line: options of the whole run, commands separated by "--",
// scripts read by `run`. Every argument is checked here, before anything
// is loaded or called.
#ifndef ZEV_TOOL_CLI_H
#define ZEV_TOOL_CLI_H

#include "command.h"

#include <string>
#include <vector>

namespace zev_tool {

// Parses the arguments after the program name. On a usage error returns
// false with `error` set to the message (without the "zev: " prefix).
bool parse_command_line(const std::vector<std::string>& args, Plan& plan, std::string& error);

// The library named `name` in any case, when this build can load it;
// otherwise nothing, with `error` set.
const zev_names::Library* find_library(const std::string& name, std::string& error);

// "DIDOVUR6, DADADAZ4": the libraries this build can load, or those it
// cannot, in table order.
std::string library_names(bool loadable);

} // namespace zev_tool

#endif
