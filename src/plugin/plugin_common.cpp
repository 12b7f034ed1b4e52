/*
 * Implements the plug-in functions over the public port functions. Each call checks the unit
 * against the variant's highest unit and refuses a bad number before any traffic. It then calls
 * zuzovEraVeOpen, Dir, Close, Bit or Readback and turns their 1/0 results into 0 for success and 1
 * for failure. out_bit and in_bit turn channel arguments into bit numbers before out and in see
 * them.
 */
#include "plugin_common.h"

#include "../link/unit_table.h"

namespace zev::plugin {

namespace {

// These are the reverse of the port functions' values, where 1 means success.
constexpr short kSuccess = 0;
constexpr short kFailure = 1;
constexpr zev_ulong kDirectionWord = 0x0001;

// A negative unit reads as a large number: -1 becomes 65535 and is refused unless highest_unit is
// 65535.
bool accepted(const Variant& variant, short unit) {
    return static_cast<unsigned short>(unit) <= variant.highest_unit;
}

// A refused call leaves its reason for the unit, as the port functions'
// refusals do, where the number names one.
short refuse(short unit) {
    // Only numbers 0..255 have a slot to note the refusal in; a negative number or one of 256 and
    // above is refused silently.
    if (unit >= 0 && static_cast<uint32_t>(unit) < kUnitCount) {
        note_refused(static_cast<uint32_t>(unit));
    }
    return kFailure;
}

} // namespace

short device_open(const Variant& variant, short unit) {
    if (!accepted(variant, unit)) {
        return refuse(unit);
    }
    const auto u = static_cast<zev_ulong>(unit);
    // Dir runs only after a successful open.
    if (zuzovEraVeOpen(u) == 0 || zuzovEraVeDir(u, kDirectionWord) == 0) {
        return kFailure;
    }
    return kSuccess;
}

void device_close(const Variant& variant, short unit) {
    if (accepted(variant, unit)) {
        zuzovEraVeClose(static_cast<zev_ulong>(unit));
    }
}

// Channel 200 with offset 0 becomes signed -56, which widens to a huge value that zuzovEraVeBit
// refuses; channel 20 gives bit 20, which is refused as well.
zev_ulong out_bit(const Variant& variant, char channel) {
    const auto wrapped =
        static_cast<unsigned char>(static_cast<unsigned char>(channel) + variant.channel_offset);
    return static_cast<zev_ulong>(static_cast<int32_t>(static_cast<signed char>(wrapped)));
}

// Every channel reads some bit: channel 33 with offset 0 reads bit 1.
uint32_t in_bit(const Variant& variant, char channel) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(channel)) + variant.channel_offset) %
           32u;
}

short out(const Variant& variant, short unit, zev_ulong bit, char value) {
    // Only the byte values 0 and 1 are accepted; the character '1' (49) is refused.
    if (!accepted(variant, unit) || (value != 0 && value != 1)) {
        return refuse(unit);
    }
    return zuzovEraVeBit(static_cast<zev_ulong>(unit), bit, value == 1 ? 1 : 0) != 0 ? kSuccess
                                                                                     : kFailure;
}

short in(const Variant& variant, short unit, uint32_t bit, char* value) {
    zev_ulong word = 0;
    if (!accepted(variant, unit) || value == nullptr) {
        return refuse(unit);
    }
    if (zuzovEraVeReadback(static_cast<zev_ulong>(unit), &word) == 0) {
        return kFailure;
    }
    *value = static_cast<char>((word >> bit) & 1u);
    return kSuccess;
}

} // namespace zev::plugin
