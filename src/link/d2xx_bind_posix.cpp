// The D2XX operations of the Linux libraries: the driver library
// (libftd2xx.so, the vendor's or the simulated one) is looked for with the
// system's loader on first use. Without it the libraries still load, and
// the D2XX transport simply lists no device.
#include "d2xx_bind.h"

#include <dlfcn.h>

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

// Zero-initialised: not yet looked for. Written once, under the discovery
// lock, before any link exists; read afterwards only by calls on links.
Api g_api;
int g_state; // 0: not looked for, 1: bound, 2: absent

template <typename F> bool bind(void* library, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(library, name));
    return *fn != nullptr;
}

} // namespace

bool available() {
    if (__atomic_load_n(&g_state, __ATOMIC_ACQUIRE) == 0) {
        void* library = dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL);
        Api api{};
        const bool ok =
            library != nullptr && bind(library, "FT_CreateDeviceInfoList", &api.list) &&
            bind(library, "FT_GetDeviceInfoDetail", &api.info) &&
            bind(library, "FT_Open", &api.open) && bind(library, "FT_SetBaudRate", &api.baud) &&
            bind(library, "FT_SetTimeouts", &api.timeouts) &&
            bind(library, "FT_SetDataCharacteristics", &api.data) &&
            bind(library, "FT_Write", &api.write) && bind(library, "FT_GetStatus", &api.status) &&
            bind(library, "FT_Read", &api.read) && bind(library, "FT_Close", &api.close);
        if (ok) {
            g_api = api;
        }
        __atomic_store_n(&g_state, ok ? 1 : 2, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&g_state, __ATOMIC_ACQUIRE) == 1;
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
