// End-to-end checks of one library as a host program uses it, against the
// simulated driver: the wire bytes of typical requests, every export, the
// plug-in variant's edge cases, the shared unit table, bounded waits.
#include "calls.h"
#include "check.h"
#include "host_main.h"
#include "sim_text.h"

#include <sim.h>

namespace {

// ---- the variant under test ----

#if defined(HOST_ZUVIVID)
constexpr short kHighest = 3;
#else
// Highest unit the plug-in interface accepts; units above it, and negative ones, are refused.
constexpr short kHighest = 15;
#endif

// bit is the output bit Out on channel must set.
struct OutCase {
    int channel;
    int bit; // -1: refused before any traffic
};
// word is the unit's output word; expected is what In must return for channel.
struct InCase {
    int channel;
    uint32_t word;
    char expected;
};

#if defined(HOST_ZUVIVID)
const OutCase kOutCases[] = {{0, 0}};
const InCase kInCases[] = {{0, 0x0001, 1}, {0, 0xFFFE, 0}};
constexpr int kChannelOfBit5 = 0; // one channel only: see typical_requests
#elif defined(HOST_DIDOVUR6)
// Channels 0 to 15 name the same bit; 16 and above are refused.
const OutCase kOutCases[] = {{0, 0}, {5, 5}, {15, 15}, {16, -1}, {127, -1}, {128, -1}, {255, -1}};
// The cases expect the channel taken modulo 32, with positions 16 to 31 reading 0: 33 reads bit 1,
// 224 reads bit 0, 255 reads 0.
const InCase kInCases[] = {{3, 0x0008, 1},   {3, 0xFFF7, 0},  {0, 0x0001, 1},  {15, 0x8000, 1},
                           {20, 0xFFFF, 0},  {31, 0xFFFF, 0}, {32, 0x0001, 1}, {33, 0x0002, 1},
                           {224, 0x0001, 1}, {255, 0xFFFF, 0}};
constexpr int kChannelOfBit5 = 5;
#elif defined(HOST_DADADAZ4)
// Channel c sets bit c + 1 for 0 to 14; 15 to 254 are refused, and 255 wraps to bit 0.
const OutCase kOutCases[] = {{0, 1},    {4, 5},    {14, 15},  {15, -1},
                             {126, -1}, {127, -1}, {254, -1}, {255, 0}};
// The cases expect bit (channel + 1) modulo 32, positions 16 to 31 reading 0: 31 and 255 read bit
// 0, 32 reads bit 1, 15 and 30 read 0.
const InCase kInCases[] = {{0, 0x0002, 1},  {0, 0xFFFD, 0},  {14, 0x8000, 1},  {15, 0xFFFF, 0},
                           {30, 0xFFFF, 0}, {31, 0x0001, 1}, {255, 0x0001, 1}, {32, 0x0002, 1}};
constexpr int kChannelOfBit5 = 4;
#endif

// ---- helpers ----

int add_unit(int unit, uint32_t output = 0, uint32_t input = 0) {
    const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
    sim_set_words(dev, 0, output, input);
    return dev;
}

int open_unit(int unit, uint32_t output = 0, uint32_t input = 0) {
    const int dev = add_unit(unit, output, input);
    CHECK_EQ(Open(static_cast<zev_ulong>(unit)), 1);
    // Clearing the logs after the open leaves writes_of with only the commands the group itself
    // causes.
    sim_clear_logs();
    return dev;
}

// "<uu>O/ <uu>O<wwww>/": the two commands of a single-bit change.
const char* bit_commands(int unit, uint32_t word) {
    // Static buffer: each call overwrites the previous result, so only one result may be in use at
    // a time.
    static char text[32];
    const char* hex = "0123456789ABCDEF";
    int n = 0;
    // Writes the low byte of v as two upper-case hex digits; unit 1 with word 0x0020 gives "01O/
    // 01O0020/".
    auto put2 = [&](uint32_t v) {
        text[n++] = hex[(v >> 4) & 0xF];
        text[n++] = hex[v & 0xF];
    };
    put2(static_cast<uint32_t>(unit));
    text[n++] = 'O';
    text[n++] = '/';
    text[n++] = ' ';
    put2(static_cast<uint32_t>(unit));
    text[n++] = 'O';
    put2(word >> 8);
    put2(word & 0xFF);
    text[n++] = '/';
    text[n] = '\0';
    return text;
}

// Driver calls of any kind that reach a device; an unchanged total shows a call was refused before
// any traffic.
uint32_t traffic() {
    return sim_calls(SIM_LIST) + sim_calls(SIM_OPEN) + sim_calls(SIM_WRITE);
}

// ---- groups ----

void typical_requests() {
    const int dev3 = open_unit(3);
    CHECK_EQ(Write(3, 0x00FF), 1);
    CHECK_STR(writes_of(dev3), "03O00FF/");

    // The starting word is chosen so the single-bit change yields 0x0021 in every variant: 0x0001
    // plus bit 5, or 0x0020 plus bit 0 in the one-channel build.
    const int dev2 = open_unit(2, HOST_HAS_CHANNEL ? 0x0001 : 0x0020);
    // Out returns 0 on success, unlike the port exports that return 1; it reads the word back,
    // then writes it with the bit set.
    CHECK_EQ(Out(2, kChannelOfBit5, 1), 0);
    CHECK_STR(writes_of(dev2), "02O/ 02O0021/");
    CHECK_EQ(sim_output(dev2), 0x0021);
}

void every_port_export() {
    const int dev = open_unit(1, 0x00C3, 0x1A2B);
    zev_ulong v = 0;
    // The direction word goes out as five hex digits, so values wider than 16 bits pass through.
    CHECK_EQ(Dir(1, 0x12345), 1);
    CHECK_STR(writes_of(dev), "01D12345/");
    sim_clear_logs();
    CHECK_EQ(DirH(1, 255), 1);
    CHECK_EQ(DirL(1, 0x0F), 1);
    // 300 does not fit a byte; the call fails and sends nothing, as the expected log shows.
    CHECK_EQ(DirL(1, 300), 0);
    CHECK_STR(writes_of(dev), "01DHFF/ 01DL0F/");
    CHECK_EQ(sim_direction(dev), 0xFF0F);
    sim_clear_logs();
    CHECK_EQ(WriteH(1, 0xA5), 1);
    CHECK_EQ(WriteL(1, 0x5A), 1);
    CHECK_EQ(WriteH(1, 256), 0);
    CHECK_EQ(Write(1, 0x1FFFF), 1);
    CHECK_STR(writes_of(dev), "01OHA5/ 01OL5A/ 01O1FFFF/");
    sim_set_words(dev, 0, 0x00C3, 0x1A2B);
    sim_clear_logs();
    CHECK_EQ(Read(1, &v), 1);
    CHECK_EQ(v, 0x1A2B);
    CHECK_EQ(ReadH(1, &v), 1);
    CHECK_EQ(v, 0x1A);
    CHECK_EQ(ReadL(1, &v), 1);
    CHECK_EQ(v, 0x2B);
    CHECK_EQ(Readback(1, &v), 1);
    CHECK_EQ(v, 0x00C3);
    CHECK_EQ(UnitID(1, &v), 1);
    CHECK_EQ(v, 1);
    CHECK_EQ(Read(1, nullptr), 0);
    // Read, ReadH and ReadL each send the same input command; the null-pointer Read adds none.
    CHECK_STR(writes_of(dev), "01I/ 01I/ 01I/ 01O/ 01U/");
    sim_clear_logs();
    // On output 0x00C3, clearing bit 0 writes 0x00C2; bit 16 is refused without traffic.
    CHECK_EQ(Bit(1, 0, 0), 1);
    CHECK_EQ(Bit(1, 16, 1), 0);
    CHECK_STR(writes_of(dev), "01O/ 01O00C2/");
    // A negative reply converts modulo 2^32 in every build.
    sim_override_next_reply(dev, "-001/", 5);
    CHECK_EQ(Read(1, &v), 1);
    CHECK_EQ(v, 0xFFFFFFFFu);
    sim_clear_logs();
    CHECK_EQ(Close(1), 1);
    // A second Close and a Write on the closed unit both fail without a command, so the log holds
    // only "close".
    CHECK_EQ(Close(1), 0);
    CHECK_EQ(Write(1, 0), 0);
    CHECK_STR(log_of(dev), "close");
    CHECK_EQ(Open(256), 0);
}

void plugin_refuses_units_outside_the_range() {
    // The unit above the range is attached, so each refusal comes from the range check and not
    // from a missing device.
    add_unit(kHighest + 1);
    const short refused[] = {-1, -32768, static_cast<short>(kHighest + 1), 16, 255, 256, 32767};
    for (short unit : refused) {
        char v = 7;
        // Plug-in calls return 1 on failure; v staying 7 shows In wrote nothing.
        CHECK_EQ(DeviceOpen(unit), 1);
        CHECK_EQ(Out(unit, 0, 1), 1);
        CHECK_EQ(In(unit, 0, &v), 1);
        DeviceClose(unit);
        CHECK_EQ(v, 7);
    }
    CHECK_EQ(traffic(), 0);
}

void plugin_open_and_close() {
    const int dev = add_unit(kHighest);
    CHECK_EQ(DeviceOpen(kHighest), 0);
    // The open sends a "FFU/" query, then sets the direction of the unit to 0x0001.
    CHECK_STR(writes_of(dev), kHighest == 3 ? "FFU/ 03D0001/" : "FFU/ 0FD0001/");
    CHECK_EQ(sim_direction(dev), 0x0001);
    DeviceClose(kHighest);
    CHECK_EQ(sim_is_open(dev), 0);
    CHECK_EQ(DeviceOpen(0), 1); // no unit 0 attached

    // A failed direction write fails the open but leaves the unit usable.
    sim_fail_call(SIM_WRITE, 1, 1);
    CHECK_EQ(DeviceOpen(kHighest), 1);
    CHECK_EQ(sim_is_open(dev), 1);
    char v = 9;
    // In works after the failed open because the unit stays open.
    CHECK_EQ(In(kHighest, 0, &v), 0);
    DeviceClose(kHighest);

    // Device_Close of a unit outside the range leaves it alone.
    const int outside = add_unit(kHighest + 1);
    CHECK_EQ(Open(static_cast<zev_ulong>(kHighest + 1)), 1);
    // Out of the plug-in range, so Device_Close must not touch the unit opened through the port
    // interface.
    DeviceClose(kHighest + 1);
    CHECK_EQ(sim_is_open(outside), 1);
}

void plugin_out_maps_channels_to_bits() {
    const int dev = open_unit(1);
    for (const OutCase& c : kOutCases) {
        // Each case starts from an all-zero output word, so the one bit set is the case's own.
        sim_set_words(dev, 0, 0x0000, 0);
        sim_clear_logs();
        const uint32_t before = traffic();
        if (c.bit < 0) {
            CHECK_EQ(Out(1, c.channel, 1), 1);
            CHECK_EQ(traffic(), before);
            continue;
        }
        CHECK_EQ(Out(1, c.channel, 1), 0);
        CHECK_EQ(sim_output(dev), 1u << c.bit);
        CHECK_STR(writes_of(dev), bit_commands(1, 1u << c.bit));
        CHECK_EQ(Out(1, c.channel, 0), 0);
        CHECK_EQ(sim_output(dev), 0);
    }
    sim_clear_logs();
    // Only 0 and 1 are accepted values; 2 and -1 fail with no command.
    CHECK_EQ(Out(1, kOutCases[0].channel, 2), 1);
    CHECK_EQ(Out(1, kOutCases[0].channel, -1), 1);
    CHECK_STR(writes_of(dev), "");
    // Out and In on a unit that is not open fail.
    char v = 5;
    CHECK_EQ(Out(2, kOutCases[0].channel, 1), 1);
    CHECK_EQ(In(2, kOutCases[0].channel, &v), 1);
    CHECK_EQ(v, 5);
}

void plugin_in_reads_the_output_word_back() {
    const int dev = open_unit(1, 0, 0xFFFF);
    for (const InCase& c : kInCases) {
        // The input word is the complement of the output, so reading the wrong word would give the
        // opposite answer.
        sim_set_words(dev, 0, c.word, c.word ^ 0xFFFFu);
        sim_clear_logs();
        char v = 7;
        CHECK_EQ(In(1, c.channel, &v), 0);
        CHECK_EQ(v, c.expected);
        // In sends only the read-back command, so it reports the output word.
        CHECK_STR(writes_of(dev), "01O/");
    }
    sim_clear_logs();
    CHECK_EQ(In(1, 0, nullptr), 1);
    CHECK_STR(writes_of(dev), "");
    char v = 4;
    // A reply that does not convert fails In and leaves v as it was.
    sim_override_next_reply(dev, "/0001", 5);
    CHECK_EQ(In(1, 0, &v), 1);
    CHECK_EQ(v, 4);
}

void both_interfaces_share_the_unit_table() {
    const int one = add_unit(1, 0x0000);
    CHECK_EQ(Open(1), 1);
    CHECK_EQ(Out(1, kOutCases[0].channel, 1), 0);
    CHECK_EQ(sim_output(one), 1u << kOutCases[0].bit);

    const int two = add_unit(2);
    // A unit opened through the plug-in interface is usable by Write, and closing it with Close
    // makes In fail.
    CHECK_EQ(DeviceOpen(2), 0);
    CHECK_EQ(Write(2, 0x0F0F), 1);
    CHECK_EQ(sim_output(two), 0x0F0F);
    CHECK_EQ(Close(2), 1);
    char v = 0;
    CHECK_EQ(In(2, 0, &v), 1);
}

void silent_unit_fails_within_the_wait_limit() {
    const int dev = open_unit(1);
    sim_set_silent(dev, 1);
    uint64_t start = host_now_ms();
    CHECK_EQ(Write(1, 1), 0);
    uint64_t ms = host_now_ms() - start;
    // The failure must come no earlier than 50 ms before the reply wait limit and within 3 s.
    CHECK(ms >= ZEV_REPLY_WAIT_LIMIT_MS - 50 && ms < 3000);
    start = host_now_ms();
    CHECK_EQ(Out(1, kOutCases[0].channel, 1), 1);
    ms = host_now_ms() - start;
    CHECK(ms < 3000);
    // Once the unit answers again, the same call succeeds, so a time-out leaves the handle usable.
    sim_set_silent(dev, 0);
    CHECK_EQ(Write(1, 1), 1);
}

// A backlog far larger than any reply buffer is discarded before the
// command: the reply read is the unit's own, whole.
void a_long_backlog_is_discarded() {
    const int dev = open_unit(1, 0, 0x1A2B);
    // 4017 '0' bytes; if any were left before the command, the read would convert stale digits
    // instead of 0x1A2B.
    static char stale[4017];
    for (char& c : stale) {
        c = '0';
    }
    sim_inject(dev, stale, sizeof stale);
    zev_ulong v = 0;
    CHECK_EQ(Read(1, &v), 1);
    CHECK_EQ(v, 0x1A2B);
}

// A read-back whose bytes arrive 300 ms apart is waited for whole before
// the single-bit write: the other bits are written back as they were.
void bit_waits_for_the_whole_read_back() {
    const int dev = open_unit(1, 0x00F0);
    sim_delay_replies(dev, 1, 300);
    CHECK_EQ(Bit(1, 0, 1), 1);
    CHECK_STR(writes_of(dev), "01O/ 01O00F1/");
    CHECK_EQ(sim_output(dev), 0x00F1);
}

// Drivers and units that misbehave: each call ends within its bound with
// the right result, and the unit works again afterwards.
void hostile_drivers_are_bounded() {
    const int dev = open_unit(1, 0, 0x1A2B);
    // Allowance for scheduling on top of each limit checked below.
    const uint64_t slack = 250;
    zev_ulong v = 0;

    sim_over_report(dev, 3); // each exchange costs one read time-out
    uint64_t start = host_now_ms();
    CHECK_EQ(Read(1, &v), 1);
    CHECK(host_now_ms() - start <= ZEV_EXCHANGE_LIMIT_MS + slack);
    CHECK_EQ(v, 0x1A2B);

    sim_set_silent(dev, 1); // the queue reported is not there
    // The write fails, and the settings are reset so later steps start from a responsive unit.
    sim_over_report(dev, 1);
    CHECK_EQ(Write(1, 1), 0);
    sim_set_silent(dev, 0);
    sim_over_report(dev, 0);

    // With every status query failing, Bit's read-back and write may each use up one exchange,
    // hence a bound of two limits.
    sim_fail_call(SIM_STATUS, 0, 0xFFFFFFFFu);
    start = host_now_ms();
    CHECK_EQ(Bit(1, 0, 1), 0);
    CHECK(host_now_ms() - start <= 2 * ZEV_EXCHANGE_LIMIT_MS + slack);
    sim_fail_call(SIM_STATUS, 0, 0);

    sim_set_streaming(dev, 1);
    start = host_now_ms();
    // A unit that keeps sending fails the call within one exchange limit.
    CHECK_EQ(Write(1, 1), 0);
    CHECK(host_now_ms() - start <= ZEV_EXCHANGE_LIMIT_MS + slack);
    sim_set_streaming(dev, 0);

    // The next call drains what the stream left and works.
    CHECK_EQ(Read(1, &v), 1);
}

void discovery_goes_past_a_foreign_device() {
    // A device with another ID and no unit number comes first in the list; discovery passes it and
    // opens unit 0, and it is left closed, since only one device is open.
    sim_add_device(0x04036015u, "USB <-> Serial", -1);
    const int dev = add_unit(0);
    CHECK_EQ(DeviceOpen(0), 0);
    CHECK_EQ(sim_is_open(dev), 1);
    CHECK_EQ(sim_open_devices(), 1);
}

#if HOST_CHECKS_STACK
// noinline keeps a real call, so the wrong convention reaches the stack.
extern "C" __attribute__((noinline)) int __cdecl host_cdecl_victim(zev_ulong a) {
    return static_cast<int>(a);
}

void stack_check_catches_a_wrong_convention() {
    // Calling a cdecl function through a stdcall pointer leaves its
    // argument on the stack; the check must see it.
    int(__stdcall* volatile wrong)(zev_ulong) =
        reinterpret_cast<int(__stdcall*)(zev_ulong)>(reinterpret_cast<void*>(&host_cdecl_victim));
    const uint32_t before = g_unbalanced;
    out("(a deliberate wrong-convention call follows)\n");
    // CALLED checks the stack around the call; the cdecl callee leaves its argument, so one
    // imbalance is counted.
    CALLED(wrong(5));
    CHECK_EQ(g_unbalanced, before + 1);
    // Restores the count so the final stack-balance check in host_main still expects zero.
    g_unbalanced = before;
}
#endif

} // namespace

// Each group runs through run, which closes all units and resets the simulator before and after
// it.
void run_functional_tests() {
    run("typical requests", typical_requests);
    run("every port export", every_port_export);
    run("plug-in unit range", plugin_refuses_units_outside_the_range);
    run("plug-in open and close", plugin_open_and_close);
    run("plug-in Out channel to bit", plugin_out_maps_channels_to_bits);
    run("plug-in In reads back", plugin_in_reads_the_output_word_back);
    run("shared unit table", both_interfaces_share_the_unit_table);
    run("bounded wait", silent_unit_fails_within_the_wait_limit);
    run("long backlog discarded", a_long_backlog_is_discarded);
    run("bit waits for the whole read-back", bit_waits_for_the_whole_read_back);
    run("hostile drivers bounded", hostile_drivers_are_bounded);
    run("discovery past a foreign device", discovery_goes_past_a_foreign_device);
#if HOST_CHECKS_STACK
    run("stack check", stack_check_catches_a_wrong_convention);
#endif
}
