/* A host program written in C: it includes the public header, links one
   library by its C names and drives a simulated unit. Exits 0 when every
   check passed. */
#include <sim.h>
#include <zuzovEraVe.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAIL %s\n", what);
        ++failures;
    }
}

int main(void) {
    char sent[256];
    zev_ulong v = 0;
    int dev;

    sim_reset();
    dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, 3);
    sim_set_words(dev, 0, 0x00F0, 0x1A2B);

    check(zuzovEraVeOpen(3) == 1, "open 3");
    check(zuzovEraVeDir(3, 0x00FF) == 1, "dir");
    check(zuzovEraVeWrite(3, 0x0012) == 1, "write");
    check(zuzovEraVeRead(3, &v) == 1 && v == 0x1A2B, "read");
    check(zuzovEraVeReadH(3, &v) == 1 && v == 0x1A, "read high");
    check(zuzovEraVeBit(3, 8, 1) == 1, "bit");
    check(zuzovEraVeReadback(3, &v) == 1 && v == 0x0112, "readback");
    check(zuzovEraVeUnitID(3, &v) == 1 && v == 3, "unit id");
    check(zuzovEraVeWriteL(3, 256) == 0, "byte above 255 refused");
    sim_writes(dev, sent, sizeof sent);
    check(strcmp(sent, "FFU/ 03D00FF/ 03O0012/ 03I/ 03I/ 03O/ 03O0112/ 03O/ 03U/") == 0,
          "commands on the wire");
    check(zuzovEraVeClose(3) == 1, "close");
    check(zuzovEraVeClose(3) == 0, "second close");
    check(sim_misuses() == 0, "no driver misuse");
    printf("C host: %s\n", failures == 0 ? "all checks passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
