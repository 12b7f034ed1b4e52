#include "serve_http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace zev_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `sock` is ready for `events` or `until` has passed; true when
// ready (a hang-up or an error counts: the read or write that follows says
// what it is).
bool ready(socket_t sock, short events, Clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{sock, events, 0};
        const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The address `get` (getpeername or getsockname) gives for `sock`, as text
// and port; left as it is when there is none.
void address_of(socket_t sock, int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (get(sock, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return;
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A connection's socket as cpp-httplib reads and writes it. Reads come from
// a buffer (the request parser takes a byte at a time) and stop for good,
// with -1, once the current request has used up its time or its bytes; the
// connection then ends after the answer to that request. Each read and each
// write also waits at most the server's time-out for the socket.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(socket_t sock, std::chrono::seconds read_wait, std::chrono::seconds write_wait)
        : sock_(sock), read_wait_(read_wait), write_wait_(write_wait) {}

    void begin_request(Clock::time_point deadline, size_t bytes) {
        deadline_ = deadline;
        bytes_left_ = bytes;
    }

    // True once a read was refused because the request used up its time or
    // its bytes, or the client sent nothing for the read time-out: what
    // follows on the connection cannot be trusted as the start of a request.
    bool cut() const { return cut_; }

    bool has_buffered() const { return start_ < end_; }

    bool is_readable() const override {
        return has_buffered() || ready(sock_, POLLIN, read_until());
    }

    bool is_writable() const override { return ready(sock_, POLLOUT, Clock::now() + write_wait_); }

    ssize_t read(char* ptr, size_t size) override {
        if (bytes_left_ == 0) {
            cut_ = true;
            return -1;
        }
        size = std::min(size, bytes_left_);
        if (!has_buffered()) {
            // Bytes already buffered have come; only a wait for more is
            // bounded by the deadline, so the clock is read once a receive.
            if (Clock::now() >= deadline_ || !ready(sock_, POLLIN, read_until())) {
                cut_ = true;
                return -1;
            }
            const ssize_t n = receive(buffer_, sizeof buffer_);
            if (n <= 0) {
                return n;
            }
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        bytes_left_ -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t n;
        do {
            n = send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, getsockname, ip, port);
    }

    socket_t socket() const override { return sock_; }

  private:
    Clock::time_point read_until() const { return std::min(deadline_, Clock::now() + read_wait_); }

    ssize_t receive(char* ptr, size_t size) const {
        ssize_t n;
        do {
            n = recv(sock_, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    socket_t sock_;
    std::chrono::seconds read_wait_;
    std::chrono::seconds write_wait_;
    Clock::time_point deadline_{};
    size_t bytes_left_ = 0;
    bool cut_ = false;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

} // namespace

void BoundedServer::lengthen_backlog() {
    // On a socket that listens already, listen() only sets the backlog.
    ::listen(svr_sock_, SOMAXCONN);
}

bool BoundedServer::next_request_starts(socket_t sock, bool buffered) const {
    if (buffered) {
        return true;
    }
    // In slices, so that a stopped server lets its idle connections go soon.
    constexpr auto kSlice = std::chrono::milliseconds(200);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return false;
        }
        if (ready(sock, POLLIN, std::min(end, now + kSlice))) {
            return true;
        }
    }
    return false;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, std::chrono::seconds(read_timeout_sec_),
                            std::chrono::seconds(write_timeout_sec_));
    bool ok = false;
    for (size_t left = keep_alive_max_count_;
         left > 0 && next_request_starts(sock, stream.has_buffered()); --left) {
        stream.begin_request(Clock::now() + std::chrono::seconds(request_s_), request_bytes_);
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || stream.cut()) {
            break;
        }
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

} // namespace zev_tool
