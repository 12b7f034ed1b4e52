// serve: serves units to the network until SIGTERM or Ctrl-C, over Modbus
// TCP (serve_modbus.cpp) and HTTP (serve_http.cpp), one poller per unit
// (serve_units.cpp); then closes every unit it opened.
#include "run.h"
#include "serve_api.h"
#include "serve_http.h"
#include "serve_modbus.h"
#include "serve_options.h"
#include "serve_units.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <pthread.h>

namespace zev_tool {

namespace {

// The loaded library behind the server.
class LibraryPort : public Port {
  public:
    // Forwards the hub's Port calls to the loaded library, one getter or setter each.
    explicit LibraryPort(Library& library) : library_(library) {}
    bool read(uint32_t unit, uint32_t& word) override {
        return library_.get(Getter::read, unit, word);
    }
    bool readback(uint32_t unit, uint32_t& word) override {
        return library_.get(Getter::readback, unit, word);
    }
    bool write(uint32_t unit, uint32_t word) override {
        return library_.set(Setter::write, unit, word);
    }
    bool dir(uint32_t unit, uint32_t word) override {
        return library_.set(Setter::dir, unit, word);
    }
    bool bit(uint32_t unit, uint32_t bit, bool on) override { return library_.bit(unit, bit, on); }

  private:
    Library& library_;
};

// A generated token is 16 random bytes, 32 hex characters; a token from a file needs at least 16
// characters.
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kShortestToken = 16;

// The token from `path` (its first line, blanks around it removed) or a
// new one of random bytes.
bool make_token(const std::string& path, std::string& token, std::string& error) {
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in || !std::getline(in, token)) {
            error = "--token-file: cannot read " + path;
            return false;
        }
        // Only the first line is used; spaces, tabs and CR around it are removed, and an all-blank
        // line becomes empty and fails the length check.
        const auto first = token.find_first_not_of(" \t\r");
        const auto last = token.find_last_not_of(" \t\r");
        token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
        if (token.size() < kShortestToken) {
            error = "--token-file: the token in " + path + " is shorter than " +
                    std::to_string(kShortestToken) + " characters";
            return false;
        }
        return true;
    }
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[kTokenBytes];
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        error = "cannot read /dev/urandom for a token";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    token.clear();
    // Two lowercase hex digits per byte, high nibble first.
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return true;
}

// Comma-separated, e.g. "3,7", or "none" for an empty list.
std::string unit_list(const std::vector<uint32_t>& units) {
    std::string text;
    for (uint32_t unit : units) {
        text += (text.empty() ? "" : ",") + std::to_string(unit);
    }
    return text.empty() ? "none" : text;
}

void fail(const std::string& why) {
    std::fprintf(stderr, "zev: serve: %s\n", why.c_str());
}

// An address with a colon is IPv6 and is bracketed for the URL: ::1 becomes [::1].
std::string url_host(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

} // namespace

Outcome run_serve(const Command& command, Context& context) {
    ServeOptions options;
    std::string error;
    if (!parse_serve_options(command.serve_args, options, error)) {
        fail(error);
        return Outcome::failed;
    }
    std::string token;
    // A token is needed only when HTTP serves writes; read-only or Modbus-only serving skips it.
    if (options.http && !options.read_only && !make_token(options.token_file, token, error)) {
        fail(error);
        return Outcome::failed;
    }

    // Stop requests are taken by this thread alone, with sigwait below: the
    // threads started from here on inherit the blocked signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    Library& library = context.library;
    std::vector<uint32_t> units = options.units;
    // With no units given, probes 0 to 255 and serves each that opens; those units stay open in
    // the session.
    if (units.empty()) {
        for (uint32_t unit = 0; unit <= 255; ++unit) {
            if (context.session.ensure_open(unit)) {
                units.push_back(unit);
            }
        }
    }
    LibraryPort port(library);
    UnitHub hub(port, options.interval_ms);
    // Every unit must open; a listed unit that does not ends the command before any server starts.
    for (uint32_t unit : units) {
        if (!context.session.ensure_open(unit)) {
            report_failure(command, unit, "serve", "no unit answers to this number", context);
            return Outcome::failed;
        }
        uint32_t input = 0;
        uint32_t output = 0;
        // The first input and readback are read once to seed the hub; if either read fails, the
        // unit is added as not answering instead of failing the command.
        const bool answering =
            library.get(Getter::read, unit, input) && library.get(Getter::readback, unit, output);
        hub.add(unit, input, output, answering);
    }
    // Empty here only when probing found nothing, since a listed unit that failed to open returned
    // above.
    if (units.empty()) {
        fail("no unit answers");
        return Outcome::failed;
    }
    std::vector<uint32_t> modbus_write;
    // Modbus write access is kept only for units the hub serves; others from the option are
    // dropped without a message.
    for (uint32_t unit : options.modbus_write) {
        if (hub.serves(unit)) {
            modbus_write.push_back(unit);
        }
    }

    std::printf("serving units %s, inputs read every %u ms\n", unit_list(units).c_str(),
                options.interval_ms);
    hub.start();
    ModbusHandler handler(hub, modbus_write);
    ModbusLimits modbus_limits;
    modbus_limits.rate = options.rate;
    ModbusServer modbus(handler, modbus_limits);
    ApiPolicy policy;
    policy.token = token;
    policy.read_only = options.read_only;
    // open_reads is set only for a loopback listen address, and the listen address is the only
    // host name given.
    policy.open_reads = is_loopback(options.listen);
    policy.host_names = {options.listen};
    HttpApi api(hub, policy);
    HttpLimits http_limits;
    http_limits.rate = options.rate;
    HttpServer http(hub, api, http_limits);

    // Modbus starts before HTTP; if it fails, HTTP is not started and error holds the Modbus
    // message for the failure below.
    bool started = true;
    if (options.modbus) {
        started = modbus.start(options.listen, options.modbus_port, error);
        if (started) {
            std::printf("modbus: %s:%u (unit id = unit number 0-247, 255 = every unit); "
                        "writes: %s\n",
                        options.listen.c_str(), modbus.port(),
                        modbus_write.empty() ? "off"
                                             : ("units " + unit_list(modbus_write)).c_str());
        }
    }
    if (started && options.http) {
        started = http.start(options.listen, options.http_port, error);
        if (started) {
            const std::string url =
                "http://" + url_host(options.listen) + ":" + std::to_string(http.port()) + "/";
            std::printf("http: %s%s\n", url.c_str(), options.read_only ? " (read-only)" : "");
            // A token read from a file is never printed, only a generated one.
            if (!options.read_only && options.token_file.empty()) {
                // Shown this once: the front panel with it, and the token
                // for other clients.
                std::printf("http: writes need the token %s; front panel: %s#token=%s\n",
                            token.c_str(), url.c_str(), token.c_str());
            }
        }
    }
    Outcome outcome = Outcome::ok;
    if (started) {
        std::printf("ready; SIGTERM or Ctrl-C stops\n");
        std::fflush(stdout);
        int signal = 0;
        // SIGINT and SIGTERM stay pending while blocked, so sigwait takes the first one sent and
        // this thread resumes here.
        sigwait(&stop_signals, &signal);
        std::printf("stopping (%s)\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    } else {
        fail(error);
        outcome = Outcome::failed;
    }
    // Polling stops before the servers, and units are closed only after all three have stopped.
    hub.stop();
    http.stop();
    modbus.stop();
    // Each unit that fails to close is reported and makes the command fail, and the closed line is
    // then left out.
    for (uint32_t unit : context.session.close_all()) {
        report_failure(command, unit, "close", kLibraryFailed, context);
        outcome = Outcome::failed;
    }
    if (outcome == Outcome::ok) {
        std::printf("closed units %s\n", unit_list(units).c_str());
    }
    std::fflush(stdout);
    return outcome;
}

} // namespace zev_tool
