#include "output.h"

#include <cstdio>

namespace zev_tool {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

Field number_field(const std::string& key, uint64_t value) {
    return {key, std::to_string(value)};
}

Field double_field(const std::string& key, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return {key, text};
}

Field string_field(const std::string& key, const std::string& value) {
    return {key, quoted(value)};
}

void Reporter::result(const Result& result) const {
    if (json_) {
        std::string text = "{\"unit\":" + std::to_string(result.unit) +
                           ",\"call\":" + quoted(result.call) +
                           ",\"ok\":" + (result.ok ? "true" : "false");
        for (const Field& field : result.fields) {
            text += "," + quoted(field.key) + ":" + field.json;
        }
        if (!result.ok) {
            text += ",\"error\":" + quoted(result.error);
        }
        std::printf("%s}\n", text.c_str());
        std::fflush(stdout);
        return;
    }
    if (result.ok) {
        std::printf("%s\n", result.text.c_str());
        std::fflush(stdout);
        return;
    }
    const std::string where = result.where.empty() ? "" : result.where + ": ";
    std::fprintf(stderr, "zev: %s%s failed: %s\n", where.c_str(), result.text.c_str(),
                 result.error.c_str());
    std::fflush(stderr);
}

void Reporter::object(const std::vector<Field>& fields) const {
    std::string text;
    for (const Field& field : fields) {
        text += (text.empty() ? "{" : ",") + quoted(field.key) + ":" + field.json;
    }
    std::printf("%s}\n", text.empty() ? "{" : text.c_str());
    std::fflush(stdout);
}

void Reporter::line(const std::string& text) const {
    if (!json_) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

} // namespace zev_tool
