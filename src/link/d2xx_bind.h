// The D2XX driver's ten operations as the D2XX transport calls them. On
// Windows they are the DLL's imports (bound by ordinal when it loads,
// d2xx_bind_windows.cpp); natively the driver library is looked for with
// the system's loader on first use (d2xx_bind_posix.cpp), so that the
// libraries load and work without it.
#ifndef ZEV_LINK_D2XX_BIND_H
#define ZEV_LINK_D2XX_BIND_H

#include "d2xx.h"

namespace zev::d2xx {

// True when the driver library is there; binds it on the first call.
// Called by discovery (under its lock) before any other operation.
bool available();

d2xx_status CreateDeviceInfoList(d2xx_u32* count);
d2xx_status GetDeviceInfoDetail(d2xx_u32 index, d2xx_u32* flags, d2xx_u32* type, d2xx_u32* id,
                                d2xx_u32* location, void* serial16, void* description64,
                                d2xx_handle* handle);
d2xx_status Open(int index, d2xx_handle* handle);
d2xx_status SetBaudRate(d2xx_handle handle, d2xx_u32 baud);
d2xx_status SetTimeouts(d2xx_handle handle, d2xx_u32 read_ms, d2xx_u32 write_ms);
d2xx_status SetDataCharacteristics(d2xx_handle handle, unsigned char word_length,
                                   unsigned char stop_bits, unsigned char parity);
d2xx_status Write(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* written);
d2xx_status GetStatus(d2xx_handle handle, d2xx_u32* rx_queue, d2xx_u32* tx_queue, d2xx_u32* events);
d2xx_status Read(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* read);
d2xx_status Close(d2xx_handle handle);

} // namespace zev::d2xx

#endif
