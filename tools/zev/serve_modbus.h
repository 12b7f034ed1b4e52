// Modbus TCP for `zev serve`, over libmodbus: the map of a unit's words
// onto coils, discrete inputs and registers, the answer to one request,
// and the listener with one thread per client.
//
// The map, for a request to Modbus unit id N:
//   N = 0..247   the unit with number N; coils 0-15 its output bits,
//                discrete inputs 0-15 its input bits, input register 0 its
//                input word and 1 its number, holding register 0 its output
//                word and 1 its direction word;
//   N = 255      every unit 0..255 through one window: unit U's coils and
//                discrete inputs at U*16 + bit, its registers at U*2 + the
//                register above; a request stays within one unit's block;
//   N = 248..254 no unit (gateway path unavailable).
#ifndef ZEV_TOOL_SERVE_MODBUS_H
#define ZEV_TOOL_SERVE_MODBUS_H

#include "serve_units.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;

namespace zev_tool {

// The unit id through which every unit is reached (the window above).
inline constexpr uint8_t kModbusWindowId = 255;

class ModbusHandler {
  public:
    // Writes are answered for the units in `writable` only.
    ModbusHandler(UnitHub& hub, std::vector<uint32_t> writable)
        : hub_(hub), writable_(std::move(writable)) {}

    // Answers the request `req` (a whole TCP frame, as modbus_receive gives
    // it) on `ctx`'s socket. Returns the exception code sent, 0 for a normal
    // reply, or -1 when the request is too short to answer at all.
    int answer(modbus_t* ctx, const uint8_t* req, int length);

  private:
    bool may_write(uint32_t unit) const;

    UnitHub& hub_;
    std::vector<uint32_t> writable_;
};

struct ModbusLimits {
    // Clients served at once; one more is closed as soon as it connects.
    uint32_t clients = 64;
    // A client that sends no request for this long is closed.
    uint32_t idle_s = 60;
    // The bytes of one request must follow each other within this time.
    uint32_t byte_timeout_ms = 500;
    // Requests answered per second on one connection; faster ones wait.
    uint32_t rate = 1000;
};

class ModbusServer {
  public:
    ModbusServer(ModbusHandler& handler, ModbusLimits limits)
        : handler_(handler), limits_(limits) {}
    ~ModbusServer() { stop(); }

    // Listens on `address`:`port` (0: a free port). False with `error` set
    // when it cannot.
    bool start(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Closes the listener and every client, and joins their threads.
    void stop();

  private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop();
    void serve_client(Client& client);
    void reap(bool all);

    ModbusHandler& handler_;
    ModbusLimits limits_;
    std::string address_;
    modbus_t* listener_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex clients_lock_;
    std::list<Client> clients_;
    std::atomic<bool> stopping_{false};
};

} // namespace zev_tool

#endif
