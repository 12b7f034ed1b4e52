/*
 * In zev.exe, the built-in scan_all is run once zev::d2xx::available has bound the driver.
 * each_device copies every ScannedDevice into a DeviceSeen before passing it on.
 */
#include "device_scan.h"

#include "../../src/link/d2xx_bind.h"
#include "../../src/link/scan_all.h"

namespace zev_tool {

namespace {

void each_device(const zev::ScannedDevice& device, void* context) {
    DeviceSeen seen;
    seen.port = device.info->port;
    seen.description = device.info->description;
    seen.usb_id = device.info->usb_id;
    // A unit number is kept only when the reason is none; otherwise unit stays -1, meaning no unit
    // answered.
    seen.unit = device.reason == zev::Reason::none ? static_cast<int>(device.number) : -1;
    seen.reason = static_cast<int>(device.reason);
    seen.error = device.error;
    (*static_cast<const DeviceEach*>(context))(seen);
}

} // namespace

int scan_devices(const Api&, const DeviceEach& each, std::string& error) {
    if (!zev::d2xx::available()) {
        error = "no D2XX driver library found (FTD2XX.dll)";
        return -2;
    }
    return zev::scan_all(each_device, const_cast<DeviceEach*>(&each));
}

} // namespace zev_tool
