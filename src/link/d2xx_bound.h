// The D2XX operations where they are bound at run time (the Linux libraries
// bind libftd2xx.so by name, zev.exe FTD2XX.dll by ordinal): the table they
// are bound into, and how it is filled. d2xx_bound.cpp makes the calls of
// d2xx_bind.h over it.
#ifndef ZEV_LINK_D2XX_BOUND_H
#define ZEV_LINK_D2XX_BOUND_H

#include "d2xx_bind.h"

namespace zev::d2xx {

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

// The table the calls go through; the binder writes it once, before any
// call is made.
extern Api g_bound;

// Fills `api` through `bind(name, &fn)`, which binds one operation by its
// name and says whether it could; false when any is missing.
template <typename Bind> bool bind_all(Bind bind, Api* api) {
    return bind("FT_CreateDeviceInfoList", &api->list) &&
           bind("FT_GetDeviceInfoDetail", &api->info) && bind("FT_Open", &api->open) &&
           bind("FT_SetBaudRate", &api->baud) && bind("FT_SetTimeouts", &api->timeouts) &&
           bind("FT_SetDataCharacteristics", &api->data) && bind("FT_Write", &api->write) &&
           bind("FT_GetStatus", &api->status) && bind("FT_Read", &api->read) &&
           bind("FT_Close", &api->close);
}

} // namespace zev::d2xx

#endif
