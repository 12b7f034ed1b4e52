// The HTTP side of `zev serve`: the JSON API (serve_api.h), its event
// stream and the front panel page, on cpp-httplib, with limits on clients,
// request size, idle time and request rate.
#ifndef ZEV_TOOL_SERVE_HTTP_H
#define ZEV_TOOL_SERVE_HTTP_H

#include "serve_api.h"
#include "serve_units.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zev_tool {

struct HttpLimits {
    // Connections served at once (one thread each) and waiting for one;
    // a connection beyond both is answered 503 and closed.
    uint32_t workers = 16;
    uint32_t waiting = 64;
    // Event streams open at once (each holds a worker); more get 503.
    uint32_t streams = 8;
    // Largest request body; a larger one gets 413.
    uint32_t body_bytes = 1024;
    // A connection that sends nothing of a request, or takes no bytes of a
    // reply, for this long is closed; so is an idle kept-alive one.
    uint32_t idle_s = 5;
    // A request must come whole, from its first byte to its last, within
    // this long and in at most this many bytes (request line, headers and
    // body); otherwise its connection is closed.
    uint32_t request_s = 10;
    uint32_t request_bytes = 16384;
    // Requests a second on one connection (and as many at once); beyond
    // that 429.
    uint32_t rate = 100;
};

class HttpServer {
  public:
    HttpServer(UnitHub& hub, HttpApi& api, HttpLimits limits);
    ~HttpServer();

    // Listens on `address`:`port` (0: a free port). False with `error` set
    // when it cannot.
    bool start(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Ends the event streams, stops listening and joins every thread.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

// The front panel page, one self-contained HTML document.
extern const char kPanelPage[];

} // namespace zev_tool

#endif
