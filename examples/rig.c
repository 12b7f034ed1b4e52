/* rig.c - a small test rig in C: open a unit, make the low byte outputs,
   write them, read them back, toggle one bit, read the inputs, close.

   Build it against an installed tree or the Debian packages:

       cc -o rig rig.c $(pkg-config --cflags --libs zuzovEraVe)

   Run it against the simulated units (their unit 1 reports the inputs
   0x1A2B) by putting the simulated driver's folder on the loader's path:

       LD_LIBRARY_PATH=/usr/lib/zuzovEraVe/sim ./rig 1
*/
#include <stdio.h>
#include <stdlib.h>
#include <zuzovEraVe.h>

static int fail(const char* call, zev_ulong unit) {
    fprintf(stderr, "rig: %s on unit %lu failed\n", call, (unsigned long)unit);
    return 1;
}

int main(int argc, char** argv) {
    zev_ulong unit = argc > 1 ? (zev_ulong)strtoul(argv[1], NULL, 0) : 1;
    zev_ulong word = 0;

    if (!zuzovEraVeOpen(unit)) {
        fprintf(stderr, "rig: unit %lu not found\n", (unsigned long)unit);
        return 1;
    }
    printf("unit %lu open\n", (unsigned long)unit);
    if (!zuzovEraVeDir(unit, 0x00FF)) { /* bits 0-7 outputs, 8-15 inputs */
        return fail("dir", unit);
    }
    if (!zuzovEraVeWrite(unit, 0x0012)) {
        return fail("write", unit);
    }
    if (!zuzovEraVeReadback(unit, &word)) {
        return fail("readback", unit);
    }
    printf("outputs 0x%04lX\n", (unsigned long)word);
    if (!zuzovEraVeBit(unit, 5, 1) || !zuzovEraVeReadback(unit, &word)) {
        return fail("bit", unit);
    }
    printf("bit 5 on: outputs 0x%04lX\n", (unsigned long)word);
    if (!zuzovEraVeRead(unit, &word)) {
        return fail("read", unit);
    }
    printf("inputs 0x%04lX\n", (unsigned long)word);
    if (!zuzovEraVeClose(unit)) {
        return fail("close", unit);
    }
    printf("unit %lu closed\n", (unsigned long)unit);
    return 0;
}
