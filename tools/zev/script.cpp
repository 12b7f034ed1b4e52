/*
 * Reads a script from a file or standard input into numbered command lines, in 4096-byte pieces,
 * with both size limits checked as bytes arrive; split_line drops each line's comment and splits
 * the rest on whitespace.
 */
#include "script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace zev_tool {

std::vector<std::string> split_line(const std::string& line) {
    // The comment starts at the first # anywhere, even inside a word: "read 3 # x" gives read and
    // 3.
    std::istringstream stream(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

bool read_script(const std::string& path, std::vector<ScriptLine>& lines, std::string& error) {
    std::ifstream file;
    std::istream* in = &std::cin;
    const std::string name = path == "-" ? "<stdin>" : path;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        in = &file;
    }
    // Read in pieces and never more than the limits allow, so that an
    // endless or huge input (/dev/zero, a binary file) is refused at once.
    std::string line;
    std::size_t total = 0;
    // Numbers count every newline, blank and comment lines included, so they match the script's
    // own line numbers.
    int number = 1;
    char piece[4096];
    for (;;) {
        in->read(piece, sizeof piece);
        const auto got = static_cast<std::size_t>(in->gcount());
        if (got == 0) {
            break;
        }
        total += got;
        // Checked per piece, so reading stops at most one piece past the limit.
        if (total > kScriptMax) {
            error = name + ": longer than " + std::to_string(kScriptMax) +
                    " bytes, the most a script may hold";
            return false;
        }
        for (std::size_t i = 0; i < got; ++i) {
            if (piece[i] != '\n') {
                line += piece[i];
                if (line.size() > kLineMax) {
                    error = name + ":" + std::to_string(number) + ": line longer than " +
                            std::to_string(kLineMax) + " bytes, the most a line may hold";
                    return false;
                }
                continue;
            }
            std::vector<std::string> words = split_line(line);
            if (!words.empty()) {
                lines.push_back({number, std::move(words)});
            }
            line.clear();
            ++number;
        }
    }
    // Only bad marks a read error; the failbit a short last read sets at end of input is expected.
    if (in->bad()) {
        error = "cannot read " + path;
        return false;
    }
    // A last line without a newline is kept too.
    std::vector<std::string> words = split_line(line);
    if (!words.empty()) {
        lines.push_back({number, std::move(words)});
    }
    return true;
}

} // namespace zev_tool
