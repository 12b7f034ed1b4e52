/*
 * Turns the words after `serve` into ServeOptions. A single loop reads flags and option/value
 * pairs, using checked_number for numbers and unit_list for comma-separated units. Checks after
 * the loop then look at the options together. Each failure returns false with a message in
 * `error`. Options that are not given keep whatever `options` held, and a repeated option takes
 * its last value, since unit_list clears its list first.
 */
#include "serve_options.h"

#include "values.h"

#include <algorithm>

namespace zev_tool {

namespace {

// "3,7,0x10": unit numbers, each once.
bool unit_list(const std::string& text, const char* option, std::vector<uint32_t>& units,
               std::string& error) {
    units.clear();
    std::string item;
    // Runs one step past the end, so the last item is checked the same way as the items ended by a
    // comma.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',') {
            item += text[i];
            continue;
        }
        std::string why;
        const auto unit = checked_number(item, Range{"unit", 0, 255, false}, why);
        if (!unit) {
            error = std::string(option) + ": " + why;
            return false;
        }
        // Duplicates are found by value, so "3,0x3" fails, and the message quotes the second
        // spelling.
        if (std::find(units.begin(), units.end(), *unit) != units.end()) {
            error = std::string(option) + ": unit " + item + " is listed twice";
            return false;
        }
        units.push_back(static_cast<uint32_t>(*unit));
        item.clear();
    }
    return true;
}

// The option's name goes in as the Range name, and `why` becomes the whole error message.
bool number(const std::string& text, const char* option, uint64_t lowest, uint64_t highest,
            uint64_t& value, std::string& error) {
    std::string why;
    const auto v = checked_number(text, Range{option, lowest, highest, false}, why);
    if (!v) {
        error = why;
        return false;
    }
    value = *v;
    return true;
}

} // namespace

// Tests the text only: a "127." prefix, "::1" or "localhost". No name is resolved, so any other
// host name counts as not loopback even if it resolves to one.
bool is_loopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

bool parse_serve_options(const std::vector<std::string>& words, ServeOptions& options,
                         std::string& error) {
    bool units_given = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--read-only") {
            options.read_only = true;
            continue;
        }
        if (word == "--no-modbus") {
            options.modbus = false;
            continue;
        }
        if (word == "--no-http") {
            options.http = false;
            continue;
        }
        // Every word not matched above takes the next word as its value, so a final option with
        // nothing after it, or a stray word, ends parsing here.
        if (i + 1 >= words.size()) {
            error = word.rfind("--", 0) == 0 ? word + " needs a value or is unknown"
                                             : "unexpected argument '" + word + "'";
            return false;
        }
        // The value is consumed even when it starts with "--": "--listen --read-only" sets listen
        // to "--read-only".
        const std::string& value = words[++i];
        uint64_t n = 0;
        if (word == "--units") {
            units_given = true;
            if (!unit_list(value, "--units", options.units, error)) {
                return false;
            }
        } else if (word == "--modbus-write") {
            if (!unit_list(value, "--modbus-write", options.modbus_write, error)) {
                return false;
            }
        } else if (word == "--interval") {
            if (!number(value, "--interval", 1, 60000, n, error)) {
                return false;
            }
            options.interval_ms = static_cast<uint32_t>(n);
        } else if (word == "--modbus-port" || word == "--http-port") {
            if (!number(value, word.c_str(), 0, 65535, n, error)) {
                return false;
            }
            (word == "--http-port" ? options.http_port : options.modbus_port) =
                static_cast<uint16_t>(n);
        } else if (word == "--rate") {
            if (!number(value, "--rate", 1, 1000000, n, error)) {
                return false;
            }
            options.rate = static_cast<uint32_t>(n);
        } else if (word == "--listen") {
            if (value.empty()) {
                error = "--listen needs an address";
                return false;
            }
            options.listen = value;
        } else if (word == "--token-file") {
            options.token_file = value;
        } else {
            error = "unknown option " + word + " (see zev help serve)";
            return false;
        }
    }
    if (!options.modbus && !options.http) {
        error = "--no-modbus and --no-http leave nothing to serve";
        return false;
    }
    // This check runs after the loop, so the two options may come in either order. Without --units
    // every unit is served and any writable list passes.
    if (units_given) {
        for (uint32_t unit : options.modbus_write) {
            if (std::find(options.units.begin(), options.units.end(), unit) ==
                options.units.end()) {
                error = "--modbus-write: unit " + std::to_string(unit) + " is not in --units";
                return false;
            }
        }
    }
    // HTTP on a non-loopback address needs a token file or --read-only. With --no-http, any
    // address passes this check.
    if (!is_loopback(options.listen) && options.http && options.token_file.empty() &&
        !options.read_only) {
        error = "--listen " + options.listen +
                " is not a loopback address: give --token-file for writes over HTTP, or "
                "--read-only";
        return false;
    }
    return true;
}

} // namespace zev_tool
