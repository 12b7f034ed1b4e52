// zuzovEraVeOpen: discovery of a unit by the number it reports, over every
// transport of the platform in turn (transport.h).
#include "discovery.h"
#include "transport.h"
#include "unit_table.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

// Why a discovery that found nothing found nothing: a device that could
// not be opened for want of permission tells the most (the unit may be
// behind it, and the user can change it), then one held elsewhere;
// otherwise no unit reports the number.
int weight(Reason reason) {
    return reason == Reason::not_permitted ? 2 : reason == Reason::busy ? 1 : 0;
}

struct Search {
    uint32_t wanted;
    Why why; // the reason so far
};

void consider(Search* search, const Probe& probe, const DeviceInfo& info) {
    if (weight(probe.reason) > weight(search->why.reason)) {
        set_why(&search->why, probe.reason, probe.error, info.port);
    }
}

// Scans the devices of one transport. 1: found and stored; 0: not there;
// -1: a failure that ends discovery (its reason in search->why).
int scan_transport(const Transport& t, Search* search) {
    uint32_t count = 0;
    if (!t.list(&count)) {
        set_why(&search->why, Reason::driver_failed);
        return -1;
    }
    count = listed_devices(count);
    for (uint32_t index = 0; index < count; ++index) {
        DeviceInfo info;
        if (!t.describe(index, &info)) {
            set_why(&search->why, Reason::driver_failed);
            return -1;
        }
        if (!is_unit_device(info)) {
            continue;
        }
        const Probe probe = probe_device(t, index);
        if (probe.abort) {
            set_why(&search->why, probe.reason, probe.error, info.port);
            return -1;
        }
        if (probe.reason != Reason::none) {
            consider(search, probe, info);
            continue;
        }
        if (probe.number != search->wanted) {
            t.close(probe.link.handle);
            continue;
        }
        const UnitGuard guard(search->wanted);
        // A link already held for this unit would otherwise leak.
        const Link replaced = table_link(search->wanted);
        if (replaced.is_open()) {
            replaced.transport->close(replaced.handle);
        }
        table_store(search->wanted, probe.link);
        return 1;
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
    Search search;
    search.wanted = static_cast<uint32_t>(unit);
    set_why(&search.why, Reason::no_unit);
    uint32_t count = 0;
    const Transport* const* list = transports(&count);
    int found = 0;
    for (uint32_t i = 0; i < count && found == 0; ++i) {
        found = scan_transport(*list[i], &search);
    }
    if (found > 0) {
        g_unit_table.discovery_why.reason = Reason::none;
        return 1;
    }
    // The reason goes to the discovery's record and to the unit's.
    copy_why(&g_unit_table.discovery_why, search.why);
    const UnitGuard guard(search.wanted);
    table_note(search.wanted, search.why.reason, search.why.error, search.why.port);
    return 0;
}
