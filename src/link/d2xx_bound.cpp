// The calls of d2xx_bind.h over the operations bound at run time.
#include "d2xx_bound.h"

namespace zev::d2xx {

// A zero-initialised global, so every pointer stays null until a binder copies in a complete
// table; the calls below use it without checking.
Api g_bound;

// Each call goes through the Api member that bind_all filled from the matching FT_ name, here list
// from FT_CreateDeviceInfoList, and returns its status unchanged.
d2xx_status CreateDeviceInfoList(d2xx_u32* count) {
    return g_bound.list(count);
}
// The info member is bound from FT_GetDeviceInfoDetail.
d2xx_status GetDeviceInfoDetail(d2xx_u32 index, d2xx_u32* flags, d2xx_u32* type, d2xx_u32* id,
                                d2xx_u32* location, void* serial16, void* description64,
                                d2xx_handle* handle) {
    return g_bound.info(index, flags, type, id, location, serial16, description64, handle);
}
d2xx_status Open(int index, d2xx_handle* handle) {
    return g_bound.open(index, handle);
}
d2xx_status SetBaudRate(d2xx_handle handle, d2xx_u32 baud) {
    return g_bound.baud(handle, baud);
}
d2xx_status SetTimeouts(d2xx_handle handle, d2xx_u32 read_ms, d2xx_u32 write_ms) {
    return g_bound.timeouts(handle, read_ms, write_ms);
}
d2xx_status SetDataCharacteristics(d2xx_handle handle, unsigned char word_length,
                                   unsigned char stop_bits, unsigned char parity) {
    // The data member is bound from FT_SetDataCharacteristics.
    return g_bound.data(handle, word_length, stop_bits, parity);
}
d2xx_status Write(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* written) {
    return g_bound.write(handle, buffer, count, written);
}
d2xx_status GetStatus(d2xx_handle handle, d2xx_u32* rx_queue, d2xx_u32* tx_queue,
                      d2xx_u32* events) {
    return g_bound.status(handle, rx_queue, tx_queue, events);
}
d2xx_status Read(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* read) {
    return g_bound.read(handle, buffer, count, read);
}
// The close member is bound from FT_Close.
d2xx_status Close(d2xx_handle handle) {
    return g_bound.close(handle);
}

} // namespace zev::d2xx
