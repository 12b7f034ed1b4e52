/*
 * Natively, the scan is handed to the library's own scan function. each_device is passed as the
 * callback and the caller's DeviceEach as its context; each reported zev_device is copied into a
 * DeviceSeen.
 */
#include "device_scan.h"

namespace zev_tool {

namespace {

void each_device(const zev_device* device, void* context) {
    DeviceSeen seen;
    seen.port = device->port;
    seen.description = device->description;
    seen.usb_id = device->usb_id;
    seen.unit = device->unit;
    seen.reason = device->reason;
    seen.error = device->error;
    (*static_cast<const DeviceEach*>(context))(seen);
}

} // namespace

int scan_devices(const Api& api, const DeviceEach& each, std::string& error) {
    if (api.scan == nullptr) {
        error = "this library has no zuzovEraVeScan (an older version?)";
        return -2;
    }
    return api.scan(each_device, const_cast<DeviceEach*>(&each));
}

} // namespace zev_tool
