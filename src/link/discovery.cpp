#include "discovery.h"

#include "exchange.h"

#include <zuzovEraVe.h>

namespace zev {

namespace {

constexpr uint32_t kUnitUsbId = 0x04036001u; // vendor 0x0403, product 0x6001
constexpr char kUnitDescription[] = "ZERUVUVE";
constexpr char kQueryAnyUnit[] = "FFU/";
constexpr uint32_t kMaxListedDevices = ZEV_MAX_LISTED_DEVICES;

} // namespace

uint32_t listed_devices(uint32_t count) {
    return count > kMaxListedDevices ? kMaxListedDevices : count;
}

// Exact match of the whole description, its terminating NUL included: the
// eight letters compared as one word (copies of constant size are inlined
// by the compiler, no C runtime involved), then the NUL.
static_assert(sizeof kUnitDescription == 9, "eight letters and the NUL");
bool is_unit_device(const DeviceInfo& info) {
    uint64_t letters = 0;
    uint64_t wanted = 0;
    __builtin_memcpy(&letters, info.description, 8);
    __builtin_memcpy(&wanted, kUnitDescription, 8);
    return info.usb_id == kUnitUsbId && letters == wanted && info.description[8] == '\0';
}

Probe probe_device(const Transport& t, uint32_t index) {
    Probe probe{Reason::none, 0, false, 0, Link{&t, nullptr}};
    // Null: held here or elsewhere, not permitted, gone, or a driver that
    // reports success without a handle, which gives nothing to talk to or
    // to close. Not usable: the caller tries the next.
    int error = 0;
    probe.link.handle = t.open(index, &error);
    if (!probe.link.is_open()) {
        probe.reason = open_failure_reason(error);
        probe.error = error;
        return probe;
    }
    if (!t.configure(probe.link.handle)) {
        t.close(probe.link.handle);
        probe.link.handle = nullptr;
        probe.reason = Reason::driver_failed;
        probe.abort = true;
        return probe;
    }
    char reply[32];
    uint32_t number = 0;
    const Outcome outcome = run_exchange(probe.link, kQueryAnyUnit, sizeof kQueryAnyUnit - 1,
                                         kNumberReply, reply, sizeof reply, &number);
    if (outcome == Outcome::ok && number <= 255) {
        probe.number = number;
        return probe;
    }
    t.close(probe.link.handle);
    probe.link.handle = nullptr;
    // A number above 255 (a reply of -1/) is no unit number either.
    probe.reason = outcome == Outcome::ok ? Reason::not_a_number : reason_of(outcome);
    probe.abort = outcome == Outcome::driver_failed;
    return probe;
}

} // namespace zev
