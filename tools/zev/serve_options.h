// The options of `zev serve`, read from the words after its name.
#ifndef ZEV_TOOL_SERVE_OPTIONS_H
#define ZEV_TOOL_SERVE_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zev_tool {

struct ServeOptions {
    // The units served; empty: every unit that answers.
    std::vector<uint32_t> units;
    uint32_t interval_ms = 50;
    std::string listen = "127.0.0.1";
    bool modbus = true;
    uint16_t modbus_port = 1502;
    bool http = true;
    uint16_t http_port = 8502;
    std::string token_file;
    bool read_only = false;
    // Units that Modbus clients may change.
    std::vector<uint32_t> modbus_write;
    // Requests a second on one connection, HTTP and Modbus.
    uint32_t rate = 100;
};

// Reads `words` (the arguments after "serve"); false with `error` set to
// the message when one is wrong.
bool parse_serve_options(const std::vector<std::string>& words, ServeOptions& options,
                         std::string& error);

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback(const std::string& address);

} // namespace zev_tool

#endif
