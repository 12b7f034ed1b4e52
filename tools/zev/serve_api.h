// The JSON API of `zev serve`, apart from the HTTP server that carries it:
// who may call it (Host, Origin, bearer token) and the answer to each
// request. The event stream is the server's (serve_http.cpp); it asks
// admit() first like every other request.
//
//   GET /api/units                 {"units":[UNIT...],"writable":BOOL}
//   GET /api/units/N               UNIT
//   PUT /api/units/N/output        {"word":W}        the output word
//   PUT /api/units/N/bits/B        {"on":BOOL}       one output bit
//   PUT /api/units/N/dir           {"word":W}        the direction word
//   GET /api/events                text/event-stream, an "event: unit" with
//                                  UNIT as data for each unit at the start
//                                  and for each change
//
// UNIT is {"unit":N,"input":W,"output":W,"dir":W or null,"answering":BOOL}.
#ifndef ZEV_TOOL_SERVE_API_H
#define ZEV_TOOL_SERVE_API_H

#include "serve_units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zev_tool {

struct ApiPolicy {
    // The bearer token writes need (and reads, unless open_reads).
    std::string token;
    bool read_only = false;
    // Reads without the token: on a loopback listener.
    bool open_reads = true;
    // Host names accepted in the Host header besides IP literals and
    // "localhost" (the --listen name).
    std::vector<std::string> host_names;
};

struct ApiRequest {
    std::string method;
    std::string path;
    // Headers; empty when absent.
    std::string host;
    std::string origin;
    std::string authorization;
    std::string body;
};

struct ApiReply {
    int status = 200;
    std::string body;
    // 401: the reply asks for a bearer token.
    bool authenticate = false;
};

class HttpApi {
  public:
    HttpApi(UnitHub& hub, ApiPolicy policy) : hub_(hub), policy_(std::move(policy)) {}

    // True when `request` may go on: its Host and Origin are this server's
    // and it carries the token where one is needed. Otherwise `reply` holds
    // the refusal.
    bool admit(const ApiRequest& request, ApiReply& reply) const;
    // The answer to a request under /api/ (admit() included).
    ApiReply handle(const ApiRequest& request);

    static std::string unit_json(const UnitState& state);

  private:
    ApiReply change(const ApiRequest& request, uint32_t unit, const std::vector<std::string>& rest);

    UnitHub& hub_;
    ApiPolicy policy_;
};

// An error reply: {"error":TEXT} with `status`.
ApiReply api_error(int status, const std::string& text);

} // namespace zev_tool

#endif
