// The Linux libraries reach units through the D2XX driver library when one
// is present, then through the kernel's tty devices: discovery lists the
// D2XX devices first. A unit the D2XX library lists but cannot open, because
// the kernel's driver holds it, is skipped there and found as a tty. What a
// failed open's error number means is this platform's too.
#include "transport.h"
#include "transport_d2xx.h"
#include "transport_tty.h"
#include "why.h"

#include <errno.h>

namespace zev {

namespace {

const Transport* const kTransports[] = {&kD2xxTransport, &kTtyTransport};

} // namespace

const Transport* const* transports(uint32_t* count) {
    *count = sizeof kTransports / sizeof kTransports[0];
    return kTransports;
}

Reason open_failure_reason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return Reason::not_permitted;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
        return Reason::device_gone;
    default:
        // EBUSY, EWOULDBLOCK, and a D2XX refusal (0): held elsewhere.
        return Reason::busy;
    }
}

} // namespace zev
