/*
 * Runs the HTTP side on cpp-httplib: the front panel page at "/", the event stream at /api/events,
 * and every other /api/ request through HttpApi::handle(). Connections run on Workers, a fixed
 * thread pool whose full queue still takes an extra connection, put first in line with the
 * thread-local t_refuse set so the pre-routing handler answers it 503 at once. The same handler
 * charges each request to a per-worker token bucket keyed by peer address and port. start() sets
 * limits, socket options and routes, binds, then listens on its own thread; stop() sets stopping,
 * which ends event streams, then stops the server and joins the listener.
 */
#include "serve_http.h"

#include "serve_http_connection.h"

#include <httplib.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zev_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Set while a worker serves a connection that came when every worker was
// busy and the waiting line full: it is answered 503 and closed.
thread_local bool t_refuse = false;

// The request budget of the connection this worker serves.
struct Bucket {
    // The peer address and port this bucket belongs to; a request from another connection resets
    // it.
    std::string connection;
    double tokens = 0;
    Clock::time_point last;
};
thread_local Bucket t_bucket;

// A fixed set of workers with a bounded waiting line.
class Workers : public httplib::TaskQueue {
  public:
    // Each thread runs work() until shutdown, serving one connection at a time.
    Workers(uint32_t workers, uint32_t waiting) : waiting_(waiting) {
        for (uint32_t i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (jobs_.size() >= waiting_) {
                // The connection still has to be read and closed: first in
                // line, and answered at once.
                jobs_.push_front([fn] {
                    // The flag is thread-local, so it marks only this worker while it serves the
                    // refused connection.
                    t_refuse = true;
                    fn();
                    t_refuse = false;
                });
            } else {
                jobs_.push_back(std::move(fn));
            }
        }
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            shut_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(lock_);
                // After shutdown, jobs still queued are run first; a thread returns only when
                // shut_ is set and the queue is empty.
                ready_.wait(lock, [this] { return shut_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::size_t waiting_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool shut_ = false;
};

// Absent headers come back empty, which admit() reads as "not sent".
ApiRequest api_request(const httplib::Request& req) {
    ApiRequest r;
    r.method = req.method;
    r.path = req.path;
    r.host = req.get_header_value("Host");
    r.origin = req.get_header_value("Origin");
    r.authorization = req.get_header_value("Authorization");
    r.body = req.body;
    return r;
}

void send(const ApiReply& reply, httplib::Response& res) {
    res.status = reply.status;
    // Every API reply, errors included, is marked not to be cached.
    res.set_header("Cache-Control", "no-store");
    if (reply.authenticate) {
        res.set_header("WWW-Authenticate", "Bearer");
    }
    res.set_content(reply.body, "application/json");
}

// "event: unit" lines for each unit whose version is not in `sent`.
std::string unit_events(const UnitHub& hub, std::map<uint32_t, uint64_t>& sent) {
    std::string text;
    for (const UnitState& s : hub.states()) {
        auto it = sent.find(s.unit);
        // A unit is sent again only when its version differs from the last one sent on this
        // stream; the first pass sends all.
        if (it != sent.end() && it->second == s.version) {
            continue;
        }
        sent[s.unit] = s.version;
        text += "event: unit\ndata: " + HttpApi::unit_json(s) + "\n\n";
    }
    return text;
}

} // namespace

struct HttpServer::Impl {
    Impl(UnitHub& h, HttpApi& a, HttpLimits l)
        : hub(h), api(a), limits(l), server(l.request_s, l.request_bytes) {}

    // False (with 429 in `res`) when the connection has used up its
    // requests for now.
    bool within_rate(const httplib::Request& req, httplib::Response& res) const {
        // One worker serves one connection at a time, so a thread-local bucket keyed this way
        // belongs to a single connection.
        const std::string connection = req.remote_addr + " " + std::to_string(req.remote_port);
        const Clock::time_point now = Clock::now();
        if (t_bucket.connection != connection) {
            // A new connection starts with a full bucket of `rate` tokens.
            t_bucket = Bucket{connection, static_cast<double>(limits.rate), now};
        }
        const double seconds = std::chrono::duration<double>(now - t_bucket.last).count();
        t_bucket.last = now;
        t_bucket.tokens =
            std::min(static_cast<double>(limits.rate), t_bucket.tokens + seconds * limits.rate);
        if (t_bucket.tokens < 1.0) {
            send(api_error(429, "too many requests"), res);
            return false;
        }
        t_bucket.tokens -= 1.0;
        return true;
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        ApiReply refused;
        if (!api.admit(api_request(req), refused)) {
            send(refused, res);
            return;
        }
        // fetch_add returns the old count, so with limit 8 the ninth stream sees 8, undoes its
        // increment and gets 503.
        if (streams.fetch_add(1) >= limits.streams) {
            streams.fetch_sub(1);
            send(api_error(503, "too many event streams"), res);
            return;
        }
        res.set_header("Cache-Control", "no-store");
        // Shared pointers keep the per-stream state alive across calls of the content provider,
        // which is copied by httplib.
        auto sent = std::make_shared<std::map<uint32_t, uint64_t>>();
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, sent, first](size_t, httplib::DataSink& sink) {
                if (stopping) {
                    sink.done();
                    return true;
                }
                std::string text;
                if (*first) {
                    *first = false;
                    // The first chunk sets the client's reconnect delay to 2000 ms and sends every
                    // unit.
                    text = "retry: 2000\n\n" + unit_events(hub, *sent);
                } else {
                    // A comment now and then finds a reader that has gone.
                    constexpr int kSlices = 30;
                    uint64_t seen = hub.version_sum();
                    // Each slice waits up to 500 ms for a change, so a quiet stream writes an idle
                    // comment about every 15 s, and stopping is noticed between slices.
                    for (int i = 0; i < kSlices && text.empty() && !stopping; ++i) {
                        seen = hub.wait_change(seen, 500);
                        text = unit_events(hub, *sent);
                    }
                    if (text.empty()) {
                        text = ": idle\n\n";
                    }
                }
                // A failed write returns false, which ends the stream.
                return sink.write(text.data(), text.size());
            },
            [this](bool) { streams.fetch_sub(1); });
    }

    UnitHub& hub;
    HttpApi& api;
    HttpLimits limits;
    BoundedServer server;
    std::thread listener;
    std::atomic<uint32_t> streams{0};
    std::atomic<bool> stopping{false};
};

HttpServer::HttpServer(UnitHub& hub, HttpApi& api, HttpLimits limits)
    : impl_(std::make_unique<Impl>(hub, api, limits)) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const std::string& address, uint16_t port, std::string& error) {
    Impl& m = *impl_;
    httplib::Server& s = m.server;
    const HttpLimits limits = m.limits;
    // limits is copied into the factory because it is called by httplib when listening starts.
    s.new_task_queue = [limits] { return new Workers(limits.workers, limits.waiting); };
    s.set_payload_max_length(limits.body_bytes);
    s.set_read_timeout(limits.idle_s, 0);
    s.set_write_timeout(limits.idle_s, 0);
    s.set_keep_alive_timeout(limits.idle_s);
    // After 100 requests a kept-alive connection is closed.
    s.set_keep_alive_max_count(100);
    // Replies go out in several writes (headers, body): without TCP_NODELAY,
    // which accepted sockets take from the listener, each reply would wait
    // for the client's delayed acknowledgement.
    s.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // Runs before routing: a refused connection gets 503 and "Connection: close", and every other
    // request is charged one token first.
    s.set_pre_routing_handler([&m](const httplib::Request& req, httplib::Response& res) {
        if (t_refuse) {
            send(api_error(503, "too many clients"), res);
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return m.within_rate(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                       : httplib::Server::HandlerResponse::Handled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        // Nothing of the page comes from elsewhere, it talks only to this
        // server, and no other site may frame it.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
        res.set_content(kPanelPage, "text/html; charset=utf-8");
    });
    // Registered before the /api/.* patterns so the event stream, not handle(), answers this path.
    s.Get("/api/events",
          [&m](const httplib::Request& req, httplib::Response& res) { m.events(req, res); });
    const auto api = [&m](const httplib::Request& req, httplib::Response& res) {
        send(m.api.handle(api_request(req)), res);
    };
    // All these methods reach handle(), so admit() and its 401/403 replies apply to them too.
    s.Get("/api/.*", api);
    s.Put("/api/.*", api);
    s.Post("/api/.*", api);
    s.Delete("/api/.*", api);
    s.Patch("/api/.*", api);

    if (port == 0) {
        // With port 0 the system picks a free port, which is kept in port_.
        const int bound = s.bind_to_any_port(address);
        if (bound <= 0) {
            error = "http: cannot listen on " + address;
            return false;
        }
        port_ = static_cast<uint16_t>(bound);
    } else {
        if (!s.bind_to_port(address, port)) {
            error = "http: cannot listen on " + address + ":" + std::to_string(port);
            return false;
        }
        port_ = port;
    }
    // Raises the listen backlog to SOMAXCONN on the already bound socket.
    m.server.lengthen_backlog();
    // listen_after_bind() blocks until the server is stopped, so it runs on its own thread.
    m.listener = std::thread([&s] { s.listen_after_bind(); });
    return true;
}

void HttpServer::stop() {
    Impl& m = *impl_;
    // exchange() makes stop() run once; the destructor calls it again.
    if (m.stopping.exchange(true)) {
        return;
    }
    // stopping is set first so open event streams finish on their next call instead of holding
    // workers during shutdown.
    m.server.stop();
    if (m.listener.joinable()) {
        m.listener.join();
    }
}

} // namespace zev_tool
