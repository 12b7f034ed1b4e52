// Demo: drives a simulated unit through one library's port and plug-in
// functions and prints each call with the bytes that went over the wire and
// the unit's replies. Built for each library (HOST_* as for the test hosts)
// and runs natively and under wine.
#include "../tests/host/api.h"
#include "../tests/host/host_io.h"
#include "../tests/host/out.h"
#include "../tests/host/sim_text.h"

#include <sim.h>

namespace {

// Device index that sim_add_device returns for unit 3; show_traffic reads this device's log only.
int g_dev;

// Prints the wire traffic logged since the last call: commands sent and
// reply bytes read; link settings in brackets.
void show_traffic() {
    // The log is one string of space-separated tokens, each parsed in place by locating its end
    // and its first '='.
    const char* p = log_of(g_dev);
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != ' ') {
            ++end;
        }
        const char* eq = p;
        while (eq < end && *eq != '=') {
            ++eq;
        }
        // A token starting "w=" is a command sent. A token starting 'r' with an '=' is reply
        // bytes, so "r=" alone prints "(nothing)". Any other token, such as a link setting, is
        // echoed in brackets.
        if (p[0] == 'w' && eq == p + 1) {
            out("        sent   ");
            host_write(eq + 1, static_cast<uint32_t>(end - eq - 1));
        } else if (p[0] == 'r' && eq < end) {
            out("        reply  ");
            host_write(eq + 1, static_cast<uint32_t>(end - eq - 1));
            if (eq + 1 == end) {
                out("(nothing)");
            }
        } else {
            out("        [");
            host_write(p, static_cast<uint32_t>(end - p));
            out("]");
        }
        out("\n");
        // Steps over the separating space, or stays on the terminating NUL so the loop ends.
        p = *end == ' ' ? end + 1 : end;
    }
    // Clearing every device's log makes the next call print only the traffic of the call shown
    // next.
    sim_clear_logs();
}

void show(const char* call, int result) {
    out(call);
    out("  ->  ");
    out_dec(static_cast<uint64_t>(result));
    out("\n");
    show_traffic();
}

void show_value(const char* call, int result, zev_ulong value) {
    out(call);
    out("  ->  ");
    out_dec(static_cast<uint64_t>(result));
    out(", value ");
    out_hex(value);
    out("\n");
    show_traffic();
}

} // namespace

int host_main() {
    sim_reset();
    // The unrelated adapter is added first, so it sits on the simulated bus ahead of unit 3; -1
    // gives it no unit number.
    sim_add_device(0x04036015u, "USB <-> Serial", -1);
    g_dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, 3);
    // Direction 0, output 0x0000, input 0x1A2B, the same argument order as the simulator's
    // sim_set_words.
    sim_set_words(g_dev, 0, 0x0000, 0x1A2B);
    out("== " HOST_LIBRARY ": simulated bus with an unrelated USB serial adapter, then unit 3\n");

    zev_ulong v = 0;
    show("zuzovEraVeOpen(3)", zuzovEraVeOpen(3));
    show("zuzovEraVeDir(3, 0x00FF)", zuzovEraVeDir(3, 0x00FF));
    show("zuzovEraVeWrite(3, 0x00FF)", zuzovEraVeWrite(3, 0x00FF));
    show("zuzovEraVeWriteH(3, 0x12)", zuzovEraVeWriteH(3, 0x12));
    show("zuzovEraVeBit(3, 5, 0)", zuzovEraVeBit(3, 5, 0));
    int r = zuzovEraVeReadback(3, &v);
    show_value("zuzovEraVeReadback(3, &v)", r, v);
    r = zuzovEraVeRead(3, &v);
    show_value("zuzovEraVeRead(3, &v)", r, v);
    r = zuzovEraVeReadL(3, &v);
    show_value("zuzovEraVeReadL(3, &v)", r, v);
    r = zuzovEraVeUnitID(3, &v);
    show_value("zuzovEraVeUnitID(3, &v)", r, v);
    // 256 does not fit in the eight bits a high-half write carries.
    show("zuzovEraVeWriteH(3, 256)   (refused: nothing sent)", zuzovEraVeWriteH(3, 256));

    char bit = 0;
#if defined(HOST_DADADAZ4)
    // Channel 4 is bit 5 here.
    show("Dadadaz4_Out(3, 4, 1)", Dadadaz4_Out(3, 4, 1));
    r = Dadadaz4_In(3, 4, &bit);
    show_value("Dadadaz4_In(3, 4, &bit)", r, static_cast<zev_ulong>(bit));
#elif HOST_HAS_CHANNEL
    show(HOST_STR(HOST_PREFIX) "_Out(3, 5, 1)", HOST_PLUGIN(Out)(3, 5, 1));
    r = HOST_PLUGIN(In)(3, 5, &bit);
    show_value(HOST_STR(HOST_PREFIX) "_In(3, 5, &bit)", r, static_cast<zev_ulong>(bit));
#else
    show(HOST_STR(HOST_PREFIX) "_Out(3, 0)", HOST_PLUGIN(Out)(3, 0));
    r = HOST_PLUGIN(In)(3, &bit);
    show_value(HOST_STR(HOST_PREFIX) "_In(3, &bit)", r, static_cast<zev_ulong>(bit));
#endif

    // While silent the unit still takes commands but sends no reply, so the elapsed time shows how
    // long the library waits before giving up.
    sim_set_silent(g_dev, 1);
    const uint64_t start = host_now_ms();
    r = zuzovEraVeWrite(3, 1);
    const uint64_t ms = host_now_ms() - start;
    show("zuzovEraVeWrite(3, 1)   (unit silent)", r);
    out("        gave up after ");
    out_dec(ms);
    out(" ms\n");
    // Silence is lifted again so the closing calls below get answers.
    sim_set_silent(g_dev, 0);
    HOST_PLUGIN(Device_Close)(3);
    out(HOST_STR(HOST_PREFIX) "_Device_Close(3)\n");
    // Device_Close's result is not shown, only the traffic it caused.
    show_traffic();
    show("zuzovEraVeClose(3)   (already closed)", zuzovEraVeClose(3));
    return 0;
}
