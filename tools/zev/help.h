// The help texts: the overview and one command's help.
#ifndef ZEV_TOOL_HELP_H
#define ZEV_TOOL_HELP_H

#include "command.h"

#include <string>

namespace zev_tool {

void print_help();

// Prints the help of `topic`; false when there is no such command.
bool print_command_help(const std::string& topic, const Options& options);

// "zev 1.0.0 (native build)"; with `library`, also the file it would be
// loaded from and that file's version.
void print_version(const zev_names::Library* library);

} // namespace zev_tool

#endif
