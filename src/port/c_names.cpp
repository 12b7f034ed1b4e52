// The port functions under their plain C names, beside the C++ names, for
// the Linux libraries: so that the header works from C, and so that
// bindings (Python's ctypes, C#'s P/Invoke) find them without decoration.
// Each C name is an assembler label on a forwarding function; the Windows
// DLLs keep exactly their decorated exports and get their C names from the
// import libraries instead.
#include <zuzovEraVe.h>

#define ZEV_C_NAME(name) __asm__(#name)

extern "C" {

ZEV_API int zev_c_open(zev_ulong unit) ZEV_C_NAME(zuzovEraVeOpen);
ZEV_API int zev_c_close(zev_ulong unit) ZEV_C_NAME(zuzovEraVeClose);
ZEV_API int zev_c_dir(zev_ulong unit, zev_ulong dir) ZEV_C_NAME(zuzovEraVeDir);
ZEV_API int zev_c_dir_h(zev_ulong unit, zev_ulong dir) ZEV_C_NAME(zuzovEraVeDirH);
ZEV_API int zev_c_dir_l(zev_ulong unit, zev_ulong dir) ZEV_C_NAME(zuzovEraVeDirL);
ZEV_API int zev_c_write(zev_ulong unit, zev_ulong out) ZEV_C_NAME(zuzovEraVeWrite);
ZEV_API int zev_c_write_h(zev_ulong unit, zev_ulong out) ZEV_C_NAME(zuzovEraVeWriteH);
ZEV_API int zev_c_write_l(zev_ulong unit, zev_ulong out) ZEV_C_NAME(zuzovEraVeWriteL);
ZEV_API int zev_c_read(zev_ulong unit, zev_ulong* v) ZEV_C_NAME(zuzovEraVeRead);
ZEV_API int zev_c_read_h(zev_ulong unit, zev_ulong* v) ZEV_C_NAME(zuzovEraVeReadH);
ZEV_API int zev_c_read_l(zev_ulong unit, zev_ulong* v) ZEV_C_NAME(zuzovEraVeReadL);
ZEV_API int zev_c_readback(zev_ulong unit, zev_ulong* v) ZEV_C_NAME(zuzovEraVeReadback);
ZEV_API int zev_c_unit_id(zev_ulong unit, zev_ulong* v) ZEV_C_NAME(zuzovEraVeUnitID);
ZEV_API int zev_c_bit(zev_ulong unit, zev_ulong bit, int on) ZEV_C_NAME(zuzovEraVeBit);

int zev_c_open(zev_ulong unit) {
    return zuzovEraVeOpen(unit);
}
int zev_c_close(zev_ulong unit) {
    return zuzovEraVeClose(unit);
}
int zev_c_dir(zev_ulong unit, zev_ulong dir) {
    return zuzovEraVeDir(unit, dir);
}
int zev_c_dir_h(zev_ulong unit, zev_ulong dir) {
    return zuzovEraVeDirH(unit, dir);
}
int zev_c_dir_l(zev_ulong unit, zev_ulong dir) {
    return zuzovEraVeDirL(unit, dir);
}
int zev_c_write(zev_ulong unit, zev_ulong out) {
    return zuzovEraVeWrite(unit, out);
}
int zev_c_write_h(zev_ulong unit, zev_ulong out) {
    return zuzovEraVeWriteH(unit, out);
}
int zev_c_write_l(zev_ulong unit, zev_ulong out) {
    return zuzovEraVeWriteL(unit, out);
}
int zev_c_read(zev_ulong unit, zev_ulong* v) {
    return zuzovEraVeRead(unit, v);
}
int zev_c_read_h(zev_ulong unit, zev_ulong* v) {
    return zuzovEraVeReadH(unit, v);
}
int zev_c_read_l(zev_ulong unit, zev_ulong* v) {
    return zuzovEraVeReadL(unit, v);
}
int zev_c_readback(zev_ulong unit, zev_ulong* v) {
    return zuzovEraVeReadback(unit, v);
}
int zev_c_unit_id(zev_ulong unit, zev_ulong* v) {
    return zuzovEraVeUnitID(unit, v);
}
int zev_c_bit(zev_ulong unit, zev_ulong bit, int on) {
    return zuzovEraVeBit(unit, bit, on);
}

} // extern "C"
