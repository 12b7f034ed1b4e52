// zev_bench: the cost of each export over the simulated driver, whose units
// answer at once, beside two references that make the same driver calls:
//
//   library  the export itself;
//   floor    the driver calls alone, with the command bytes and the reply
//            already known (drain poll, write, poll, read: the library's
//            order), so that only the driver's cost remains;
//   typical  the exchange as small drivers commonly write it: snprintf for
//            the command, sscanf for the reply, a std::mutex per unit.
//
// The library's own cost is library - floor, the typical driver's own cost
// typical - floor.
//
//   zev_bench [benchmark options]     timing table (Google Benchmark)
//   zev_bench --callgrind N           N calls of every export and kind, each
//                                     run with collection switched on only
//                                     around the measured call and dumped
//                                     as "EXPORT|KIND" (bench/callgrind.sh)
#include "link/d2xx.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Four units 0..3 on devices 0..3; the port functions work on unit 0.
constexpr int kUnits = 4;
constexpr zev_ulong kUnit = 0;
constexpr uint32_t kOutput = 0x00C3;
constexpr uint32_t kInput = 0x1A2B;

// Resets the simulator and adds kUnits devices in order, unit 0 on device 0 up to unit 3 on device
// 3, each with kOutput and kInput as its words. floor_open depends on this order when it probes
// devices 0..index. Each benchmark run calls this first, so unit state and the misuse count start
// from zero.
void fresh_simulator() {
    sim_reset();
    for (int unit = 0; unit < kUnits; ++unit) {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        sim_set_words(dev, 0, kOutput, kInput);
    }
}

// ---- floor: the driver calls alone ----

d2xx_handle g_floor = nullptr;

// One exchange in the library's order. Every driver status is ignored; the result is only whether
// the read returned exactly reply_len bytes. The reply goes into an 8-byte local, so reply_len
// stays at most 8; callers pass 1 (acknowledgement), 3 (two hex digits and '/') or 5 (four hex
// digits and '/').
bool floor_exchange(d2xx_handle h, const char* command, d2xx_u32 length, d2xx_u32 reply_len) {
    d2xx_u32 rx = 0;
    d2xx_u32 tx = 0;
    d2xx_u32 events = 0;
    char reply[8];
    d2xx_u32 n = 0;
    FT_GetStatus(h, &rx, &tx, &events); // drain poll: nothing stale
    FT_Write(h, const_cast<char*>(command), length, &n);
    FT_GetStatus(h, &rx, &tx, &events); // the reply is there
    FT_Read(h, reply, reply_len, &n);
    return n == reply_len;
}

// Discovery of unit `index` (device `index`): the library's calls for the
// devices before it (probed and closed) and for its own.
bool floor_open(d2xx_u32 index) {
    d2xx_u32 count = 0;
    // The count is not consulted: the loop relies on fresh_simulator having added at least index +
    // 1 devices.
    FT_CreateDeviceInfoList(&count);
    for (d2xx_u32 i = 0; i <= index; ++i) {
        d2xx_u32 flags = 0;
        d2xx_u32 type = 0;
        d2xx_u32 id = 0;
        d2xx_u32 location = 0;
        char serial[16];
        char description[64];
        d2xx_handle unused = nullptr;
        // The details are fetched but not compared, unlike in typical_open. Only the cost of the
        // call is kept.
        FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description, &unused);
        d2xx_handle h = nullptr;
        FT_Open(static_cast<int>(i), &h);
        FT_SetBaudRate(h, 115200);
        FT_SetTimeouts(h, ZEV_DRIVER_TIMEOUT_MS, ZEV_DRIVER_TIMEOUT_MS);
        FT_SetDataCharacteristics(h, 8, 0, 0);
        // "FFU/" is the unit-number query sent to 0xFF, the same bytes typical_open builds with
        // "%02XU/" and 0xFFu. Its reply is two hex digits and '/', so 3 bytes.
        if (!floor_exchange(h, "FFU/", 4, 3)) {
            return false;
        }
        // Devices before the wanted one are closed again after their probe. The last one's handle
        // stays in g_floor for the port functions and floor_close.
        if (i < index) {
            FT_Close(h);
        } else {
            g_floor = h;
        }
    }
    return true;
}

bool floor_close() {
    // g_floor is cleared even when the close fails, so floor_close_any never closes the same
    // handle twice.
    const bool ok = FT_Close(g_floor) == D2XX_OK;
    g_floor = nullptr;
    return ok;
}

bool floor_bit() {
    // Bit as a read-back of the output word followed by a write. The reply is not parsed, so the
    // written word is fixed: 0x00C3 with bit 0 set is still 0x00C3.
    return floor_exchange(g_floor, "00O/", 4, 5) && floor_exchange(g_floor, "00O00C3/", 8, 1);
}

// ---- typical: snprintf, sscanf, a std::mutex per unit ----

struct TypicalUnit {
    // Serialises every exchange on this unit's handle, including the read and the write of
    // typical_bit.
    std::mutex lock;
    // Null while the unit is closed; the command functions return 0 then.
    d2xx_handle handle = nullptr;
};
// Indexed by unit number, which is why every typical_ function rejects a unit above 255.
TypicalUnit g_typical[256];
// Taken for a whole discovery, before the unit's own lock, so two opens never probe the same
// devices at once.
std::mutex g_typical_discovery;

// Drains stale bytes in reads of at most 64 bytes until none are waiting or a read comes up short.
// It then writes the command without its NUL, busy-polls until reply_len bytes are waiting, reads
// them and NUL-terminates them for sscanf. The drain and the wait share one deadline. reply must
// hold reply_len + 1 bytes.
bool typical_exchange(d2xx_handle h, const char* command, char* reply, d2xx_u32 reply_len) {
    using Clock = std::chrono::steady_clock;
    // A single deadline for the whole exchange, counted from entry.
    const auto limit = Clock::now() + std::chrono::milliseconds(ZEV_REPLY_WAIT_LIMIT_MS);
    d2xx_u32 rx = 0;
    d2xx_u32 tx = 0;
    d2xx_u32 events = 0;
    d2xx_u32 n = 0;
    for (;;) {
        if (FT_GetStatus(h, &rx, &tx, &events) != D2XX_OK) {
            return false;
        }
        if (rx == 0) {
            break;
        }
        char junk[64];
        // For example, 100 waiting bytes give a 64-byte read, and then another pass of the loop.
        const d2xx_u32 ask = rx < sizeof junk ? rx : sizeof junk;
        if (FT_Read(h, junk, ask, &n) != D2XX_OK || Clock::now() > limit) {
            return false;
        }
        // A short read means the queue is now empty.
        if (n < ask) {
            break;
        }
    }
    if (FT_Write(h, const_cast<char*>(command), static_cast<d2xx_u32>(std::strlen(command)), &n) !=
        D2XX_OK) {
        return false;
    }
    // Polls without sleeping, so the calling thread spins until the reply is complete or the
    // deadline passes.
    for (;;) {
        if (FT_GetStatus(h, &rx, &tx, &events) != D2XX_OK) {
            return false;
        }
        if (rx >= reply_len) {
            break;
        }
        if (Clock::now() > limit) {
            return false;
        }
    }
    // Only an empty read fails here; a short one is passed on to sscanf.
    if (FT_Read(h, reply, reply_len, &n) != D2XX_OK || n == 0) {
        return false;
    }
    // The callers' buffers are 8 or 16 bytes for replies of at most 5, so the terminator fits.
    reply[n] = '\0';
    return true;
}

// Walks every listed device and skips those whose id or description differ from the simulated
// unit's. Each match is opened, set to 115200 baud with the floor's timeouts and characteristics,
// and asked its number. The one answering `unit` is kept; the others are closed. Returns 1 when
// the unit is found, otherwise 0.
int typical_open(zev_ulong unit) {
    if (unit > 255) {
        return 0;
    }
    std::lock_guard<std::mutex> discovery(g_typical_discovery);
    d2xx_u32 count = 0;
    if (FT_CreateDeviceInfoList(&count) != D2XX_OK) {
        return 0;
    }
    for (d2xx_u32 i = 0; i < count; ++i) {
        d2xx_u32 flags = 0;
        d2xx_u32 type = 0;
        d2xx_u32 id = 0;
        d2xx_u32 location = 0;
        char serial[16];
        char description[64];
        d2xx_handle unused = nullptr;
        if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description,
                                   &unused) != D2XX_OK) {
            return 0;
        }
        if (id != SIM_UNIT_ID || std::strcmp(description, SIM_UNIT_DESCRIPTION) != 0) {
            continue;
        }
        d2xx_handle h = nullptr;
        if (FT_Open(static_cast<int>(i), &h) != D2XX_OK || h == nullptr) {
            continue;
        }
        if (FT_SetBaudRate(h, 115200) != D2XX_OK ||
            FT_SetTimeouts(h, ZEV_DRIVER_TIMEOUT_MS, ZEV_DRIVER_TIMEOUT_MS) != D2XX_OK ||
            FT_SetDataCharacteristics(h, 8, 0, 0) != D2XX_OK) {
            FT_Close(h);
            return 0;
        }
        char command[16];
        // Builds "FFU/", the query that any unit answers with its own number.
        std::snprintf(command, sizeof command, "%02XU/", 0xFFu);
        char reply[16];
        unsigned number = 0;
        // The reply is "NN/", and "%2x" reads the two hex digits: device 3 answers "03/", which
        // gives 3.
        if (typical_exchange(h, command, reply, 3) && std::sscanf(reply, "%2x", &number) == 1 &&
            number == unit) {
            TypicalUnit& u = g_typical[unit];
            std::lock_guard<std::mutex> guard(u.lock);
            // Opening an open unit replaces its handle, closing the old one first.
            if (u.handle != nullptr) {
                FT_Close(u.handle);
            }
            u.handle = h;
            return 1;
        }
        // A device that is not the wanted unit is closed before the next is probed.
        FT_Close(h);
    }
    return 0;
}

// Returns 0 for an out-of-range unit or one that is not open, and 1 only when the driver close
// succeeds.
int typical_close(zev_ulong unit) {
    if (unit > 255) {
        return 0;
    }
    TypicalUnit& u = g_typical[unit];
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.handle == nullptr) {
        return 0;
    }
    const bool ok = FT_Close(u.handle) == D2XX_OK;
    u.handle = nullptr;
    return ok ? 1 : 0;
}

// A command with an acknowledgement; `format` takes the unit and the value.
int typical_command(zev_ulong unit, const char* format, zev_ulong value, zev_ulong largest) {
    // The range check comes before any formatting. For example, DirH passes largest 255, so a
    // value of 0x100 is refused without a driver call.
    if (unit > 255 || value > largest) {
        return 0;
    }
    TypicalUnit& u = g_typical[unit];
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.handle == nullptr) {
        return 0;
    }
    char command[32];
    // For example, "%02XD%04X/" with unit 0 and value 1 gives "00D0001/".
    std::snprintf(command, sizeof command, format, unit, value);
    char reply[8];
    // Commands are answered with a single acknowledgement byte.
    return typical_exchange(u.handle, command, reply, 1) ? 1 : 0;
}

// A query of `letters` whose reply has `digits` hex digits.
bool typical_query_locked(d2xx_handle h, zev_ulong unit, const char* letters, d2xx_u32 digits,
                          unsigned* value) {
    char command[32];
    // The caller holds the unit's lock. For example, unit 0 with "I" gives "00I/".
    std::snprintf(command, sizeof command, "%02X%s/", unit, letters);
    char reply[16];
    // One more byte than the digits, for the reply's trailing '/'.
    if (!typical_exchange(h, command, reply, digits + 1)) {
        return false;
    }
    // "1A2B/" read with "%4x" gives 0x1A2B.
    return std::sscanf(reply, digits == 4 ? "%4x" : "%2x", value) == 1;
}

int typical_query(zev_ulong unit, const char* letters, d2xx_u32 digits, zev_ulong* v) {
    if (unit > 255 || v == nullptr) {
        return 0;
    }
    TypicalUnit& u = g_typical[unit];
    std::lock_guard<std::mutex> guard(u.lock);
    unsigned value = 0;
    // A closed unit and a failed query or parse both give 0, leaving *v untouched.
    if (u.handle == nullptr || !typical_query_locked(u.handle, unit, letters, digits, &value)) {
        return 0;
    }
    *v = value;
    return 1;
}

int typical_bit(zev_ulong unit, zev_ulong bit, int on) {
    // Bits 0..15 are the bits of a 16-bit word.
    if (unit > 255 || bit > 15) {
        return 0;
    }
    TypicalUnit& u = g_typical[unit];
    // The read and the write happen under one hold of the lock, so no other command on this unit
    // lands between them.
    std::lock_guard<std::mutex> guard(u.lock);
    unsigned word = 0;
    if (u.handle == nullptr || !typical_query_locked(u.handle, unit, "O", 4, &word)) {
        return 0;
    }
    // For example, setting bit 0 in 0x00C2 gives 0x00C3, and clearing it in 0x00C3 gives 0x00C2.
    word = on != 0 ? (word | (1u << bit)) : (word & ~(1u << bit));
    char command[32];
    std::snprintf(command, sizeof command, "%02XO%04X/", unit, word);
    char reply[8];
    return typical_exchange(u.handle, command, reply, 1) ? 1 : 0;
}

// ---- the exports ----

// One way of making a call: `call` is measured; `after` (may be null) runs
// unmeasured after each call, to undo it (a close after an open, an open
// after a close); `setup` and `teardown` open and close unit 0 around the
// whole run. Each returns false on failure.
struct Way {
    // Runs once before the measured loop.
    bool (*setup)();
    // The only part that is measured.
    bool (*call)();
    // Restores the state that call changed, so every iteration starts the same way.
    bool (*after)();
    // Runs once after the loop; its result is ignored.
    bool (*teardown)();
};

// One table row: three ways of reaching the same driver calls, so their times can be compared.
struct Export {
    const char* name;
    Way library;
    Way floor;
    Way typical;
};

// Fills a Way slot that has nothing to do.
bool nothing() {
    return true;
}

bool lib_open0() {
    return zuzovEraVeOpen(0) == 1;
}
bool lib_open3() {
    return zuzovEraVeOpen(3) == 1;
}
bool lib_close0() {
    return zuzovEraVeClose(0) == 1;
}
bool lib_close3() {
    return zuzovEraVeClose(3) == 1;
}
// Ignores the result, so a teardown succeeds whether or not unit 0 is still open.
bool lib_close0_any() {
    zuzovEraVeClose(0);
    return true;
}
bool floor_open0() {
    return floor_open(0);
}
bool floor_open3() {
    return floor_open(3);
}
// Closes only when a floor handle is held, so it works after a close benchmark too.
bool floor_close_any() {
    if (g_floor != nullptr) {
        floor_close();
    }
    return true;
}
bool typ_open0() {
    return typical_open(0) == 1;
}
bool typ_open3() {
    return typical_open(3) == 1;
}
bool typ_close0() {
    return typical_close(0) == 1;
}
bool typ_close3() {
    return typical_close(3) == 1;
}
bool typ_close0_any() {
    typical_close(0);
    return true;
}

// The ways of a port function on open unit 0.
constexpr Way lib_on(bool (*call)()) {
    // Without an undo step, every call runs on the one unit left open by setup.
    return Way{lib_open0, call, nullptr, lib_close0_any};
}
constexpr Way floor_on(bool (*call)()) {
    return Way{floor_open0, call, nullptr, floor_close_any};
}
constexpr Way typ_on(bool (*call)()) {
    return Way{typ_open0, call, nullptr, typ_close0_any};
}

// Holds the value read by every read lambda. It is compared with the expected value, so a wrong
// answer counts as a failed call.
zev_ulong g_value = 0;
// Holds the byte Didovur6_In writes in the library way, and bit 0 of the read-back word in the
// typical way.
char g_char = 0;

const std::vector<Export>& exports() {
    // Built on the first call and never changed afterwards. The lambdas registered in run_timing
    // keep references to these Ways until the benchmarks run.
    static const std::vector<Export> all = {
        {"Open (1st of 4)",
         {nothing, lib_open0, lib_close0, lib_close0_any},
         {nothing, floor_open0, floor_close, floor_close_any},
         {nothing, typ_open0, typ_close0, typ_close0_any}},
        {"Open (4th of 4)",
         {nothing, lib_open3, lib_close3, nothing},
         {nothing, floor_open3, floor_close, floor_close_any},
         {nothing, typ_open3, typ_close3, nothing}},
        {"Close",
         {lib_open0, lib_close0, lib_open0, lib_close0_any},
         {floor_open0, floor_close, floor_open0, floor_close_any},
         {typ_open0, typ_close0, typ_open0, typ_close0_any}},
        {"Dir", lib_on([] { return zuzovEraVeDir(kUnit, 0x0001) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00D0001/", 8, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XD%04X/", 0x0001, 0xFFFFFFFFu) == 1; })},
        {"DirH", lib_on([] { return zuzovEraVeDirH(kUnit, 0x01) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00DH01/", 7, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XDH%02X/", 0x01, 255) == 1; })},
        {"DirL", lib_on([] { return zuzovEraVeDirL(kUnit, 0x02) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00DL02/", 7, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XDL%02X/", 0x02, 255) == 1; })},
        {"Write", lib_on([] { return zuzovEraVeWrite(kUnit, kOutput) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00O00C3/", 8, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XO%04X/", kOutput, 0xFFFFFFFFu) == 1; })},
        {"WriteH", lib_on([] { return zuzovEraVeWriteH(kUnit, kOutput >> 8) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00OH00/", 7, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XOH%02X/", kOutput >> 8, 255) == 1; })},
        {"WriteL", lib_on([] { return zuzovEraVeWriteL(kUnit, kOutput & 0xFF) == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00OLC3/", 7, 1); }),
         typ_on([] { return typical_command(kUnit, "%02XOL%02X/", kOutput & 0xFF, 255) == 1; })},
        {"Read", lib_on([] { return zuzovEraVeRead(kUnit, &g_value) == 1 && g_value == kInput; }),
         floor_on([] { return floor_exchange(g_floor, "00I/", 4, 5); }),
         typ_on([] { return typical_query(kUnit, "I", 4, &g_value) == 1 && g_value == kInput; })},
        {"ReadH", lib_on([] { return zuzovEraVeReadH(kUnit, &g_value) == 1 && g_value == 0x1A; }),
         floor_on([] { return floor_exchange(g_floor, "00I/", 4, 5); }), typ_on([] {
             zev_ulong word = 0;
             // A failed query fails the call before g_value is touched.
             if (typical_query(kUnit, "I", 4, &word) != 1) {
                 return false;
             }
             // The high byte: (0x1A2B >> 8) & 0xFF = 0x1A.
             g_value = (word >> 8) & 0xFF;
             return g_value == 0x1A;
         })},
        {"ReadL", lib_on([] { return zuzovEraVeReadL(kUnit, &g_value) == 1 && g_value == 0x2B; }),
         floor_on([] { return floor_exchange(g_floor, "00I/", 4, 5); }), typ_on([] {
             zev_ulong word = 0;
             if (typical_query(kUnit, "I", 4, &word) != 1) {
                 return false;
             }
             // The low byte: 0x1A2B & 0xFF = 0x2B.
             g_value = word & 0xFF;
             return g_value == 0x2B;
         })},
        {"Readback",
         lib_on([] { return zuzovEraVeReadback(kUnit, &g_value) == 1 && g_value == kOutput; }),
         floor_on([] { return floor_exchange(g_floor, "00O/", 4, 5); }),
         typ_on([] { return typical_query(kUnit, "O", 4, &g_value) == 1 && g_value == kOutput; })},
        {"UnitID", lib_on([] { return zuzovEraVeUnitID(kUnit, &g_value) == 1 && g_value == 0; }),
         floor_on([] { return floor_exchange(g_floor, "00U/", 4, 3); }),
         typ_on([] { return typical_query(kUnit, "U", 2, &g_value) == 1 && g_value == 0; })},
        {"Bit", lib_on([] { return zuzovEraVeBit(kUnit, 0, 1) == 1; }), floor_on(floor_bit),
         typ_on([] { return typical_bit(kUnit, 0, 1) == 1; })},
        {"Didovur6_Device_Open",
         {nothing, [] { return Didovur6_Device_Open(0) == 0; }, lib_close0, lib_close0_any},
         {nothing, [] { return floor_open(0) && floor_exchange(g_floor, "00D0001/", 8, 1); },
          floor_close, floor_close_any},
         {nothing, [] { return typical_open(0) == 1 && typical_command(0, "%02XD%04X/", 1, ~0u); },
          typ_close0, typ_close0_any}},
        {"Didovur6_Device_Close",
         {lib_open0,
          [] {
              // The library way's close result is ignored; the call counts as done.
              Didovur6_Device_Close(0);
              return true;
          },
          lib_open0, lib_close0_any},
         {floor_open0, floor_close, floor_open0, floor_close_any},
         {typ_open0,
          [] {
              // As in the library way, the close's result is ignored.
              typical_close(0);
              return true;
          },
          typ_open0, typ_close0_any}},
        {"Didovur6_Out", lib_on([] { return Didovur6_Out(0, 0, 1) == 0; }), floor_on(floor_bit),
         typ_on([] { return typical_bit(0, 0, 1) == 1; })},
        {"Didovur6_In", lib_on([] { return Didovur6_In(0, 0, &g_char) == 0 && g_char == 1; }),
         floor_on([] { return floor_exchange(g_floor, "00O/", 4, 5); }), typ_on([] {
             zev_ulong word = 0;
             if (typical_query(0, "O", 4, &word) != 1) {
                 return false;
             }
             // Bit 0 of the read-back output word: 0x00C3 & 1 = 1, the value the check expects.
             g_char = static_cast<char>(word & 1u);
             return g_char == 1;
         })},
    };
    return all;
}

// The order matches way_of and the suffixes of the benchmark names.
const char* const kKindNames[3] = {"library", "floor", "typical"};

const Way& way_of(const Export& e, int kind) {
    // Any kind other than 0 or 1 selects typical.
    return kind == 0 ? e.library : kind == 1 ? e.floor : e.typical;
}

// ---- timing ----

void run_timed(benchmark::State& state, const Way& way) {
    // Google Benchmark calls this function again for every repetition, and each call starts from a
    // fresh simulator.
    fresh_simulator();
    if (!way.setup()) {
        state.SkipWithError("setup failed");
        return;
    }
    bool ok = true;
    if (way.after == nullptr) {
        for (auto _ : state) {
            // The call comes before && ok, so it still runs after an earlier failure; one failure
            // marks the whole run.
            ok = way.call() && ok;
        }
    } else {
        // Timed by hand, so that the undoing call stays outside.
        using Clock = std::chrono::steady_clock;
        for (auto _ : state) {
            const auto start = Clock::now();
            ok = way.call() && ok;
            const auto end = Clock::now();
            // This manual time is used only because run_timing sets UseManualTime on the Ways that
            // have an after step.
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            ok = way.after() && ok;
        }
    }
    way.teardown();
    if (!ok) {
        state.SkipWithError("a call failed");
    }
    // Counts the misuses the simulator recorded during setup, the calls and teardown alike.
    if (sim_misuses() != 0) {
        state.SkipWithError("driver misused");
    }
}

// Collects the results and prints nothing until the table.
class Collector : public benchmark::BenchmarkReporter {
  public:
    // Returning true lets the runs go on; nothing is printed.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // An error is written to stderr and makes run_timing return 1; no time is kept for it.
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                failed = true;
                continue;
            }
            // The fastest of the repetitions: the least disturbed.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                // For an aggregate run, function_name is the registered name, such as
                // "Read/library", which is what bench_name looks up later.
                ns[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    // Nanoseconds per call, the fastest repetition, keyed by benchmark name.
    std::map<std::string, double> ns;
    bool failed = false;
};

std::string bench_name(const Export& e, int kind) {
    // For example, "Read/floor".
    return std::string(e.name) + "/" + kKindNames[kind];
}

// Each benchmark runs this many times; the table takes the fastest.
constexpr int kRepetitions = 5;

int run_timing(int argc, char** argv) {
    for (const Export& e : exports()) {
        for (int kind = 0; kind < 3; ++kind) {
            const Way& way = way_of(e, kind);
            auto* b = benchmark::RegisterBenchmark(
                bench_name(e, kind).c_str(), [&way](benchmark::State& s) { run_timed(s, way); });
            b->Unit(benchmark::kNanosecond)
                ->Repetitions(kRepetitions)
                ->ComputeStatistics("min", [](const std::vector<double>& v) {
                    return *std::min_element(v.begin(), v.end());
                });
            if (way.after != nullptr) {
                // Ways with an undo step report the time measured by hand in run_timed.
                b->UseManualTime();
            }
        }
    }
    // Parses the benchmark options, such as a filter, from the command line.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("%-22s %10s %10s %10s %10s %10s %8s\n", "ns per call", "library", "floor",
                "typical", "lib own", "typ own", "typ/lib");
    for (const Export& e : exports()) {
        const auto lib = collector.ns.find(bench_name(e, 0));
        const auto flo = collector.ns.find(bench_name(e, 1));
        const auto typ = collector.ns.find(bench_name(e, 2));
        // Rows with a benchmark that was filtered out or failed are left out.
        if (lib == collector.ns.end() || flo == collector.ns.end() || typ == collector.ns.end()) {
            continue;
        }
        // For example, library 300, floor 200 and typical 800 give lib own 100, typ own 600 and a
        // ratio of 6.0.
        const double lib_own = lib->second - flo->second;
        const double typ_own = typ->second - flo->second;
        std::printf("%-22s %10.1f %10.1f %10.1f %10.1f %10.1f %8.1f\n", e.name, lib->second,
                    flo->second, typ->second, lib_own, typ_own,
                    lib_own > 0 ? typ_own / lib_own : 0.0);
    }
    return collector.failed ? 1 : 0;
}

// ---- instruction counts ----

// Each export and kind: two warm-up calls (lazy symbol binding, first-use
// paths), then N calls with collection on only around the call itself,
// dumped under the name "EXPORT|KIND".
int run_callgrind(long n) {
    bool ok = true;
    for (const Export& e : exports()) {
        for (int kind = 0; kind < 3; ++kind) {
            const Way& way = way_of(e, kind);
            fresh_simulator();
            ok = way.setup() && ok;
            // Two warm-up calls, each undone in turn, so the measured calls start from the same
            // state.
            for (int i = 0; i < 2; ++i) {
                ok = way.call() && ok;
                ok = (way.after == nullptr || way.after()) && ok;
            }
            // Drops the counts of setup and the warm-up from the dump that follows.
            CALLGRIND_ZERO_STATS;
            for (long i = 0; i < n; ++i) {
                // The toggle pair brackets the call alone, so the after step and the loop itself
                // stay out of the counts.
                CALLGRIND_TOGGLE_COLLECT;
                const bool good = way.call();
                CALLGRIND_TOGGLE_COLLECT;
                ok = good && ok;
                ok = (way.after == nullptr || way.after()) && ok;
            }
            // For example, "Read|typical".
            const std::string name = std::string(e.name) + "|" + kKindNames[kind];
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            // Teardown comes after the dump, so it is not counted.
            way.teardown();
        }
    }
    if (!ok || sim_misuses() != 0) {
        std::fprintf(stderr, "zev_bench: a call failed\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The first discovery binds the driver library (dlopen): done before
    // anything is measured.
    fresh_simulator();
    // Also confirms that the simulator's unit can be found before any table is made.
    if (zuzovEraVeOpen(0) != 1) {
        std::fprintf(stderr, "zev_bench: no simulated unit found\n");
        return 1;
    }
    // Closed again, because every Way's setup opens its own unit.
    zuzovEraVeClose(0);
    if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) {
        // A count that is missing defaults to 1000; one that is not a number or not positive also
        // gives 1000.
        const long n = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 1000;
        return run_callgrind(n > 0 ? n : 1000);
    }
    return run_timing(argc, argv);
}
