// The Linux libraries' extra exports: why a call failed (why.h) and the
// scan of every device (scan_all.h), under plain C names. The Windows DLLs
// do not have them.
#include "scan_all.h"
#include "unit_table.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

// Ties each internal reason number to the public header's ZEV_WHY_* number, so fill can return the
// enum as an int that callers compare with the header's constants; renumbering either side stops
// the build here.
static_assert(static_cast<int>(Reason::none) == ZEV_WHY_NONE &&
                  static_cast<int>(Reason::no_unit) == ZEV_WHY_NO_UNIT &&
                  static_cast<int>(Reason::busy) == ZEV_WHY_BUSY &&
                  static_cast<int>(Reason::not_permitted) == ZEV_WHY_NOT_PERMITTED &&
                  static_cast<int>(Reason::silent) == ZEV_WHY_SILENT &&
                  static_cast<int>(Reason::not_a_number) == ZEV_WHY_NOT_A_NUMBER &&
                  static_cast<int>(Reason::flooded) == ZEV_WHY_FLOODED &&
                  static_cast<int>(Reason::device_gone) == ZEV_WHY_DEVICE_GONE &&
                  static_cast<int>(Reason::driver_failed) == ZEV_WHY_DRIVER_FAILED &&
                  static_cast<int>(Reason::refused) == ZEV_WHY_REFUSED &&
                  static_cast<int>(Reason::not_open) == ZEV_WHY_NOT_OPEN &&
                  static_cast<int>(Reason::foreign) == ZEV_WHY_FOREIGN,
              "the header's reason numbers");
// Both public port buffers hold exactly kPortSize bytes, so copying a stored port text (at most 95
// characters plus its NUL) never cuts it.
static_assert(sizeof zev_why{}.port == kPortSize && sizeof zev_device{}.port == kPortSize,
              "port texts");

// Copies at most cap - 1 characters and always ends with a NUL; a 200-character source into 96
// bytes keeps the first 95.
void copy_text(char* to, const char* from, uint32_t cap) {
    uint32_t i = 0;
    for (; i + 1 < cap && from[i] != '\0'; ++i) {
        to[i] = from[i];
    }
    to[i] = '\0';
}

// A null `out` is allowed: the reason number is still returned, so a caller can ask for it alone.
int fill(zev_why* out, const Why& why) {
    if (out != nullptr) {
        out->reason = static_cast<int>(why.reason);
        out->error = why.error;
        copy_text(out->port, why.port, sizeof out->port);
    }
    return static_cast<int>(why.reason);
}

struct ScanCall {
    zev_device_fn each;
    void* context;
};

// Bridges scan_all's per-device callback to the caller's C callback; `context` is the ScanCall
// built in zuzovEraVeScan. The zev_device lives on this stack frame, so it is valid only during
// `each`. A device that failed, for example as busy, reports unit -1 with its reason.
void report(const ScannedDevice& device, void* context) {
    const ScanCall& call = *static_cast<const ScanCall*>(context);
    zev_device out;
    copy_text(out.port, device.info->port, sizeof out.port);
    copy_text(out.description, device.info->description, sizeof out.description);
    out.usb_id = device.info->usb_id;
    out.unit = device.reason == Reason::none ? static_cast<int>(device.number) : -1;
    out.reason = static_cast<int>(device.reason);
    out.error = device.error;
    call.each(&out, call.context);
}

} // namespace

} // namespace zev

using namespace zev;

extern "C" {

// A number of 256 or more has no slot, so it is answered as refused from a local Why, without a
// lock and without touching the table.
ZEV_API int zuzovEraVeWhy(zev_ulong unit, zev_why* why) {
    if (unit >= kUnitCount) {
        Why refused;
        set_why(&refused, Reason::refused);
        return fill(why, refused);
    }
    // The unit's lock keeps this read from interleaving with a failing call on the same unit that
    // is rewriting its Why.
    const UnitGuard guard(static_cast<uint32_t>(unit));
    return fill(why, g_unit_table.why[unit]);
}

ZEV_API int zuzovEraVeWhyDiscovery(zev_why* why) {
    const DiscoveryGuard discovery;
    return fill(why, g_unit_table.discovery_why);
}

// A null callback returns -1 before any scan; otherwise the result is scan_all's own.
ZEV_API int zuzovEraVeScan(zev_device_fn each, void* context) {
    if (each == nullptr) {
        return -1;
    }
    ScanCall call{each, context};
    return scan_all(report, &call);
}

} // extern "C"
