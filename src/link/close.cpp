// zuzovEraVeClose: releases a unit's link.
#include "unit_table.h"

#include <zuzovEraVe.h>

using namespace zev;

ZEV_API int ZEV_CALL zuzovEraVeClose(zev_ulong unit) {
    if (unit >= kUnitCount) {
        return 0;
    }
    // Waits for a running exchange on this unit to end before its link goes.
    const UnitGuard guard(static_cast<uint32_t>(unit));
    const Link link = table_link(static_cast<uint32_t>(unit));
    if (!link.is_open()) {
        table_note(static_cast<uint32_t>(unit), Reason::not_open);
        return 0;
    }
    table_store(static_cast<uint32_t>(unit), Link{});
    if (!link.transport->close(link.handle)) {
        table_note(static_cast<uint32_t>(unit), Reason::driver_failed);
        return 0;
    }
    return 1;
}
