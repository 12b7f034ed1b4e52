// The transport list of the virtual-time test programs (the core tests, the
// fault sweep, the fuzz targets): the D2XX transport over the simulated
// driver, and nothing else. A tty unit would be found by their discovery
// and would wait for its replies on the real clock, which never advances
// the virtual one; without the tty transport no tty on the machine can
// reach them. As on Windows, a refused open is a D2XX refusal, which
// carries no system error: the device is held elsewhere.
#include "link/transport.h"
#include "link/transport_d2xx.h"
#include "link/why.h"

namespace zev {

namespace {

const Transport* const kTransports[] = {&kD2xxTransport};

} // namespace

const Transport* const* transports(uint32_t* count) {
    *count = sizeof kTransports / sizeof kTransports[0];
    return kTransports;
}

Reason open_failure_reason(int) {
    return Reason::busy;
}

} // namespace zev
