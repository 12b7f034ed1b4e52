// The functions of a loaded library, typed from the public header so that
// the calling convention and argument types are those of the library.
#ifndef ZEV_TOOL_API_H
#define ZEV_TOOL_API_H

#ifndef ZEV_NO_DLLIMPORT
#define ZEV_NO_DLLIMPORT
#endif
#include <zuzovEraVe.h>

#include "zev_names.h"

namespace zev_tool {

struct Api {
    decltype(&zuzovEraVeOpen) open = nullptr;
    decltype(&zuzovEraVeClose) close = nullptr;
    decltype(&zuzovEraVeDir) dir = nullptr;
    decltype(&zuzovEraVeDirH) dir_high = nullptr;
    decltype(&zuzovEraVeDirL) dir_low = nullptr;
    decltype(&zuzovEraVeWrite) write = nullptr;
    decltype(&zuzovEraVeWriteH) write_high = nullptr;
    decltype(&zuzovEraVeWriteL) write_low = nullptr;
    decltype(&zuzovEraVeRead) read = nullptr;
    decltype(&zuzovEraVeReadH) read_high = nullptr;
    decltype(&zuzovEraVeReadL) read_low = nullptr;
    decltype(&zuzovEraVeReadback) readback = nullptr;
    decltype(&zuzovEraVeUnitID) unitid = nullptr;
    decltype(&zuzovEraVeBit) bit = nullptr;
    // The plug-in functions; Out and In of a library with a channel
    // argument, or of one without (ZUVIVID).
    decltype(&Didovur6_Device_Open) device_open = nullptr;
    decltype(&Didovur6_Device_Close) device_close = nullptr;
    decltype(&Didovur6_Out) out = nullptr;
    decltype(&Didovur6_In) in = nullptr;
    decltype(&Zuvivid_Out) out_plain = nullptr;
    decltype(&Zuvivid_In) in_plain = nullptr;
#if !defined(_WIN32)
    // The Linux libraries' extra exports; null where a library lacks them.
    decltype(&zuzovEraVeWhy) why = nullptr;
    decltype(&zuzovEraVeScan) scan = nullptr;
#endif
    bool has_channel = false;
    // The library's entry in the variant table: its plug-in function names.
    const zev_names::Library* library = nullptr;
};

} // namespace zev_tool

#endif
