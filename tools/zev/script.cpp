#include "script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace zev_tool {

std::vector<std::string> split_line(const std::string& line) {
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
    if (path != "-") {
        file.open(path);
        if (!file) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        in = &file;
    }
    std::string line;
    for (int number = 1; std::getline(*in, line); ++number) {
        std::vector<std::string> words = split_line(line);
        if (!words.empty()) {
            lines.push_back({number, std::move(words)});
        }
    }
    if (in->bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

} // namespace zev_tool
