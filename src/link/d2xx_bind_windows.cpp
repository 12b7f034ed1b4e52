// The D2XX operations of the Windows libraries: the imports of FTD2XX.dll,
// bound by ordinal when the DLL loads (the DLL does not load without the
// driver, so it is always available).
#include "d2xx_bind.h"

namespace zev::d2xx {

// Always true, because these operations are the DLL's linked imports: there is no binding step and
// no absent state.
bool available() {
    return true;
}

// Each call here passes its arguments unchanged to the import of the same FT_ name and returns
// that import's status as it is.
d2xx_status CreateDeviceInfoList(d2xx_u32* count) {
    return FT_CreateDeviceInfoList(count);
}
d2xx_status GetDeviceInfoDetail(d2xx_u32 index, d2xx_u32* flags, d2xx_u32* type, d2xx_u32* id,
                                d2xx_u32* location, void* serial16, void* description64,
                                d2xx_handle* handle) {
    return FT_GetDeviceInfoDetail(index, flags, type, id, location, serial16, description64,
                                  handle);
}
// The index is passed through as given.
d2xx_status Open(int index, d2xx_handle* handle) {
    return FT_Open(index, handle);
}
d2xx_status SetBaudRate(d2xx_handle handle, d2xx_u32 baud) {
    return FT_SetBaudRate(handle, baud);
}
d2xx_status SetTimeouts(d2xx_handle handle, d2xx_u32 read_ms, d2xx_u32 write_ms) {
    return FT_SetTimeouts(handle, read_ms, write_ms);
}
d2xx_status SetDataCharacteristics(d2xx_handle handle, unsigned char word_length,
                                   unsigned char stop_bits, unsigned char parity) {
    return FT_SetDataCharacteristics(handle, word_length, stop_bits, parity);
}
// Whatever the import stores in *written is what the caller sees; no count is checked here.
d2xx_status Write(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* written) {
    return FT_Write(handle, buffer, count, written);
}
d2xx_status GetStatus(d2xx_handle handle, d2xx_u32* rx_queue, d2xx_u32* tx_queue,
                      d2xx_u32* events) {
    return FT_GetStatus(handle, rx_queue, tx_queue, events);
}
// As with Write, *read is filled only by the import.
d2xx_status Read(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* read) {
    return FT_Read(handle, buffer, count, read);
}
// After this returns, the handle belongs to no link; the caller has already removed it from its
// table.
d2xx_status Close(d2xx_handle handle) {
    return FT_Close(handle);
}

} // namespace zev::d2xx
