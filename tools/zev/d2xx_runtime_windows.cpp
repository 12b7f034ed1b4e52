// zev.exe's own binding of the D2XX driver, for the discovery code it
// builds in (device_scan_windows.cpp): FTD2XX.dll is loaded when a scan
// first needs it and its operations are bound by the ordinals the libraries
// import them by, so that zev.exe starts without the driver and finds the
// same FTD2XX.dll (the simulated one with --sim) the library uses.
#include "../../src/link/d2xx_bound.h"
#include "zev_names.h"

#include <windows.h>

#include <cstring>

namespace zev::d2xx {

namespace {

int g_state; // 0: not looked for, 1: bound, 2: absent

// Binds operation `name` of `module` by the ordinal the libraries import it by.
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
            module != nullptr &&
            bind_all([module](const char* name, auto* fn) { return bind(module, name, fn); }, &api);
        if (ok) {
            g_bound = api;
        }
        g_state = ok ? 1 : 2;
    }
    return g_state == 1;
}

} // namespace zev::d2xx
