// The D2XX transport alone: the transport list of the Windows libraries,
// and of the virtual-time test programs (the core tests, the fault sweep,
// the fuzz targets), which must never reach a tty whose replies would come
// on the real clock. The D2XX driver gives no system error when it refuses
// to open a device: the device is held elsewhere.
#include "transport.h"
#include "transport_d2xx.h"
#include "why.h"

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
