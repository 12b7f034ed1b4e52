// DADADAZ4's plug-in functions: Out and In take a channel argument, and channel
// n is port bit n plus the channel offset. The offset and the highest unit
// (ZEV_VARIANT_*) come from this library's line in variants.txt.
#include "plugin_common.h"

static_assert(ZEV_VARIANT_HAS_CHANNEL, "variants.txt gives DADADAZ4 no channel argument");

namespace {

constexpr zev::plugin::Variant kVariant{ZEV_VARIANT_HIGHEST_UNIT, ZEV_VARIANT_CHANNEL_OFFSET};

} // namespace

extern "C" {

ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_Device_Open(short unit) {
    return zev::plugin::device_open(kVariant, unit);
}

ZEV_PLUGIN_API void ZEV_CALL Dadadaz4_Device_Close(short unit) {
    zev::plugin::device_close(kVariant, unit);
}

ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_Out(short unit, char channel, char value) {
    return zev::plugin::out(kVariant, unit, zev::plugin::out_bit(kVariant, channel), value);
}

ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_In(short unit, char channel, char* value) {
    return zev::plugin::in(kVariant, unit, zev::plugin::in_bit(kVariant, channel), value);
}

} // extern "C"
