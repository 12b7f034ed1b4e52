// The Windows libraries reach units through the D2XX driver only.
#include "transport.h"
#include "transport_d2xx.h"

namespace zev {

namespace {

const Transport* const kTransports[] = {&kD2xxTransport};

} // namespace

const Transport* const* transports(uint32_t* count) {
    *count = sizeof kTransports / sizeof kTransports[0];
    return kTransports;
}

} // namespace zev
