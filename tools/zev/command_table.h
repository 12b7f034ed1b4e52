// The table of commands: their names, arguments, options and help texts.
// The command line parser and the help read it.
#ifndef ZEV_TOOL_COMMAND_TABLE_H
#define ZEV_TOOL_COMMAND_TABLE_H

#include "command.h"

#include <cstdint>

namespace zev_tool {

// Positional arguments, one letter each: u unit, w word, b byte, i bit,
// c channel (left out for a library without a channel argument), v on/off
// value, f file.
struct CommandInfo {
    Kind kind;
    const char* name;
    const char* args;
    // Shown after the name in usage lines.
    const char* usage;
    // One line for the overview.
    const char* summary;
    // What `zev help NAME` adds below the usage lines.
    const char* details;
    // Commands shown together by `zev help` (dir, dir-high, dir-low).
    const char* group;
};

// An option of one command, e.g. scan's --from: the Command field it sets
// and the range it accepts.
struct CommandOption {
    Kind kind;
    const char* name;
    uint64_t lowest;
    uint64_t highest;
    enum class Field : uint8_t { from, to, interval_ms, count } field;
};

const CommandInfo* find_command(const std::string& name);
const CommandInfo* command_info(Kind kind);
const CommandInfo* commands_begin();
const CommandInfo* commands_end();

const CommandOption* find_command_option(Kind kind, const std::string& name);

} // namespace zev_tool

#endif
