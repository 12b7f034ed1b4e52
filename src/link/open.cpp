// zuzovEraVeOpen: discovery of a unit by the number it reports, over every
// transport of the platform in turn (transport.h).
#include "exchange.h"
#include "transport.h"
#include "unit_table.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

constexpr uint32_t kUnitUsbId = 0x04036001u; // vendor 0x0403, product 0x6001
constexpr char kUnitDescription[] = "ZERUVUVE";
constexpr char kQueryAnyUnit[] = "FFU/";
// More devices than a host can attach. A transport that reports a larger
// count is believed only this far, so that discovery always ends.
constexpr uint32_t kMaxListedDevices = ZEV_MAX_LISTED_DEVICES;

// Exact match of the whole description, its terminating NUL included: the
// eight letters compared as one word (copies of constant size are inlined
// by the compiler, no C runtime involved), then the NUL.
static_assert(sizeof kUnitDescription == 9, "eight letters and the NUL");
bool is_unit_description(const char* description) {
    uint64_t letters = 0;
    uint64_t wanted = 0;
    __builtin_memcpy(&letters, description, 8);
    __builtin_memcpy(&wanted, kUnitDescription, 8);
    return letters == wanted && description[8] == '\0';
}

enum class Probe : uint8_t { match, other, abort };

// Opens device `index`, sets it up and asks for its unit number. On a match
// the link is left open in *kept; otherwise it is closed again.
Probe probe_device(const Transport& t, uint32_t index, uint32_t wanted, Link* kept) {
    // Null: already open here or elsewhere, gone, or a driver that reports
    // success without a handle, which gives nothing to talk to or to close.
    // Not usable: try the next.
    const Link link{&t, t.open(index)};
    if (!link.is_open()) {
        return Probe::other;
    }
    if (!t.configure(link.handle)) {
        t.close(link.handle);
        return Probe::abort;
    }
    char reply[32];
    uint32_t number = 0;
    const Outcome outcome = run_exchange(link, kQueryAnyUnit, sizeof kQueryAnyUnit - 1,
                                         kNumberReply, reply, sizeof reply, &number);
    if (outcome == Outcome::ok && number <= 255 && number == wanted) {
        *kept = link;
        return Probe::match;
    }
    t.close(link.handle);
    return outcome == Outcome::driver_failed ? Probe::abort : Probe::other;
}

// Scans the devices of one transport. 1: found and stored; 0: not there;
// -1: a failure that ends discovery.
int scan_transport(const Transport& t, uint32_t unit) {
    uint32_t count = 0;
    if (!t.list(&count)) {
        return -1;
    }
    if (count > kMaxListedDevices) {
        count = kMaxListedDevices;
    }
    for (uint32_t index = 0; index < count; ++index) {
        DeviceInfo info;
        if (!t.describe(index, &info)) {
            return -1;
        }
        if (info.usb_id != kUnitUsbId || !is_unit_description(info.description)) {
            continue;
        }
        Link link;
        const Probe probe = probe_device(t, index, unit, &link);
        if (probe == Probe::abort) {
            return -1;
        }
        if (probe == Probe::match) {
            const UnitGuard guard(unit);
            // A link already held for this unit would otherwise leak.
            const Link replaced = table_link(unit);
            if (replaced.is_open()) {
                replaced.transport->close(replaced.handle);
            }
            table_store(unit, link);
            return 1;
        }
    }
    return 0;
}

} // namespace

} // namespace zev

using namespace zev;

ZEV_API int ZEV_CALL zuzovEraVeOpen(zev_ulong unit) {
    if (unit >= kUnitCount) {
        return 0;
    }
    // One scan at a time: a device that one scan has open for its query
    // would otherwise be refused to, and skipped by, another.
    const DiscoveryGuard discovery;
    uint32_t count = 0;
    const Transport* const* list = transports(&count);
    for (uint32_t i = 0; i < count; ++i) {
        const int found = scan_transport(*list[i], static_cast<uint32_t>(unit));
        if (found != 0) {
            return found > 0 ? 1 : 0;
        }
    }
    return 0;
}
