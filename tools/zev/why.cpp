/*
 * Turns failure reasons and errno values into user-facing text: short names for JSON, phrases for
 * devices a scan could not read, and full sentences for failed calls on a numbered unit. The
 * device and failure texts add the system's errno description through with_error when an error is
 * set. Both reuse permission_advice for the not-permitted case. The functions share no state, so
 * any call order works.
 */
#include "why.h"

#include "api.h"

#include <cstring>

namespace zev_tool {

namespace {

// Error 0 leaves the text unchanged; a nonzero error adds the strerror text in parentheses, so
// "gone" becomes "gone (<strerror text>)".
std::string with_error(const std::string& text, int error) {
    return error != 0 ? text + " (" + std::strerror(error) + ")" : text;
}

// The leading space lets the port slot into "the unit device" phrases; an empty port gives "", so
// the phrase still reads "the unit device is busy".
std::string at(const std::string& port) {
    return port.empty() ? "" : " " + port;
}

} // namespace

// Any value not listed, including numbers outside ZEV_WHY_*, maps to "unknown".
std::string reason_name(int reason) {
    switch (reason) {
    case ZEV_WHY_NONE:
        return "none";
    case ZEV_WHY_NO_UNIT:
        return "no-unit";
    case ZEV_WHY_BUSY:
        return "busy";
    case ZEV_WHY_NOT_PERMITTED:
        return "not-permitted";
    case ZEV_WHY_SILENT:
        return "silent";
    case ZEV_WHY_NOT_A_NUMBER:
        return "not-a-number";
    case ZEV_WHY_FLOODED:
        return "flooded";
    case ZEV_WHY_DEVICE_GONE:
        return "device-gone";
    case ZEV_WHY_DRIVER_FAILED:
        return "driver-failed";
    case ZEV_WHY_REFUSED:
        return "refused";
    case ZEV_WHY_NOT_OPEN:
        return "not-open";
    case ZEV_WHY_FOREIGN:
        return "foreign";
    default:
        return "unknown";
    }
}

std::string permission_advice() {
    return "add yourself to the group that owns it (sudo usermod -aG dialout $USER, or "
           "plugdev with the udev rule udev/60-zuzovEraVe.rules installed in "
           "/etc/udev/rules.d) and log in again";
}

// Reasons without their own phrase here, such as NO_UNIT, FLOODED, REFUSED or NOT_OPEN, fall back
// to their JSON name.
std::string device_text(int reason, int error) {
    switch (reason) {
    case ZEV_WHY_FOREIGN:
        return "not a unit";
    case ZEV_WHY_BUSY:
        return with_error("busy: another program or handle holds it", error);
    case ZEV_WHY_NOT_PERMITTED:
        return with_error("not permitted", error) + ": " + permission_advice();
    case ZEV_WHY_SILENT:
        return "no answer";
    case ZEV_WHY_NOT_A_NUMBER:
        return "answer is no unit number";
    case ZEV_WHY_DEVICE_GONE:
        return with_error("gone", error);
    case ZEV_WHY_DRIVER_FAILED:
        return with_error("the driver failed", error);
    default:
        return reason_name(reason);
    }
}

std::string failure_text(const Failure& failure, uint32_t unit) {
    // This is built before the known check so BUSY and NOT_PERMITTED can extend it; for unit 7 it
    // reads "no unit answers to number 7".
    const std::string none = "no unit answers to number " + std::to_string(unit);
    // Without a recorded reason, the reason, error and port fields are ignored.
    if (!failure.known) {
        return "the library reported a failure";
    }
    switch (failure.reason) {
    case ZEV_WHY_NO_UNIT:
        return none;
    // Unlike NOT_PERMITTED, this message leaves out the errno text even when one is set.
    case ZEV_WHY_BUSY:
        return none + ", but the unit device" + at(failure.port) +
               " is busy: another program or handle holds it, and unit " + std::to_string(unit) +
               " may be behind it";
    case ZEV_WHY_NOT_PERMITTED:
        return with_error(none + ", but the unit device" + at(failure.port) + " may not be opened",
                          failure.error) +
               ": " + permission_advice();
    case ZEV_WHY_SILENT:
        return "the unit did not reply in time";
    case ZEV_WHY_NOT_A_NUMBER:
        return "the unit's reply held no number";
    case ZEV_WHY_FLOODED:
        return "the link keeps sending: its stale bytes could not be cleared in time";
    case ZEV_WHY_DEVICE_GONE:
        return with_error("the unit's device went away (unplugged?)", failure.error);
    case ZEV_WHY_DRIVER_FAILED:
        return with_error("the driver reported a failure", failure.error);
    case ZEV_WHY_REFUSED:
        return "the library refused an argument (nothing was sent)";
    case ZEV_WHY_NOT_OPEN:
        return "the unit is not open";
    default:
        return "the library reported a failure";
    }
}

} // namespace zev_tool
