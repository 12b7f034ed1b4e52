// The Linux libraries reach units through the D2XX driver library when one
// is present, then through the kernel's tty devices: discovery lists the
// D2XX devices first. A unit the D2XX library lists but cannot open, because
// the kernel's driver holds it, is skipped there and found as a tty.
#include "transport.h"
#include "transport_d2xx.h"
#include "transport_tty.h"

namespace zev {

namespace {

const Transport* const kTransports[] = {&kD2xxTransport, &kTtyTransport};

} // namespace

const Transport* const* transports(uint32_t* count) {
    *count = sizeof kTransports / sizeof kTransports[0];
    return kTransports;
}

} // namespace zev
