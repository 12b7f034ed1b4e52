// The connections of the HTTP server: cpp-httplib's request handling over a
// socket of ours, whose reading of one request ends at a deadline. The
// library's own socket gives a time-out per read only, so a client that
// sends a request a byte at a time could hold a worker for as long as it
// liked; here the whole request, from its first byte to its last, must come
// within `request_s` and be at most `request_bytes` long, or the
// connection is closed.
#ifndef ZEV_TOOL_SERVE_HTTP_CONNECTION_H
#define ZEV_TOOL_SERVE_HTTP_CONNECTION_H

#include <httplib.h>

#include <cstddef>
#include <cstdint>

namespace zev_tool {

class BoundedServer : public httplib::Server {
  public:
    BoundedServer(uint32_t request_s, size_t request_bytes)
        : request_s_(request_s), request_bytes_(request_bytes) {}

    // Lets the kernel hold as many connections not yet accepted as the
    // system allows. cpp-httplib listens with a backlog of 5: a burst of
    // connections faster than its accepting thread would be dropped and
    // retried a second later, behind connections that came after them.
    // Called once the server is bound.
    void lengthen_backlog();

  private:
    // One connection, on a worker: its kept-alive requests in turn, then
    // the socket closed.
    bool process_and_close_socket(socket_t sock) override;

    // Waits for the first byte of the next request on a kept-alive
    // connection; false when none comes in time or the server stops.
    bool next_request_starts(socket_t sock, bool buffered) const;

    uint32_t request_s_;
    size_t request_bytes_;
};

} // namespace zev_tool

#endif
