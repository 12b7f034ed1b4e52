// What a run is made of: the options of the whole run and the commands,
// each with its arguments already checked.
#ifndef ZEV_TOOL_COMMAND_H
#define ZEV_TOOL_COMMAND_H

#include "zev_names.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zev_tool {

enum class Kind : uint8_t {
    open,
    close,
    dir,
    dir_high,
    dir_low,
    write,
    write_high,
    write_low,
    read,
    read_high,
    read_low,
    readback,
    unitid,
    bit,
    plugin_open,
    plugin_out,
    plugin_in,
    plugin_close,
    scan,
    watch,
    bench,
    serve,
    run,
    help,
};

struct Command {
    Kind kind = Kind::open;
    // Where it came from in a script ("rig.txt:4"), empty on the command line.
    std::string where;
    uint32_t unit = 0;
    // The word or byte of dir and write commands.
    uint32_t word = 0;
    uint32_t bit = 0;
    uint32_t channel = 0;
    bool on = false;
    // scan
    uint32_t from = 0;
    uint32_t to = 255;
    // watch
    uint32_t interval_ms = 200;
    // watch: samples before it stops (0: until Ctrl-C); bench: calls of each kind
    uint64_t count = 0;
    // serve: its own options, read by serve_options.cpp
    std::vector<std::string> serve_args;
};

struct Options {
    const zev_names::Library* library = nullptr;
    bool sim = false;
    bool json = false;
    bool trace = false;
    bool raw = false;
    bool keep_going = false;
    // --sim-fresh: the simulated units start from ZEV_SIM_UNITS, their kept
    // words forgotten.
    bool sim_fresh = false;
};

struct Plan {
    enum class Request : uint8_t { run, help, version };
    Request request = Request::run;
    // help: the command asked about, empty for the whole help text.
    std::string help_topic;
    // version: with the library file and its version (--version, not -v).
    bool version_library = false;
    Options options;
    std::vector<Command> commands;
};

} // namespace zev_tool

#endif
