// Fuzzes the Modbus request handler of `zev serve`: any bytes as a request
// frame to a unit in memory. A request answered with an exception, or not
// at all, must not have changed the unit.
#include "fake_port.h"
#include "serve_modbus.h"

#include <modbus/modbus.h>

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Setup {
    Setup() : hub(port, 50), handler(hub, {3, 250}) {
        hub.add(3, 0x1A2B, 0, true);
        hub.add(7, 0, 0, true);
        hub.add(250, 0, 0, true);
        socketpair(AF_UNIX, SOCK_STREAM, 0, sockets);
        ctx = modbus_new_tcp("127.0.0.1", 1502);
        modbus_set_socket(ctx, sockets[0]);
    }
    FakePort port;
    zev_tool::UnitHub hub;
    zev_tool::ModbusHandler handler;
    int sockets[2] = {-1, -1};
    modbus_t* ctx = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > MODBUS_TCP_MAX_ADU_LENGTH) {
        return 0;
    }
    const int before = setup.port.changes;
    const int answer = setup.handler.answer(setup.ctx, data, static_cast<int>(size));
    uint8_t reply[512];
    while (recv(setup.sockets[1], reply, sizeof reply, MSG_DONTWAIT) > 0) {
    }
    // An exception for a write that the unit failed (11) may follow a
    // change; every other refusal comes before any.
    if (answer != 0 && answer != MODBUS_EXCEPTION_GATEWAY_TARGET && setup.port.changes != before) {
        std::abort();
    }
    return 0;
}
