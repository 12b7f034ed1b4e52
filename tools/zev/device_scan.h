// A scan of every attached device in one pass (each unit device opened and
// asked for its number once): natively the loaded library's zuzovEraVeScan
// (device_scan_posix.cpp); in zev.exe the library's own discovery code,
// built into zev over its own run-time binding of FTD2XX.dll
// (device_scan_windows.cpp), since the DLLs export nothing more than their
// eighteen functions.
#ifndef ZEV_TOOL_DEVICE_SCAN_H
#define ZEV_TOOL_DEVICE_SCAN_H

#include "api.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zev_tool {

struct DeviceSeen {
    std::string port;        // tty path, or D2XX index, serial number and location
    std::string description; // the USB product description
    uint32_t usb_id = 0;
    int unit = -1;  // the number its unit reported; -1 for none
    int reason = 0; // ZEV_WHY_NONE when a unit answered, else why not
    int error = 0;  // errno of a failed open
};

using DeviceEach = std::function<void(const DeviceSeen&)>;

// Calls `each` for every device as it is probed. Returns the number of
// units that answered; -1 when a driver could not list its devices; -2
// when no scan is to be had (`error` says why).
int scan_devices(const Api& api, const DeviceEach& each, std::string& error);

} // namespace zev_tool

#endif
