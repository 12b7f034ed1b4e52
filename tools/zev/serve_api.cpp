#include "serve_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>

namespace zev_tool {

namespace {

using nlohmann::json;

// Keeps empty pieces, so "/api/units" gives "", "api", "units", and a trailing slash adds a final
// "" that later fails as an index.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// A decimal number up to `highest`, digits only.
bool parse_index(const std::string& text, uint32_t highest, uint32_t& value) {
    // Three digits at most keeps the value small before the range check. Leading zeros pass, so
    // "007" gives 7.
    if (text.empty() || text.size() > 3) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > highest) {
        return false;
    }
    value = v;
    return true;
}

bool same_secret(const std::string& given, const std::string& secret) {
    // Compares every byte whatever differs first, so that the time taken
    // tells nothing about the token.
    unsigned char differ = given.size() == secret.size() ? 0 : 1;
    // Indexes the secret modulo its length so that a longer given token never reads past the
    // secret; a length mismatch is already recorded in differ.
    for (std::size_t i = 0; i < given.size(); ++i) {
        differ |=
            static_cast<unsigned char>(given[i] ^ secret[i % (secret.empty() ? 1 : secret.size())]);
    }
    // An empty secret never matches, so no token, even an empty one, is accepted when none is
    // configured.
    return differ == 0 && !secret.empty();
}

// The name part of a Host header: "127.0.0.1:8502" -> "127.0.0.1",
// "[::1]:8502" -> "::1".
std::string host_name(const std::string& host) {
    // A bracket with no closing ']' gives an empty name, which is not an IP literal, so admit()
    // refuses it.
    if (!host.empty() && host[0] == '[') {
        const auto end = host.find(']');
        return end == std::string::npos ? std::string() : host.substr(1, end - 1);
    }
    // Without a colon find() gives npos and the whole header is the name.
    return host.substr(0, host.find(':'));
}

// Any IPv4 or IPv6 literal counts; the buffer takes the 4 or 16 bytes inet_pton writes and is then
// ignored.
bool is_ip_literal(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// A 16-bit word from a JSON body {"word":W}.
bool body_word(const std::string& body, uint32_t& word) {
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return false;
    }
    const auto it = j.find("word");
    // Only non-negative integers pass: -1 and 3.0 are refused, and so is 65536 at the next check.
    if (it == j.end() || !it->is_number_unsigned()) {
        return false;
    }
    const auto value = it->get<uint64_t>();
    if (value > 0xFFFF) {
        return false;
    }
    word = static_cast<uint32_t>(value);
    return true;
}

bool body_switch(const std::string& body, bool& on) {
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return false;
    }
    const auto it = j.find("on");
    if (it == j.end() || !it->is_boolean()) {
        return false;
    }
    on = it->get<bool>();
    return true;
}

json unit_object(const UnitState& s) {
    json j = {{"unit", s.unit},
              {"input", s.input},
              {"output", s.output},
              {"dir", nullptr},
              {"answering", s.answering}};
    // "dir" stays null until the hub knows the direction word.
    if (s.dir_known) {
        j["dir"] = s.dir;
    }
    return j;
}

} // namespace

ApiReply api_error(int status, const std::string& text) {
    ApiReply reply;
    reply.status = status;
    // The text may quote the request, which need not be UTF-8.
    reply.body = json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
    return reply;
}

std::string HttpApi::unit_json(const UnitState& state) {
    return unit_object(state).dump();
}

bool HttpApi::admit(const ApiRequest& request, ApiReply& reply) const {
    // A page of another site reaches us only under a name of its own (DNS
    // rebinding) or with its own Origin: both are refused.
    if (!request.host.empty()) {
        // An absent Host skips this check entirely.
        const std::string name = host_name(request.host);
        const bool known = is_ip_literal(name) || name == "localhost" ||
                           std::find(policy_.host_names.begin(), policy_.host_names.end(), name) !=
                               policy_.host_names.end();
        if (!known) {
            reply = api_error(403, "unknown host " + name);
            return false;
        }
    }
    if (!request.origin.empty() && request.origin != "http://" + request.host) {
        reply = api_error(403, "requests from " + request.origin + " are not allowed");
        return false;
    }
    // Every method but GET and HEAD counts as a write, including POST, DELETE and PATCH, which
    // handle() then answers 404 or 405.
    const bool write = request.method != "GET" && request.method != "HEAD";
    if (write && policy_.read_only) {
        reply = api_error(403, "the server is read-only");
        return false;
    }
    if (write || !policy_.open_reads) {
        const std::string prefix = "Bearer ";
        const std::string& given = request.authorization;
        // The "Bearer " prefix is matched case-sensitively, and only the text after it is compared
        // with the token.
        if (given.compare(0, prefix.size(), prefix) != 0 ||
            !same_secret(given.substr(prefix.size()), policy_.token)) {
            reply = api_error(401, "a valid bearer token is needed");
            reply.authenticate = true;
            return false;
        }
    }
    return true;
}

ApiReply HttpApi::handle(const ApiRequest& request) {
    ApiReply reply;
    if (!admit(request, reply)) {
        return reply;
    }
    // "/api/units/3/bits/12" gives "", "api", "units", "3", "bits", "12".
    const std::vector<std::string> parts = split_path(request.path);
    // "", "api", "units", N, ...
    if (parts.size() < 3 || !parts[0].empty() || parts[1] != "api" || parts[2] != "units") {
        return api_error(404, "no such resource");
    }
    if (parts.size() == 3) {
        if (request.method != "GET") {
            return api_error(405, "GET only");
        }
        json units = json::array();
        for (const UnitState& s : hub_.states()) {
            units.push_back(unit_object(s));
        }
        reply.body = json{{"units", units}, {"writable", !policy_.read_only}}.dump();
        return reply;
    }
    uint32_t unit = 0;
    // The index must be 0 to 255 and a unit the hub serves; otherwise 404 with the text as sent.
    if (!parse_index(parts[3], 255, unit) || !hub_.serves(unit)) {
        return api_error(404, "unit " + parts[3] + " is not served");
    }
    if (parts.size() == 4) {
        if (request.method != "GET") {
            return api_error(405, "GET only");
        }
        UnitState s;
        hub_.state(unit, s);
        reply.body = unit_json(s);
        return reply;
    }
    // Everything after the unit number goes to change(), which checks the path before the method,
    // so a wrong path is 404 even for GET.
    return change(request, unit, std::vector<std::string>(parts.begin() + 4, parts.end()));
}

ApiReply HttpApi::change(const ApiRequest& request, uint32_t unit,
                         const std::vector<std::string>& rest) {
    // Exactly one of these three shapes is accepted; "output/x" or "bits" alone fall through to
    // 404.
    const bool output = rest.size() == 1 && rest[0] == "output";
    const bool dir = rest.size() == 1 && rest[0] == "dir";
    const bool bit = rest.size() == 2 && rest[0] == "bits";
    if (!output && !dir && !bit) {
        return api_error(404, "no such resource");
    }
    if (request.method != "PUT") {
        return api_error(405, "PUT only");
    }
    Change done = Change::done;
    if (bit) {
        uint32_t index = 0;
        bool on = false;
        // A bad bit index answers 404, like an unknown path, before the body is read.
        if (!parse_index(rest[1], 15, index)) {
            return api_error(404, "bit " + rest[1] + " is not 0..15");
        }
        if (!body_switch(request.body, on)) {
            return api_error(400, "expected {\"on\":true|false}");
        }
        done = hub_.set_bit(unit, index, on);
    } else {
        uint32_t word = 0;
        if (!body_word(request.body, word)) {
            return api_error(400, "expected {\"word\":0..65535}");
        }
        // Both words share the {"word":W} body; the path alone chooses output or direction.
        done = output ? hub_.write(unit, word) : hub_.set_dir(unit, word);
    }
    // Any result other than done is reported as the unit not answering.
    if (done != Change::done) {
        return api_error(502, "unit " + std::to_string(unit) + " does not answer");
    }
    // The reply shows the state read back after the change.
    UnitState s;
    hub_.state(unit, s);
    ApiReply reply;
    reply.body = unit_json(s);
    return reply;
}

} // namespace zev_tool
