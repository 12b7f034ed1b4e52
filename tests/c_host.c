/* A host program written in C: it includes the public header, links one
   library by the C names of its port functions (natively the library's own
   C exports; on Windows the import library's aliases of the decorated
   exports) and drives a simulated unit. It needs no C runtime, so the same
   file builds freestanding for wine. Exits 0 when every check passed. */
#include <sim.h>
#include <zuzovEraVe.h>

#if defined(_WIN32)
#include "win_console.h"
#else
#include <unistd.h>

static void say(const char* text) {
    size_t len = 0;
    while (text[len] != '\0') {
        ++len;
    }
    if (write(1, text, len) < 0) {
        return;
    }
}
#endif

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        say("FAIL ");
        say(what);
        say("\n");
        ++failures;
    }
}

static int same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static int run(void) {
    char sent[256];
    zev_ulong v = 0;
    int dev;

    sim_reset();
    dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, 3);
    sim_set_words(dev, 0, 0x00F0, 0x1A2B);

    check(zuzovEraVeOpen(3) == 1, "open 3");
    check(zuzovEraVeDir(3, 0x00FF) == 1, "dir");
    check(zuzovEraVeDirH(3, 0x00) == 1, "dir high");
    check(zuzovEraVeDirL(3, 0xFF) == 1, "dir low");
    check(zuzovEraVeWrite(3, 0x0012) == 1, "write");
    check(zuzovEraVeWriteH(3, 0x00) == 1, "write high");
    check(zuzovEraVeWriteL(3, 0x12) == 1, "write low");
    check(zuzovEraVeRead(3, &v) == 1 && v == 0x1A2B, "read");
    check(zuzovEraVeReadH(3, &v) == 1 && v == 0x1A, "read high");
    check(zuzovEraVeReadL(3, &v) == 1 && v == 0x2B, "read low");
    check(zuzovEraVeBit(3, 8, 1) == 1, "bit");
    check(zuzovEraVeReadback(3, &v) == 1 && v == 0x0112, "readback");
    check(zuzovEraVeUnitID(3, &v) == 1 && v == 3, "unit id");
    check(zuzovEraVeWriteL(3, 256) == 0, "byte above 255 refused");
    sim_writes(dev, sent, sizeof sent);
    check(same(sent, "FFU/ 03D00FF/ 03DH00/ 03DLFF/ 03O0012/ 03OH00/ 03OL12/ 03I/ 03I/ 03I/ "
                     "03O/ 03O0112/ 03O/ 03U/"),
          "commands on the wire");
    check(zuzovEraVeClose(3) == 1, "close");
    check(zuzovEraVeClose(3) == 0, "second close");
    check(sim_misuses() == 0, "no driver misuse");
    say(failures == 0 ? "C host: all checks passed\n" : "C host: FAILED\n");
    return failures == 0 ? 0 : 1;
}

#if defined(_WIN32)
void __stdcall c_host_entry(void) {
    ExitProcess((unsigned int)run());
}
#else
int main(void) {
    return run();
}
#endif
