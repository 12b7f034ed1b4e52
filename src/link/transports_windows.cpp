// The Windows libraries reach units through the D2XX driver only, which
// gives no system error when it refuses to open a device.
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
