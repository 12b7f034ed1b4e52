// zev.exe's own binding of the D2XX driver, for the discovery code it
// builds in (device_scan_windows.cpp): FTD2XX.dll is loaded when a scan
// first needs it and its operations are bound by the ordinals the libraries
// import them by, so that zev.exe starts without the driver and finds the
// same FTD2XX.dll (the simulated one with --sim) the library uses.
#include "../../src/link/d2xx_bind.h"
#include "zev_names.h"

#include <windows.h>

#include <cstring>

namespace zev::d2xx {

namespace {

struct Api {
    decltype(&FT_CreateDeviceInfoList) list;
    decltype(&FT_GetDeviceInfoDetail) info;
    decltype(&FT_Open) open;
    decltype(&FT_SetBaudRate) baud;
    decltype(&FT_SetTimeouts) timeouts;
    decltype(&FT_SetDataCharacteristics) data;
    decltype(&FT_Write) write;
    decltype(&FT_GetStatus) status;
    decltype(&FT_Read) read;
    decltype(&FT_Close) close;
};

Api g_api;
int g_state; // 0: not looked for, 1: bound, 2: absent

template <typename F> bool bind(HMODULE module, const char* name, F* fn) {
    for (const zev_names::DriverOperation& op : zev_names::kDriver) {
        if (std::strcmp(op.name, name) == 0) {
            *fn = reinterpret_cast<F>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(op.ordinal))));
            return *fn != nullptr;
        }
    }
    return false;
}

} // namespace

bool available() {
    if (g_state == 0) {
        HMODULE module = LoadLibraryA("FTD2XX.dll");
        Api api{};
        const bool ok =
            module != nullptr && bind(module, "FT_CreateDeviceInfoList", &api.list) &&
            bind(module, "FT_GetDeviceInfoDetail", &api.info) &&
            bind(module, "FT_Open", &api.open) && bind(module, "FT_SetBaudRate", &api.baud) &&
            bind(module, "FT_SetTimeouts", &api.timeouts) &&
            bind(module, "FT_SetDataCharacteristics", &api.data) &&
            bind(module, "FT_Write", &api.write) && bind(module, "FT_GetStatus", &api.status) &&
            bind(module, "FT_Read", &api.read) && bind(module, "FT_Close", &api.close);
        if (ok) {
            g_api = api;
        }
        g_state = ok ? 1 : 2;
    }
    return g_state == 1;
}

d2xx_status CreateDeviceInfoList(d2xx_u32* count) {
    return g_api.list(count);
}
d2xx_status GetDeviceInfoDetail(d2xx_u32 index, d2xx_u32* flags, d2xx_u32* type, d2xx_u32* id,
                                d2xx_u32* location, void* serial16, void* description64,
                                d2xx_handle* handle) {
    return g_api.info(index, flags, type, id, location, serial16, description64, handle);
}
d2xx_status Open(int index, d2xx_handle* handle) {
    return g_api.open(index, handle);
}
d2xx_status SetBaudRate(d2xx_handle handle, d2xx_u32 baud) {
    return g_api.baud(handle, baud);
}
d2xx_status SetTimeouts(d2xx_handle handle, d2xx_u32 read_ms, d2xx_u32 write_ms) {
    return g_api.timeouts(handle, read_ms, write_ms);
}
d2xx_status SetDataCharacteristics(d2xx_handle handle, unsigned char word_length,
                                   unsigned char stop_bits, unsigned char parity) {
    return g_api.data(handle, word_length, stop_bits, parity);
}
d2xx_status Write(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* written) {
    return g_api.write(handle, buffer, count, written);
}
d2xx_status GetStatus(d2xx_handle handle, d2xx_u32* rx_queue, d2xx_u32* tx_queue,
                      d2xx_u32* events) {
    return g_api.status(handle, rx_queue, tx_queue, events);
}
d2xx_status Read(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* read) {
    return g_api.read(handle, buffer, count, read);
}
d2xx_status Close(d2xx_handle handle) {
    return g_api.close(handle);
}

} // namespace zev::d2xx
