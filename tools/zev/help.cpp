/*
 * Prints the overview help, one command's help, and the version line. The overview walks the
 * command table in order, joins adjacent group members that share a usage into one "a|b" name, and
 * aligns the summaries in a fixed-width column. Command help finds the topic's group head, lists
 * every member's usage, then the head's summary and details. Plug-in commands also get the chosen
 * library's prefix and unit and channel ranges. The version line adds the library file and its
 * version when a library is given.
 */
#include "help.h"

#include "api.h"
#include "cli.h"
#include "command_table.h"
#include "loader.h"
#include "output.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zev_tool {

namespace {

// Width of the usage column; a longer usage gets its own line, with the summary indented on the
// next.
constexpr std::size_t kUsageWidth = 32;

// "dir-high|dir-low UNIT BYTE": the entries after the head of a group are
// shown together.
std::string overview_name(const CommandInfo*& info) {
    std::string name = info->name;
    // A group's head (its group is its own name) is always shown alone.
    if (std::strcmp(info->group, info->name) == 0) {
        return name;
    }
    // Only entries adjacent in table order are merged, so group members must be listed next to
    // each other.
    while (info + 1 != commands_end() && std::strcmp((info + 1)->group, info->group) == 0 &&
           std::strcmp((info + 1)->usage, info->usage) == 0) {
        ++info;
        name += std::string("|") + info->name;
    }
    return name;
}

} // namespace

void print_help() {
    std::printf("usage: zev [OPTIONS] COMMAND ARGS [-- COMMAND ARGS]...\n"
                "       zev [OPTIONS] run FILE|-\n"
                "\n"
                "Drives USB parallel-I/O units through one of the driver libraries, loaded by\n"
                "name at run time. A command opens its unit unless this run has opened it\n"
                "already; the run closes what it opened when it ends. UNIT is 0..255;\n"
                "numbers are decimal or 0x hex.\n"
                "\n"
                "commands:\n");
    for (const CommandInfo* info = commands_begin(); info != commands_end(); ++info) {
        // Kept because overview_name may move `info` past the entry whose usage and summary are
        // printed.
        const CommandInfo* first = info;
        const std::string name = overview_name(info);
        const std::string usage = name + " " + first->usage;
        // For example, "dir-high|dir-low UNIT BYTE" has 26 characters and fits; one of 33 or more
        // is printed alone, with the summary below after 32 spaces.
        if (usage.size() > kUsageWidth) {
            std::printf("  %s\n  %-*s %s\n", usage.c_str(), static_cast<int>(kUsageWidth), "",
                        first->summary);
        } else {
            std::printf("  %-*s %s\n", static_cast<int>(kUsageWidth), usage.c_str(),
                        first->summary);
        }
    }
    // When this is empty, both the "; " and the " needs the other zev" pieces collapse, leaving
    // only the default.
    const std::string others = library_names(false);
#if defined(_WIN32)
    const char* state = "%LOCALAPPDATA%\\zev\\sim-state";
#else
    const char* state = "$XDG_STATE_HOME/zev/sim-state, without XDG_STATE_HOME in\n"
                        "                 ~/.local/state/zev/sim-state";
#endif
    std::printf("\n"
                "options (anywhere on the command line):\n"
                "  --lib NAME     the library: %s, in any case\n"
                "                 (default %s)%s%s%s\n"
                "  --sim          use the simulated driver in sim/ beside zev (its units:\n"
                "                 ZEV_SIM_UNITS); without it the system's driver is used.\n"
                "                 The units keep their words from one run to the next in\n"
                "                 %s\n"
                "                 (ZEV_SIM_STATE=FILE: in FILE instead)\n"
                "  --sim-fresh    --sim, the units starting afresh from ZEV_SIM_UNITS\n"
                "  --json         one JSON object per command on standard output\n"
                "  --trace        on standard error: with --sim every command and reply on the\n"
                "                 wire, with times; otherwise each library call with its\n"
                "                 arguments, result and duration, as zev sees it (the library\n"
                "                 itself keeps no trace)\n"
                "  --raw          let dir and write send words above 0xFFFF, and the plug-in\n"
                "                 commands pass units and channels 0..255 to the library\n"
                "  --keep-going   go on after a command fails (by default the run stops)\n"
                "  --help, -h     this help; zev help COMMAND or zev COMMAND --help for one\n"
                "  -v             the version\n"
                "  --version      the version, and the library file and its version\n"
                "\n"
                "exit status: 0 every call succeeded; 1 the library reported a failure or a\n"
                "unit was not found; 2 usage error (unknown command or option, refused\n"
                "argument, library or driver missing).\n"
                "\n"
                "A failure says why where the library does (Linux): no unit with that number,\n"
                "a busy or not permitted device (with its path and what to do), no reply, a\n"
                "reply that is no number, ...; with --json in \"error\" and \"reason\".\n",
                library_names(true).c_str(), zev_names::kDefaultLibrary, others.empty() ? "" : "; ",
                others.c_str(), others.empty() ? "" : " needs the other zev", state);
}

bool print_command_help(const std::string& topic, const Options& options) {
    const CommandInfo* asked = find_command(topic);
    if (asked == nullptr) {
        std::fprintf(stderr, "zev: help: unknown command '%s' (see zev --help)\n",
                     visible(topic).c_str());
        return false;
    }
    // Every group name must itself name a command, since the result is used without a null check.
    const CommandInfo* head = find_command(asked->group);
    for (const CommandInfo* info = commands_begin(); info != commands_end(); ++info) {
        // Lists all members of the group in table order; the head's line starts "usage:", the
        // others are indented six spaces to line up.
        if (std::strcmp(info->group, head->group) == 0) {
            std::printf("%s zev %s %s\n", info == head ? "usage:" : "      ", info->name,
                        info->usage);
        }
    }
    std::string summary = head->summary;
    // Capitalises the summary's first letter so it reads as a sentence ending in ".".
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("%s.\n", summary.c_str());
    if (head->details != nullptr) {
        std::printf("%s", head->details);
    }
    // Plug-in help depends on the chosen library, so options.library must be set here.
    if (head->kind == Kind::plugin_open || head->kind == Kind::plugin_out ||
        head->kind == Kind::plugin_in || head->kind == Kind::plugin_close) {
        const zev_names::Library& library = *options.library;
        std::printf("<Library> is the library's prefix (with --lib %s: %s).\n"
                    "%s takes units 0..%u",
                    library.name, library.device_open, library.name, library.highest_unit);
        if (library.has_channel) {
            // For example, highest_channel 7 prints "channels 0..7 (bits 8..15)".
            std::printf(" and channels 0..%u (bits %u..15)", library.highest_channel,
                        15 - library.highest_channel);
        }
        std::printf(".\n");
    }
    return true;
}

void print_version(const zev_names::Library* library) {
    // The project's one version, from the public header.
    std::printf("zev %d.%d.%d (%s build)\n", ZEV_VERSION_MAJOR, ZEV_VERSION_MINOR,
                ZEV_VERSION_PATCH, zev_names::kBuildArch);
    // Without a library, only the build line is printed.
    if (library == nullptr) {
        return;
    }
    std::string path;
    std::string version;
    std::string error;
    // When the library file cannot be loaded, its error is printed in place of the path and
    // version.
    if (describe_library(*library, path, version, error)) {
        std::printf("library %s: %s, version %s\n", library->name, visible(path).c_str(),
                    version.c_str());
    } else {
        std::printf("library %s: %s\n", library->name, visible(error).c_str());
    }
}

} // namespace zev_tool
