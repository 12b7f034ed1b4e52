// The simulator set up by its environment variables in a Windows host, run
// under wine by sim_env_wine.sh: lists the devices through the driver, then
// through the library opens unit 3, reads its words, writes its output
// word read back plus one (so that a second run shows the first run's word
// kept in the state file) and times ten word reads. With
// SIM_PROBE_HAMMER=N it instead writes unit N's output word and reads it
// back, kHammerWords times, as two probes sharing a state file do at once.
#include "host_io.h"
#include "out.h"
#include "win32.h"

#include "../../src/link/d2xx.h"

#include <zuzovEraVe.h>

namespace {

void out_word(zev_ulong v) {
    char text[5];
    for (int i = 0; i < 4; ++i) {
        text[i] = "0123456789ABCDEF"[(v >> (12 - 4 * i)) & 0xFu];
    }
    text[4] = '\0';
    out(text);
}

constexpr zev_ulong kHammerWords = 2000;

int hammer(zev_ulong unit) {
    out("uopen = ");
    out_dec(static_cast<uint64_t>(zuzovEraVeOpen(unit)));
    out("\n");
    for (zev_ulong i = 1; i <= kHammerWords; ++i) {
        const zev_ulong word = (i * 0x0101u + unit) & 0xFFFFu;
        zev_ulong back = 0;
        if (zuzovEraVeWrite(unit, word) != 1 || zuzovEraVeReadback(unit, &back) != 1 ||
            back != word) {
            out("wrote ");
            out_word(word);
            out(", read back ");
            out_word(back);
            out("\n");
            return 1;
        }
    }
    out("hammer: every word came back\n");
    return 0;
}

} // namespace

int host_main() {
    char unit[8];
    const unsigned long n = GetEnvironmentVariableA("SIM_PROBE_HAMMER", unit, sizeof unit);
    if (n == 1 && unit[0] >= '0' && unit[0] <= '9') {
        return hammer(static_cast<zev_ulong>(unit[0] - '0'));
    }
    d2xx_u32 count = 0;
    FT_CreateDeviceInfoList(&count);
    out("devices ");
    out_dec(count);
    out("\nopen 3 = ");
    out_dec(static_cast<uint64_t>(zuzovEraVeOpen(3)));
    zev_ulong in = 0;
    zev_ulong output = 0;
    out("\nin ");
    out(zuzovEraVeRead(3, &in) == 1 ? "" : "failed ");
    out_word(in);
    out("\nout ");
    out(zuzovEraVeReadback(3, &output) == 1 ? "" : "failed ");
    out_word(output);
    out("\nwrite ");
    out_word(output + 1);
    out(" = ");
    out_dec(static_cast<uint64_t>(zuzovEraVeWrite(3, output + 1)));
    const uint64_t start = host_now_ms();
    for (int i = 0; i < 10; ++i) {
        zuzovEraVeRead(3, &in);
    }
    out("\nten reads in ");
    out_dec(host_now_ms() - start);
    out(" ms\n");
    zuzovEraVeClose(3);
    return 0;
}
