// Scripts for `zev run`: one command a line, "#" starts a comment, blank
// lines are skipped. A script holds at most kScriptMax bytes, a line at
// most kLineMax (without its newline).
#ifndef ZEV_TOOL_SCRIPT_H
#define ZEV_TOOL_SCRIPT_H

#include <cstddef>
#include <string>
#include <vector>

namespace zev_tool {

inline constexpr std::size_t kScriptMax = 1024 * 1024;
inline constexpr std::size_t kLineMax = 4096;

struct ScriptLine {
    int number;
    std::vector<std::string> words;
};

// Reads the script at `path` ("-": standard input) into its command lines.
// Returns false with `error` set when it cannot be read.
bool read_script(const std::string& path, std::vector<ScriptLine>& lines, std::string& error);

// The words of one line, without its comment.
std::vector<std::string> split_line(const std::string& line);

} // namespace zev_tool

#endif
