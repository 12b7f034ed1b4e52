// The plug-in functions shared by every variant: <Library>_Device_Open,
// _Device_Close, _Out and _In are a single-channel view of the units built
// on the port functions. Each variant's file (zuvivid.cpp, didovur6.cpp,
// dadadaz4.cpp) defines its four exports over these, with the numbers of
// its line in variants.txt, which the build passes as ZEV_VARIANT_*.
#ifndef ZEV_PLUGIN_PLUGIN_COMMON_H
#define ZEV_PLUGIN_PLUGIN_COMMON_H

#include <zuzovEraVe.h>

#include <stdint.h>

namespace zev::plugin {

struct Variant {
    // Highest unit number accepted; units above it (and negative ones, read
    // as unsigned 16-bit numbers) are refused before any traffic.
    unsigned short highest_unit;
    // Added to the channel argument to give the port bit.
    unsigned char channel_offset;
};

// Device_Open: opens the unit and writes its direction word. Returns 0 on
// success, 1 on failure; a failed direction write leaves the unit open.
short device_open(const Variant& variant, short unit);

// Device_Close: closes the unit if its number is accepted.
void device_close(const Variant& variant, short unit);

// Out's bit for a channel argument: channel plus offset in 8 bits, taken as
// a signed byte and widened with its sign, so that zuzovEraVeBit refuses
// everything outside 0..15 (channel 255 with offset 1 wraps to bit 0).
zev_ulong out_bit(const Variant& variant, char channel);

// In's bit for a channel argument: channel byte as 0..255 plus offset,
// modulo 32.
uint32_t in_bit(const Variant& variant, char channel);

// Out: sets (value 1) or clears (value 0) one output bit; any other value
// is refused. Returns 0 on success, 1 on failure.
short out(const Variant& variant, short unit, zev_ulong bit, char value);

// In: reads the output word back (not the input word) and stores one bit
// of it in *value. Returns 0 on success, 1 on failure.
short in(const Variant& variant, short unit, uint32_t bit, char* value);

} // namespace zev::plugin

#endif
