// ZUVIVID's plug-in functions: Out and In take no channel argument and use
// port bit 0. The highest unit (ZEV_VARIANT_HIGHEST_UNIT) comes from this
// library's line in variants.txt.
#include "plugin_common.h"

static_assert(!ZEV_VARIANT_HAS_CHANNEL, "variants.txt gives ZUVIVID a channel argument");

namespace {

constexpr zev::plugin::Variant kVariant{ZEV_VARIANT_HIGHEST_UNIT, 0};

} // namespace

extern "C" {

ZEV_PLUGIN_API short ZEV_CALL Zuvivid_Device_Open(short unit) {
    return zev::plugin::device_open(kVariant, unit);
}

ZEV_PLUGIN_API void ZEV_CALL Zuvivid_Device_Close(short unit) {
    zev::plugin::device_close(kVariant, unit);
}

ZEV_PLUGIN_API short ZEV_CALL Zuvivid_Out(short unit, char value) {
    return zev::plugin::out(kVariant, unit, 0, value);
}

ZEV_PLUGIN_API short ZEV_CALL Zuvivid_In(short unit, char* value) {
    return zev::plugin::in(kVariant, unit, 0, value);
}

} // extern "C"
