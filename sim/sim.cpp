// Simulated USB serial driver with simulated units behind it.
//
// Freestanding: no C or C++ runtime, so the same source builds the test
// driver library on Linux and the simulated FTD2XX.dll for Windows hosts;
// the few system services beyond the library's platform layer come from
// sim_os_*.cpp.
//
// The first call into the simulator decides who sets it up: a driver call
// reads the devices and the other settings from the environment
// (ZEV_SIM_*, see sim/README.md), a call of the control interface leaves
// the simulator to its caller and the environment is never read.
#include "sim.h"
#include "sim_config.h"
#include "sim_os.h"
#include "sim_state.h"
#include "sim_writer.h"
#include "sim_trace.h"
#include "unit_model.h"

#include "../src/link/d2xx.h"
#include "../src/link/platform.h"

namespace {

constexpr d2xx_status kInvalidHandle = 1;
constexpr d2xx_status kDeviceNotFound = 2;
constexpr d2xx_status kDeviceNotOpened = 3;
constexpr d2xx_status kIoError = 4;

constexpr uint32_t kQueueSize = SIM_QUEUE_SIZE;
constexpr uint32_t kReplySize = 64;
static_assert(kReplySize >= sim::kUnitReplyMax, "a reply holds every answer of the unit");
constexpr uint32_t kLogSize = 8192;
constexpr uint32_t kDefaultTimeoutMs = 250;
constexpr uint32_t kStreamChunk = 16;
constexpr uint32_t kPhantomId = 0x04036015u;
constexpr char kForeignDescription[] = "USB <-> Serial";
// Longest value of an environment variable the simulator reads.
constexpr uint32_t kValueMax = 1024;
// The pieces the state file is read in; the file itself may be of any
// length.
constexpr uint32_t kStateReadMax = 16384;
// The wire: 115200 baud, ten bits a byte (start, eight data bits, stop).
constexpr uint32_t kBitsPerByte = 10;
constexpr uint32_t kBaud = 115200;

// A log kept across calls in a buffer of its own, appended to through a
// Writer that continues where the last append ended.
struct Text {
    char data[kLogSize];
    uint32_t len;
    bool overflowed;

    void clear() {
        len = 0;
        data[0] = '\0';
        overflowed = false;
    }
    template <typename... Args> void put(Args... args) {
        append([&](sim::Writer& w) { w.put(args...); });
    }
    void put_number(uint32_t v) {
        append([&](sim::Writer& w) { w.put_decimal(v); });
    }
    void event(const char* name) {
        append([&](sim::Writer& w) {
            if (w.length() > 0) {
                w.put(' ');
            }
            w.put(name);
        });
    }
    template <typename Write> void append(Write write) {
        sim::Writer w(data, kLogSize, len);
        write(w);
        len = w.length();
        overflowed = overflowed || w.full();
    }
    uint32_t copy_to(char* out, uint32_t cap) const {
        if (cap > 0) {
            const uint32_t n = len < cap - 1 ? len : cap - 1;
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = data[i];
            }
            out[n] = '\0';
        }
        return len;
    }
};

uint32_t empty_text(char* out, uint32_t cap) {
    if (cap > 0) {
        out[0] = '\0';
    }
    return 0;
}

struct Bytes {
    char data[kReplySize];
    uint32_t len;

    void set(const char* bytes, uint32_t n) {
        len = n < kReplySize ? n : kReplySize;
        for (uint32_t i = 0; i < len; ++i) {
            data[i] = bytes[i];
        }
    }
};

struct Device {
    uint32_t usb_id;
    char description[64];
    bool has_unit;
    sim::Unit unit; // its number and words; unused without a unit

    uintptr_t handle; // 0 while closed
    uint32_t read_timeout_ms;

    char queue[kQueueSize];
    uint64_t arrival[kQueueSize]; // when each queued byte arrives, in microseconds
    uint32_t queued;
    uint32_t trickle_visible;

    bool silent;
    int cut;
    bool garble;
    bool trickle;
    bool streaming;
    uint32_t over_report;
    uint32_t delay_after;
    uint32_t delay_ms;
    bool override_next;
    Bytes override_reply;
    bool hold_next;
    bool holding;
    Bytes held;

    Text log;
    Text writes;
    SimStats stats;
};

struct Fault {
    uint32_t skip;
    uint32_t times;
};

struct State {
    Device devices[SIM_MAX_DEVICES];
    int count;
    uint32_t phantoms;
    bool open_gives_null;
    uint32_t calls[SIM_CALL_KINDS];
    Fault faults[SIM_CALL_KINDS];
    uint32_t misuses;
    Text misuse_log;
    bool virtual_time;
    uint64_t virtual_us;
    // Replies take the time the wire and the bridge's latency timer take.
    bool real_timing;
    uint64_t latency_us;
};

// What the environment set up beyond the devices; kept apart from State
// because it holds an open file.
struct Environment {
    sim::File trace; // kNoFile: no trace
    bool trace_to_stderr;
    bool has_state;
    char state_path[kValueMax];
};

State g_state;
Environment g_env = {sim::kNoFile, false, false, {}};
uintptr_t g_next_handle = 0x5100; // never reused, so stale handles stay invalid
int g_lock;
// Set by the first call into the simulator (under the lock), with the
// real time of that call, the origin of the trace's times.
bool g_settled;
uint64_t g_origin_us;

// Parking: the armed call kind (-1: none), whether a caller is parked, and
// the release signal. Touched outside the state lock.
int g_park_call = -1;
int g_parked;
int g_park_release;

class Guard {
  public:
    Guard() {
        while (__atomic_exchange_n(&g_lock, 1, __ATOMIC_ACQUIRE) != 0) {
            zev::platform_yield();
        }
    }
    ~Guard() { __atomic_store_n(&g_lock, 0, __ATOMIC_RELEASE); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

void apply_environment();

// The first call into the simulator: a driver call sets it up from the
// environment, a control call leaves it to the caller. Called under the
// lock.
void settle(bool driver_call) {
    if (g_settled) {
        return;
    }
    g_settled = true;
    g_origin_us = sim::os_now_us();
    if (driver_call) {
        apply_environment();
    }
}

// The lock, taken by a driver operation.
class DriverGuard : public Guard {
  public:
    DriverGuard() { settle(true); }
};

// The lock, taken by a function of the control interface.
class ControlGuard : public Guard {
  public:
    ControlGuard() { settle(false); }
};

// For the control functions that work outside the lock: settles the
// simulator as the caller's, like every other control function.
void take_control() {
    const ControlGuard guard;
}

template <typename T> void zero(T& object) {
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&object);
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        p[i] = 0;
    }
}

const char* const kCallNames[SIM_CALL_KINDS] = {"FT_CreateDeviceInfoList",
                                                "FT_GetDeviceInfoDetail",
                                                "FT_Open",
                                                "FT_SetBaudRate",
                                                "FT_SetTimeouts",
                                                "FT_SetDataCharacteristics",
                                                "FT_Write",
                                                "FT_GetStatus",
                                                "FT_Read",
                                                "FT_Close"};

void misuse(SimCall call, const char* what) {
    ++g_state.misuses;
    g_state.misuse_log.event(kCallNames[call]);
    g_state.misuse_log.put(' ');
    g_state.misuse_log.put(what);
    g_state.misuse_log.put(';');
}

// Stops the caller here while a test has this call kind armed.
void park_point(SimCall call) {
    int armed = call;
    if (!__atomic_compare_exchange_n(&g_park_call, &armed, -1, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED)) {
        return;
    }
    __atomic_store_n(&g_parked, 1, __ATOMIC_RELEASE);
    while (__atomic_load_n(&g_park_release, __ATOMIC_ACQUIRE) == 0) {
        zev::platform_yield();
    }
    __atomic_store_n(&g_park_release, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_parked, 0, __ATOMIC_RELEASE);
}

// The simulator's clock in microseconds: virtual or real.
uint64_t now_us() {
    return g_state.virtual_time ? g_state.virtual_us : sim::os_now_us();
}

// Microseconds `bytes` bytes take on the wire, rounded up.
uint64_t wire_us(uint64_t bytes) {
    uint32_t rest = 0;
    // bytes * 10 bits / 115200 baud = bytes * 3125 / 36 microseconds.
    constexpr uint32_t kNum = kBitsPerByte * 1000000u / 3200u;
    constexpr uint32_t kDen = kBaud / 3200u;
    static_assert(kNum * 3200u == kBitsPerByte * 1000000u && kDen * 3200u == kBaud, "exact ratio");
    const uint64_t us = sim::div_small(bytes * kNum, kDen, &rest);
    return rest != 0 ? us + 1 : us;
}

Device* device_at(int dev) {
    if (dev < 0 || dev >= g_state.count) {
        return nullptr;
    }
    return &g_state.devices[dev];
}

// The open device behind `handle`; a handle that is not open is a misuse.
Device* by_handle(d2xx_handle handle, SimCall call) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    if (h != 0) {
        for (int i = 0; i < g_state.count; ++i) {
            if (g_state.devices[i].handle == h) {
                return &g_state.devices[i];
            }
        }
    }
    misuse(call, h == 0 ? "on a null handle" : "on a handle that is not open");
    return nullptr;
}

// Counts the call and tells whether it is to fail.
bool failing(SimCall call) {
    ++g_state.calls[call];
    Fault& f = g_state.faults[call];
    if (f.times == 0) {
        return false;
    }
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    --f.times;
    return true;
}

// The unit model (unit_model.h) behind a device; a device without a unit
// never answers.
bool answer(Device& d, const char* cmd, uint32_t n, Bytes& reply) {
    reply.len = 0;
    return d.has_unit && sim::unit_answer(d.unit, cmd, n, reply.data, &reply.len);
}

// Queues bytes arriving at `at`; those after the first `on_time` arrive
// `late_us` later.
void enqueue_at(Device& d, const char* bytes, uint32_t n, uint64_t at,
                uint32_t on_time = 0xFFFFFFFFu, uint64_t late_us = 0) {
    for (uint32_t i = 0; i < n && d.queued < kQueueSize; ++i) {
        d.arrival[d.queued] = i < on_time ? at : at + late_us;
        d.queue[d.queued++] = bytes[i];
    }
}

// Queues bytes that arrive now.
void enqueue(Device& d, const char* bytes, uint32_t n) {
    enqueue_at(d, bytes, n, now_us());
}

void stream(Device& d) {
    if (d.streaming) {
        static const char kNoise[kStreamChunk + 1] = "################";
        enqueue(d, kNoise, kStreamChunk);
    }
}

// Bytes that have arrived by now and, in trickle mode, been revealed.
uint32_t visible(const Device& d) {
    const uint64_t now = now_us();
    uint32_t n = 0;
    while (n < d.queued && d.arrival[n] <= now) {
        ++n;
    }
    if (d.trickle && d.trickle_visible < n) {
        n = d.trickle_visible;
    }
    return n;
}

// When the first byte not yet visible arrives, for a read that waits.
uint64_t next_arrival(const Device& d, uint32_t index) {
    return index < d.queued ? d.arrival[index] : ~uint64_t{0};
}

void take(Device& d, char* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = d.queue[i];
    }
    for (uint32_t i = n; i < d.queued; ++i) {
        d.queue[i - n] = d.queue[i];
        d.arrival[i - n] = d.arrival[i];
    }
    d.queued -= n;
    d.trickle_visible = d.trickle_visible > n ? d.trickle_visible - n : 0;
}

uint32_t index_of(const Device& d) {
    return static_cast<uint32_t>(&d - g_state.devices);
}

// One trace line for bytes written ('>') or read ('<'); one write each, so
// that lines from several threads and processes never mix.
void trace(const Device& d, char arrow, const char* bytes, uint32_t n) {
    if (g_env.trace == sim::kNoFile) {
        return;
    }
    static char line[sim::kTraceLineMax];
    const uint32_t len =
        sim::format_trace_line(line, sizeof line, sim::os_now_us() - g_origin_us, index_of(d),
                               d.has_unit ? static_cast<int>(d.unit.number) : -1, arrow, bytes, n);
    sim::os_append(g_env.trace, line, len);
}

// ---- the state file ----

char g_state_text[kStateReadMax];
sim::StateTable g_table;

// Says once on standard error that the state file could not be read.
void report_state_unreadable() {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    char message[kValueMax + 96];
    sim::Writer w(message, sizeof message);
    w.put("simulated driver: ZEV_SIM_STATE: cannot read \"");
    w.put(g_env.state_path);
    w.put("\"; the units keep their own words\n");
    sim::os_write_stderr(message, w.length());
}

// With a state file: locks it and takes the unit's words from it, setting
// *listed when the file has them. Returns the locked file for
// state_finish(), or kNoFile (no state file, or no unit model).
sim::File state_begin(Device& d, bool* listed) {
    *listed = false;
    if (!g_env.has_state || !d.has_unit) {
        return sim::kNoFile;
    }
    const sim::File file = sim::os_open_locked(g_env.state_path);
    if (file == sim::kNoFile) {
        return sim::kNoFile;
    }
    sim::StateReader reader(&g_table);
    const auto take = [](void* context, const char* data, uint32_t len) {
        static_cast<sim::StateReader*>(context)->feed(data, len);
    };
    if (!sim::os_read_all(file, g_state_text, sizeof g_state_text, take, &reader)) {
        // Never written back from a part: the unit goes on with its own
        // words, and the file stays as it is.
        report_state_unreadable();
        sim::os_unlock_close(file);
        return sim::kNoFile;
    }
    reader.finish();
    const sim::UnitWords& u = g_table.units[d.unit.number];
    if (u.present) {
        d.unit.direction = u.direction;
        d.unit.output = u.output;
        d.unit.input = u.input;
        *listed = true;
    }
    return file;
}

// Writes the unit's words into the file when `store` says so, and unlocks
// it. The rest of the file is written back as state_begin() read it.
void state_finish(sim::File file, const Device& d, bool store) {
    if (file == sim::kNoFile) {
        return;
    }
    if (store) {
        g_table.units[d.unit.number] = sim::UnitWords{true, static_cast<uint16_t>(d.unit.direction),
                                                      static_cast<uint16_t>(d.unit.output),
                                                      static_cast<uint16_t>(d.unit.input)};
        static char text[sim::kStateTextMax + 1];
        const uint32_t n = sim::format_state(g_table, text, sizeof text);
        sim::os_replace(file, text, n);
    }
    sim::os_unlock_close(file);
}

// ---- devices and the environment ----

int add_device(uint32_t usb_id, const char* description, int unit) {
    if (g_state.count >= SIM_MAX_DEVICES) {
        return -1;
    }
    const int dev = g_state.count++;
    Device& d = g_state.devices[dev];
    zero(d);
    d.usb_id = usb_id;
    for (uint32_t i = 0; i < 63 && description[i] != '\0'; ++i) {
        d.description[i] = description[i];
    }
    d.has_unit = unit >= 0;
    d.unit.number = unit >= 0 ? static_cast<uint32_t>(unit) : 0;
    d.cut = -1;
    d.log.clear();
    d.writes.clear();
    return dev;
}

// Closes the environment's trace and forgets its state file.
void drop_environment() {
    if (g_env.trace != sim::kNoFile && !g_env.trace_to_stderr) {
        sim::os_close(g_env.trace);
    }
    g_env.trace = sim::kNoFile;
    g_env.trace_to_stderr = false;
    g_env.has_state = false;
}

void report(const char* text, uint32_t len) {
    sim::os_write_stderr(text, len);
}

void report_value(const char* variable, const char* what, const char* value, uint32_t len,
                  const char* expected) {
    char message[256];
    report(message, sim::describe_value_error(variable, what, value, len, expected, message,
                                              sizeof message));
}

enum class Var : uint8_t { unset, set, bad };

// Reads a variable into `value`; an empty one counts as unset. A value too
// long to hold is reported.
Var read_variable(const char* name, char* value, uint32_t* len) {
    const int32_t n = sim::os_getenv(name, value, kValueMax);
    if (n <= 0) {
        return Var::unset;
    }
    if (static_cast<uint32_t>(n) >= kValueMax) {
        char message[160];
        sim::Writer w(message, sizeof message);
        w.put("simulated driver: ");
        w.put(name);
        w.put(": value longer than ");
        w.put_decimal(kValueMax - 1);
        w.put(" bytes\n");
        report(message, w.length());
        return Var::bad;
    }
    *len = static_cast<uint32_t>(n);
    return Var::set;
}

// Sets the simulator up from ZEV_SIM_UNITS, ZEV_SIM_TIMING,
// ZEV_SIM_LATENCY_MS, ZEV_SIM_STATE and ZEV_SIM_TRACE. Every value that
// does not read is reported once on standard error, and then the bus has
// no device at all rather than some of those asked for.
void apply_environment() {
    static char value[kValueMax];
    static sim::UnitsConfig units;
    uint32_t len = 0;
    bool ok = true;

    switch (read_variable("ZEV_SIM_UNITS", value, &len)) {
    case Var::unset:
        sim::parse_units(sim::kDefaultUnits, sizeof sim::kDefaultUnits - 1, &units);
        break;
    case Var::bad:
        ok = false;
        break;
    case Var::set: {
        const sim::UnitsResult result = sim::parse_units(value, len, &units);
        if (result.error != sim::UnitsError::none) {
            char message[512];
            report(message, sim::describe_units_error(value, len, result, message, sizeof message));
            ok = false;
        }
        break;
    }
    }

    bool real = false;
    const Var timing = read_variable("ZEV_SIM_TIMING", value, &len);
    if (timing == Var::bad || (timing == Var::set && !sim::parse_timing(value, len, &real))) {
        if (timing == Var::set) {
            report_value("ZEV_SIM_TIMING", "bad value", value, len, "real or instant");
        }
        ok = false;
    }
    uint32_t latency_ms = sim::kDefaultLatencyMs;
    const Var latency = read_variable("ZEV_SIM_LATENCY_MS", value, &len);
    if (latency == Var::bad ||
        (latency == Var::set && !sim::parse_latency(value, len, &latency_ms))) {
        if (latency == Var::set) {
            report_value("ZEV_SIM_LATENCY_MS", "bad value", value, len, "0 to 255");
        }
        ok = false;
    }

    // The state file is created now, so that a path that cannot be written
    // shows at once rather than at the first open.
    const Var state = read_variable("ZEV_SIM_STATE", g_env.state_path, &len);
    if (state == Var::bad) {
        ok = false;
    } else if (state == Var::set) {
        const sim::File file = sim::os_open_locked(g_env.state_path);
        if (file == sim::kNoFile) {
            report_value("ZEV_SIM_STATE", "cannot open", g_env.state_path, len, nullptr);
            ok = false;
        } else {
            sim::os_unlock_close(file);
            g_env.has_state = true;
        }
    }

    const Var trace_var = read_variable("ZEV_SIM_TRACE", value, &len);
    if (trace_var == Var::bad) {
        ok = false;
    } else if (trace_var == Var::set && ok) {
        g_env.trace_to_stderr = len == 1 && value[0] == '-';
        g_env.trace = g_env.trace_to_stderr ? sim::os_stderr() : sim::os_open_append(value);
        if (g_env.trace == sim::kNoFile) {
            report_value("ZEV_SIM_TRACE", "cannot open", value, len, nullptr);
            ok = false;
        }
    }

    if (!ok) {
        drop_environment();
        return;
    }
    g_state.real_timing = real;
    g_state.latency_us = uint64_t{latency_ms} * 1000u;
    for (uint32_t i = 0; i < units.count; ++i) {
        const sim::UnitEntry& e = units.entries[i];
        if (e.foreign) {
            add_device(kPhantomId, kForeignDescription, -1);
            continue;
        }
        // The entries are no more than the bus holds: every add succeeds.
        const int dev = add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, static_cast<int>(e.unit));
        Device& d = g_state.devices[dev];
        d.unit.input = e.input;
        d.unit.output = e.output;
        d.unit.direction = e.direction;
        d.silent = e.silent;
        d.cut = e.cut;
        d.garble = e.garble;
        d.delay_ms = e.delay_ms;
    }
}

} // namespace

// ---- driver operations ----

extern "C" {

d2xx_status D2XX_CALL FT_CreateDeviceInfoList(d2xx_u32* count) {
    park_point(SIM_LIST);
    DriverGuard guard;
    if (failing(SIM_LIST)) {
        return kIoError;
    }
    *count = static_cast<d2xx_u32>(static_cast<uint32_t>(g_state.count) + g_state.phantoms);
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_GetDeviceInfoDetail(d2xx_u32 index, d2xx_u32* flags, d2xx_u32* type,
                                             d2xx_u32* id, d2xx_u32* location, void* serial16,
                                             void* description64, d2xx_handle* handle) {
    park_point(SIM_INFO);
    DriverGuard guard;
    if (failing(SIM_INFO)) {
        return kIoError;
    }
    const uint32_t real = static_cast<uint32_t>(g_state.count);
    const bool phantom = index >= real && index - real < g_state.phantoms;
    Device* d = device_at(static_cast<int>(index));
    if (d == nullptr && !phantom) {
        return kDeviceNotFound;
    }
    *flags = d != nullptr && d->handle != 0 ? 1u : 0u;
    *type = 5;
    *id = d != nullptr ? d->usb_id : kPhantomId;
    *location = 0x11u + index;
    char* serial = static_cast<char*>(serial16);
    const char kSerial[] = "SIM0000";
    for (uint32_t i = 0; i < 7; ++i) {
        serial[i] = kSerial[i];
    }
    serial[7] = static_cast<char>('0' + index % 10);
    serial[8] = '\0';
    char* description = static_cast<char*>(description64);
    static const char kPhantom[64] = "PHANTOM";
    const char* source = d != nullptr ? d->description : kPhantom;
    for (uint32_t i = 0; i < 64; ++i) {
        description[i] = source[i];
    }
    *handle = reinterpret_cast<d2xx_handle>(d != nullptr ? d->handle : 0);
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_Open(int index, d2xx_handle* handle) {
    park_point(SIM_OPEN);
    DriverGuard guard;
    Device* d = device_at(index);
    if (failing(SIM_OPEN)) {
        if (d != nullptr) {
            d->log.event("open!");
        }
        return kIoError;
    }
    if (d == nullptr) {
        return kDeviceNotFound;
    }
    if (d->handle != 0) {
        d->log.event("open-refused");
        return kDeviceNotOpened;
    }
    if (g_state.open_gives_null) {
        d->log.event("open=null");
        *handle = nullptr;
        return D2XX_OK;
    }
    // Bytes the device sent while closed stay queued, as on a real bridge.
    d->handle = g_next_handle++;
    d->read_timeout_ms = kDefaultTimeoutMs;
    ++d->stats.opens;
    d->log.event("open");
    // A unit kept in the state file takes up its words from there; one
    // that is not there yet enters its own.
    bool listed = false;
    state_finish(state_begin(*d, &listed), *d, !listed);
    *handle = reinterpret_cast<d2xx_handle>(d->handle);
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_SetBaudRate(d2xx_handle handle, d2xx_u32 baud) {
    park_point(SIM_BAUD);
    DriverGuard guard;
    Device* d = by_handle(handle, SIM_BAUD);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    if (failing(SIM_BAUD)) {
        d->log.event("baud!");
        return kIoError;
    }
    d->log.event("baud=");
    d->log.put_number(static_cast<uint32_t>(baud));
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_SetTimeouts(d2xx_handle handle, d2xx_u32 read_ms, d2xx_u32 write_ms) {
    park_point(SIM_TIMEOUTS);
    DriverGuard guard;
    Device* d = by_handle(handle, SIM_TIMEOUTS);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    if (failing(SIM_TIMEOUTS)) {
        d->log.event("timeouts!");
        return kIoError;
    }
    d->read_timeout_ms = static_cast<uint32_t>(read_ms);
    d->log.event("timeouts=");
    d->log.put_number(static_cast<uint32_t>(read_ms));
    d->log.put(',');
    d->log.put_number(static_cast<uint32_t>(write_ms));
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_SetDataCharacteristics(d2xx_handle handle, unsigned char word_length,
                                                unsigned char stop_bits, unsigned char parity) {
    park_point(SIM_DATA);
    DriverGuard guard;
    Device* d = by_handle(handle, SIM_DATA);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    if (failing(SIM_DATA)) {
        d->log.event("data!");
        return kIoError;
    }
    d->log.event("data=");
    d->log.put_number(word_length);
    d->log.put(',');
    d->log.put_number(stop_bits);
    d->log.put(',');
    d->log.put_number(parity);
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_Write(d2xx_handle handle, void* buffer, d2xx_u32 count,
                               d2xx_u32* written) {
    park_point(SIM_WRITE);
    DriverGuard guard;
    Device* d = by_handle(handle, SIM_WRITE);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    const char* cmd = static_cast<const char*>(buffer);
    const uint32_t n = static_cast<uint32_t>(count);
    if (failing(SIM_WRITE)) {
        d->log.event("w!");
        return kIoError;
    }
    d->log.event("w=");
    d->log.put(cmd, n);
    if (d->writes.len > 0) {
        d->writes.put(' ');
    }
    d->writes.put(cmd, n);
    ++d->stats.writes;
    trace(*d, '>', cmd, n);
    if (d->queued > 0 && !d->streaming) {
        ++d->stats.overlapped_writes;
        misuse(SIM_WRITE, "over an unread reply");
    }
    *written = count;

    // With a state file the unit works on the words kept there, so that
    // processes sharing the file see each other's changes.
    bool listed = false;
    const sim::File state = state_begin(*d, &listed);
    const uint32_t direction = d->unit.direction;
    const uint32_t output = d->unit.output;
    Bytes reply{};
    bool replies = false;
    if (d->override_next) {
        d->override_next = false;
        reply = d->override_reply;
        replies = true;
    } else if (!d->silent) {
        replies = answer(*d, cmd, n, reply);
    }
    state_finish(state, *d, !listed || d->unit.direction != direction || d->unit.output != output);
    if (!replies) {
        return D2XX_OK;
    }
    sim::spoil_reply(reply.data, &reply.len, d->cut, d->garble);
    if (d->hold_next) {
        d->hold_next = false;
        d->holding = true;
        d->held = reply;
        return D2XX_OK;
    }
    // With real timing the whole reply reaches the host when the command
    // and the reply have crossed the wire and the bridge's latency timer
    // has run out: a reply this short never fills the bridge's buffer, so
    // only the timer sends it on.
    uint64_t at = now_us();
    if (g_state.real_timing) {
        at += wire_us(uint64_t{n} + reply.len) + g_state.latency_us;
    }
    enqueue_at(*d, reply.data, reply.len, at, d->delay_after, uint64_t{d->delay_ms} * 1000u);
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_GetStatus(d2xx_handle handle, d2xx_u32* rx_queue, d2xx_u32* tx_queue,
                                   d2xx_u32* events) {
    park_point(SIM_STATUS);
    DriverGuard guard;
    if (g_state.virtual_time) {
        g_state.virtual_us += SIM_POLL_COST_MS * 1000u;
    }
    Device* d = by_handle(handle, SIM_STATUS);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    if (failing(SIM_STATUS)) {
        return kIoError;
    }
    stream(*d);
    if (d->trickle && d->trickle_visible < d->queued) {
        ++d->trickle_visible;
    }
    *rx_queue = visible(*d) + d->over_report;
    *tx_queue = 0;
    *events = 0;
    return D2XX_OK;
}

d2xx_status D2XX_CALL FT_Read(d2xx_handle handle, void* buffer, d2xx_u32 count, d2xx_u32* read) {
    park_point(SIM_READ);
    const uint32_t want = static_cast<uint32_t>(count);
    uint64_t deadline = 0;
    for (bool first = true;; first = false) {
        {
            DriverGuard guard;
            Device* d = by_handle(handle, SIM_READ);
            if (d == nullptr) {
                return kInvalidHandle;
            }
            if (first) {
                if (failing(SIM_READ)) {
                    d->log.event("r!");
                    return kIoError;
                }
                stream(*d);
                deadline = now_us() + uint64_t{d->read_timeout_ms} * 1000u;
            }
            uint32_t n = visible(*d);
            // Like the real driver, a read for more than has arrived waits
            // for the rest until its time-out. In trickle mode the rest
            // comes too late for any read.
            if (n < want && !d->trickle && g_state.virtual_time) {
                const uint64_t next = next_arrival(*d, n);
                g_state.virtual_us = next < deadline ? next : deadline;
                n = visible(*d);
            }
            if (n >= want || d->trickle || now_us() >= deadline) {
                n = n < want ? n : want;
                char* out = static_cast<char*>(buffer);
                take(*d, out, n);
                ++d->stats.reads;
                d->log.event("r");
                d->log.put_number(want);
                d->log.put('=');
                d->log.put(out, n);
                if (n > 0) {
                    trace(*d, '<', out, n);
                }
                *read = n;
                return D2XX_OK;
            }
        }
        zev::platform_yield();
    }
}

d2xx_status D2XX_CALL FT_Close(d2xx_handle handle) {
    park_point(SIM_CLOSE);
    DriverGuard guard;
    Device* d = by_handle(handle, SIM_CLOSE);
    if (d == nullptr) {
        return kInvalidHandle;
    }
    // A failing close still releases the device, so that one injected
    // fault does not leave the device unusable for the rest of a test.
    d->handle = 0;
    ++d->stats.closes;
    if (failing(SIM_CLOSE)) {
        d->log.event("close!");
        return kIoError;
    }
    d->log.event("close");
    return D2XX_OK;
}

// ---- control interface ----

SIM_API void sim_reset(void) {
    ControlGuard guard;
    zero(g_state);
    drop_environment();
    __atomic_store_n(&g_park_call, -1, __ATOMIC_RELEASE);
}

SIM_API int sim_add_device(uint32_t usb_id, const char* description, int unit) {
    ControlGuard guard;
    return add_device(usb_id, description, unit);
}

SIM_API void sim_set_words(int dev, uint32_t direction, uint32_t output, uint32_t input) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->unit.direction = direction & 0xFFFFu;
        d->unit.output = output & 0xFFFFu;
        d->unit.input = input & 0xFFFFu;
    }
}

SIM_API uint32_t sim_direction(int dev) {
    ControlGuard guard;
    Device* d = device_at(dev);
    return d != nullptr ? d->unit.direction : 0;
}

SIM_API uint32_t sim_output(int dev) {
    ControlGuard guard;
    Device* d = device_at(dev);
    return d != nullptr ? d->unit.output : 0;
}

SIM_API void sim_set_unit(int dev, int unit) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->has_unit = unit >= 0;
        d->unit.number = unit >= 0 ? static_cast<uint32_t>(unit) : 0;
    }
}

SIM_API int sim_is_open(int dev) {
    ControlGuard guard;
    Device* d = device_at(dev);
    return d != nullptr && d->handle != 0 ? 1 : 0;
}

SIM_API int sim_open_devices(void) {
    ControlGuard guard;
    int open = 0;
    for (int i = 0; i < g_state.count; ++i) {
        open += g_state.devices[i].handle != 0 ? 1 : 0;
    }
    return open;
}

SIM_API uint32_t sim_writes(int dev, char* out, uint32_t cap) {
    ControlGuard guard;
    Device* d = device_at(dev);
    return d != nullptr ? d->writes.copy_to(out, cap) : empty_text(out, cap);
}

SIM_API uint32_t sim_log(int dev, char* out, uint32_t cap) {
    ControlGuard guard;
    Device* d = device_at(dev);
    return d != nullptr ? d->log.copy_to(out, cap) : empty_text(out, cap);
}

SIM_API void sim_clear_logs(void) {
    ControlGuard guard;
    for (int i = 0; i < g_state.count; ++i) {
        g_state.devices[i].log.clear();
        g_state.devices[i].writes.clear();
        zero(g_state.devices[i].stats);
    }
}

SIM_API void sim_stats(int dev, SimStats* out) {
    ControlGuard guard;
    Device* d = device_at(dev);
    if (d == nullptr) {
        zero(*out);
        return;
    }
    *out = d->stats;
    out->log_overflowed = (d->log.overflowed || d->writes.overflowed) ? 1u : 0u;
}

SIM_API uint32_t sim_calls(int call) {
    ControlGuard guard;
    return call >= 0 && call < SIM_CALL_KINDS ? g_state.calls[call] : 0;
}

SIM_API void sim_fail_call(int call, uint32_t skip, uint32_t times) {
    ControlGuard guard;
    if (call >= 0 && call < SIM_CALL_KINDS) {
        g_state.faults[call] = Fault{skip, times};
    }
}

SIM_API uint32_t sim_misuses(void) {
    ControlGuard guard;
    return g_state.misuses;
}

SIM_API uint32_t sim_misuse_log(char* out, uint32_t cap) {
    ControlGuard guard;
    return g_state.misuse_log.copy_to(out, cap);
}

SIM_API void sim_set_silent(int dev, int on) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->silent = on != 0;
    }
}

SIM_API void sim_cut_replies(int dev, int k) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->cut = k;
    }
}

SIM_API void sim_set_garble(int dev, int on) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->garble = on != 0;
    }
}

SIM_API void sim_override_next_reply(int dev, const char* bytes, uint32_t len) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->override_next = true;
        d->override_reply.set(bytes, len);
    }
}

SIM_API void sim_hold_next_reply(int dev) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->hold_next = true;
    }
}

SIM_API void sim_release_held(int dev) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        if (d->holding) {
            d->holding = false;
            enqueue(*d, d->held.data, d->held.len);
        }
    }
}

SIM_API void sim_inject(int dev, const char* bytes, uint32_t len) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        enqueue(*d, bytes, len);
    }
}

SIM_API void sim_set_trickle(int dev, int on) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->trickle = on != 0;
        d->trickle_visible = 0;
    }
}

SIM_API void sim_delay_replies(int dev, uint32_t first_bytes, uint32_t ms) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->delay_after = first_bytes;
        d->delay_ms = ms;
    }
}

SIM_API void sim_set_streaming(int dev, int on) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->streaming = on != 0;
    }
}

SIM_API void sim_over_report(int dev, uint32_t extra) {
    ControlGuard guard;
    if (Device* d = device_at(dev)) {
        d->over_report = extra;
    }
}

SIM_API void sim_open_gives_null(int on) {
    ControlGuard guard;
    g_state.open_gives_null = on != 0;
}

SIM_API void sim_phantom_devices(uint32_t count) {
    ControlGuard guard;
    g_state.phantoms = count;
}

SIM_API void sim_park_next(int call) {
    take_control();
    __atomic_store_n(&g_park_release, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_park_call, call, __ATOMIC_RELEASE);
}

SIM_API int sim_wait_parked(uint32_t timeout_ms) {
    take_control();
    const uint64_t deadline = zev::platform_now_ms() + timeout_ms;
    while (__atomic_load_n(&g_parked, __ATOMIC_ACQUIRE) == 0) {
        if (zev::platform_now_ms() >= deadline) {
            return 0;
        }
        zev::platform_yield();
    }
    return 1;
}

SIM_API void sim_unpark(void) {
    take_control();
    __atomic_store_n(&g_park_release, 1, __ATOMIC_RELEASE);
}

SIM_API void sim_set_virtual_time(int on) {
    ControlGuard guard;
    g_state.virtual_time = on != 0;
}

SIM_API uint64_t sim_now_ms(void) {
    ControlGuard guard;
    return sim::div_small(now_us(), 1000);
}

SIM_API void sim_advance_ms(uint32_t ms) {
    ControlGuard guard;
    g_state.virtual_us += uint64_t{ms} * 1000u;
}

SIM_API void sim_set_real_timing(int on, uint32_t latency_ms) {
    ControlGuard guard;
    g_state.real_timing = on != 0;
    g_state.latency_us = uint64_t{latency_ms} * 1000u;
}

} // extern "C"
