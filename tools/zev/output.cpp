/*
 * Turns command results into human lines or into one JSON object per line, by the Reporter's mode.
 * quoted makes JSON string literals, and visible makes any byte string printable for messages,
 * checking multibyte sequences with utf8_length. The field helpers return Fields whose value is
 * already JSON text, which result and object splice in unchanged. Every print is flushed at once,
 * so lines on standard output and failures on standard error appear in the order they happen.
 */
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

// The length of the valid UTF-8 sequence of two to four bytes at `i`, or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are refused as leads, and the narrowed second-byte ranges refuse overlong forms
    // (E0, F0), UTF-16 surrogates (ED) and values past U+10FFFF (F4): ED A0 80 gives 0 because A0
    // is above 9F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off at the end is never read past; a lone
    // trailing C3 gives 0.
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

} // namespace

std::string visible(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
            continue;
        }
        // Only bytes from 0x80 up can start a multibyte sequence; control bytes, DEL and invalid
        // bytes fall through to \xHH, so "a\tb" becomes a\x09b and a lone FF byte becomes \xFF.
        const std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0;
        if (n > 0) {
            out += text.substr(i, n);
            i += n;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
        out += escape;
        ++i;
    }
    return out;
}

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
        // Members come in a fixed order: unit, call, ok, then the fields as given, then error on
        // failure only.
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
    std::fprintf(stderr, "zev: %s\n",
                 visible(where + result.text + " failed: " + result.error).c_str());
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
