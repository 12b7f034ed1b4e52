/* A host program of the Windows release, built in MSVC mode against the
   release's import library, compiled as C (the port functions' C names,
   aliases in the import library) and as C++ (their decorated names). It
   needs no C runtime. Unit 1 of the simulated driver's default set reports
   the input word 0x1A2B. Exits 0 when all went well. */
#include <zuzovEraVe.h>

#include "../win_console.h"

static int run(void) {
    zev_ulong v = 0;
    if (zuzovEraVeOpen(1) != 1) {
        say("consumer: unit 1 not found\n");
        return 1;
    }
    if (zuzovEraVeRead(1, &v) != 1 || v != 0x1A2B || zuzovEraVeWrite(1, 0x00FF) != 1 ||
        zuzovEraVeReadback(1, &v) != 1 || v != 0x00FF || zuzovEraVeBit(1, 8, 1) != 1 ||
        zuzovEraVeReadback(1, &v) != 1 || v != 0x01FF || zuzovEraVeClose(1) != 1) {
        say("consumer: FAILED\n");
        return 1;
    }
#ifdef __cplusplus
    say("consumer (C++, decorated names): ok\n");
#else
    say("consumer (C, C names): ok\n");
#endif
    return 0;
}

#ifdef __cplusplus
extern "C"
#endif
    void __stdcall consumer_entry(void) {
    ExitProcess((unsigned int)run());
}
