/*
 * Walks every transport's listed devices under the discovery lock. Each unit device is probed for
 * its number and closed again, and every device, unit or not, is handed to `each` in listing
 * order.
 */
#include "scan_all.h"

#include "discovery.h"
#include "unit_table.h"

namespace zev {

int scan_all(ScanEach each, void* context) {
    const DiscoveryGuard discovery;
    uint32_t transport_count = 0;
    const Transport* const* list = transports(&transport_count);
    int found = 0;
    bool listed = true;
    for (uint32_t i = 0; i < transport_count; ++i) {
        const Transport& t = *list[i];
        uint32_t count = 0;
        if (!t.list(&count)) {
            listed = false;
            continue;
        }
        count = listed_devices(count);
        for (uint32_t index = 0; index < count; ++index) {
            DeviceInfo info;
            if (!t.describe(index, &info)) {
                listed = false;
                // A device that cannot be described ends this transport's listing, but the
                // remaining transports are still scanned and the result becomes -1.
                break;
            }
            ScannedDevice device{&info, Reason::foreign, 0, 0};
            if (is_unit_device(info)) {
                const Probe probe = probe_device(t, index);
                device.reason = probe.reason;
                device.error = probe.error;
                if (probe.reason == Reason::none) {
                    device.number = probe.number;
                    // The probe leaves the link open only when the unit answered, so closing it
                    // here keeps nothing held once the scan returns.
                    t.close(probe.link.handle);
                    ++found;
                }
            }
            each(device, context);
        }
    }
    return listed ? found : -1;
}

} // namespace zev
