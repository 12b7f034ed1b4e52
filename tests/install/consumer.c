/* A C host of the installed library: unit 1 of the simulated driver's
   default set reports the input word 0x1A2B. Exits 0 when all went well. */
#include <stdio.h>
#include <zuzovEraVe.h>

int main(void) {
    zev_ulong v = 0;
    if (zuzovEraVeOpen(1) != 1) {
        printf("consumer_c: unit 1 not found\n");
        return 1;
    }
    if (zuzovEraVeRead(1, &v) != 1 || v != 0x1A2B || zuzovEraVeWrite(1, 0x00FF) != 1 ||
        zuzovEraVeReadback(1, &v) != 1 || v != 0x00FF || zuzovEraVeClose(1) != 1) {
        printf("consumer_c: FAILED\n");
        return 1;
    }
    printf("consumer_c: ok (version %d.%d.%d)\n", ZEV_VERSION_MAJOR, ZEV_VERSION_MINOR,
           ZEV_VERSION_PATCH);
    return 0;
}
