// A host program for the tests of the simulator's environment variables:
// it runs the steps given on its command line, in order, and prints what
// it sees, one line a step. It reaches the driver the way a user's host
// does, by the ten driver operations and through the product library, and
// has no search path of its own: the tests start it with LD_LIBRARY_PATH
// naming the simulator's folder.
//
//     sim_probe STEP...
//
//     list              the listed devices: "dev I ID DESCRIPTION"
//     survey            each device listed, and for each unit its answers
//                       to "FFU/", then "NNI/" and "NNO/" for the number NN
//                       it gave
//     open DEV          opens device DEV and sets the link up
//     ask CMD           writes CMD (\xHH for any byte) on the open device and
//                       prints the reply: "CMD=REPLY after MS ms"
//     close             closes it
//     reset | add UNIT  sim_reset() | sim_add_device() of a unit
//     setenv NAME=VALUE sets an environment variable
//     sleep MS
//     waitfile PATH     waits until PATH exists
//     uopen UNIT        zuzovEraVeOpen(UNIT)
//     write|dir UNIT HHHH, read|readback UNIT
//                       the port functions; reads print the word
//     hammer UNIT N     N times: writes a word and reads it back; fails at
//                       the first word that does not come back
//     time UNIT N       the median time of N word reads and of N writes
//
// Exit status 0 when every step ran (and every hammer word came back),
// 1 otherwise.
#include "../src/link/d2xx.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr d2xx_u32 kLinkTimeoutMs = 250;
// How long "ask" waits for the first reply byte.
constexpr double kAskWaitMs = 300;

d2xx_handle g_link = nullptr;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string escaped(const char* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

// "\xHH" in a command-line argument stands for that byte.
std::string unescaped(const char* arg) {
    std::string bytes;
    for (const char* p = arg; *p != '\0'; ++p) {
        if (p[0] == '\\' && p[1] == 'x' && p[2] != '\0' && p[3] != '\0') {
            const char hex[3] = {p[2], p[3], '\0'};
            bytes += static_cast<char>(std::strtoul(hex, nullptr, 16));
            p += 3;
        } else {
            bytes += *p;
        }
    }
    return bytes;
}

uint32_t count_devices() {
    d2xx_u32 count = 0;
    FT_CreateDeviceInfoList(&count);
    return count;
}

bool device_info(uint32_t index, d2xx_u32* id, char* description) {
    d2xx_u32 flags = 0;
    d2xx_u32 type = 0;
    d2xx_u32 location = 0;
    char serial[16];
    d2xx_handle handle = nullptr;
    return FT_GetDeviceInfoDetail(index, &flags, &type, id, &location, serial, description,
                                  &handle) == D2XX_OK;
}

bool open_link(int index) {
    g_link = nullptr;
    if (FT_Open(index, &g_link) != D2XX_OK || g_link == nullptr) {
        return false;
    }
    FT_SetBaudRate(g_link, 115200);
    FT_SetTimeouts(g_link, kLinkTimeoutMs, kLinkTimeoutMs);
    FT_SetDataCharacteristics(g_link, 8, 0, 0);
    return true;
}

void close_link() {
    if (g_link != nullptr) {
        FT_Close(g_link);
        g_link = nullptr;
    }
}

// Writes `command` and returns the reply: the bytes queued when the first
// has arrived (all of a reply arrive together), or none after kAskWaitMs.
std::string ask(const std::string& command, double* after_ms) {
    const auto start = Clock::now();
    d2xx_u32 written = 0;
    FT_Write(g_link, const_cast<char*>(command.data()), static_cast<d2xx_u32>(command.size()),
             &written);
    d2xx_u32 queued = 0;
    while (queued == 0 && ms_since(start) < kAskWaitMs) {
        d2xx_u32 tx = 0;
        d2xx_u32 events = 0;
        FT_GetStatus(g_link, &queued, &tx, &events);
    }
    *after_ms = ms_since(start);
    char reply[256];
    d2xx_u32 got = 0;
    if (queued > 0) {
        FT_Read(g_link, reply, std::min<d2xx_u32>(queued, sizeof reply), &got);
    }
    return std::string(reply, got);
}

void list() {
    const uint32_t count = count_devices();
    std::printf("devices %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        d2xx_u32 id = 0;
        char description[64] = {};
        if (device_info(i, &id, description)) {
            std::printf("dev %u %08X %s\n", i, static_cast<unsigned>(id), description);
        }
    }
}

void survey() {
    const uint32_t count = count_devices();
    std::printf("devices %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        d2xx_u32 id = 0;
        char description[64] = {};
        device_info(i, &id, description);
        char head[96];
        std::snprintf(head, sizeof head, "dev %u %08X %s", i, static_cast<unsigned>(id),
                      description);
        std::string line = head;
        if (id == SIM_UNIT_ID && open_link(static_cast<int>(i))) {
            double ms = 0;
            const std::string number = ask("FFU/", &ms);
            line += " FFU/=" + escaped(number.data(), number.size());
            if (number.size() >= 2) {
                for (const char* query : {"I/", "O/"}) {
                    const std::string command = number.substr(0, 2) + query;
                    const std::string reply = ask(command, &ms);
                    line += " " + command + "=" + escaped(reply.data(), reply.size());
                }
            }
            close_link();
        }
        std::printf("%s\n", line.c_str());
    }
}

zev_ulong number(const char* arg, int base) {
    return static_cast<zev_ulong>(std::strtoul(arg, nullptr, base));
}

bool hammer(zev_ulong unit, long n) {
    for (long i = 1; i <= n; ++i) {
        const zev_ulong word = (static_cast<zev_ulong>(i) * 0x0101u + unit) & 0xFFFFu;
        zev_ulong back = 0;
        if (zuzovEraVeWrite(unit, word) != 1 || zuzovEraVeReadback(unit, &back) != 1 ||
            back != word) {
            std::printf("hammer %lu: wrote %04lX, read back %04lX at %ld\n",
                        static_cast<unsigned long>(unit), static_cast<unsigned long>(word),
                        static_cast<unsigned long>(back), i);
            return false;
        }
    }
    std::printf("hammer %lu: %ld words came back\n", static_cast<unsigned long>(unit), n);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void time_calls(zev_ulong unit, long n) {
    std::vector<double> reads;
    std::vector<double> writes;
    for (long i = 0; i < n; ++i) {
        zev_ulong v = 0;
        auto start = Clock::now();
        const int read_ok = zuzovEraVeRead(unit, &v);
        reads.push_back(ms_since(start));
        start = Clock::now();
        const int write_ok = zuzovEraVeWrite(unit, static_cast<zev_ulong>(i) & 0xFFFFu);
        writes.push_back(ms_since(start));
        if (read_ok != 1 || write_ok != 1) {
            std::printf("time: a call failed\n");
            return;
        }
    }
    std::printf("time read median %.3f ms fastest %.3f ms\n", median(reads),
                *std::min_element(reads.begin(), reads.end()));
    std::printf("time write median %.3f ms fastest %.3f ms\n", median(writes),
                *std::min_element(writes.begin(), writes.end()));
}

void print_result(const char* call, const char* arg, int ok, zev_ulong v) {
    std::printf("%s %s = %d %04lX\n", call, arg, ok, static_cast<unsigned long>(v));
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        // The step's arguments, as far as they go.
        const char* a1 = i + 1 < argc ? argv[i + 1] : "";
        const char* a2 = i + 2 < argc ? argv[i + 2] : "";
        if (step == "list") {
            list();
        } else if (step == "survey") {
            survey();
        } else if (step == "open") {
            std::printf("open %s = %d\n", a1, open_link(std::atoi(a1)) ? 1 : 0);
            ++i;
        } else if (step == "ask") {
            double ms = 0;
            const std::string reply = ask(unescaped(a1), &ms);
            std::printf("%s=%s after %.0f ms\n", a1, escaped(reply.data(), reply.size()).c_str(),
                        ms);
            ++i;
        } else if (step == "close") {
            close_link();
        } else if (step == "reset") {
            sim_reset();
        } else if (step == "add") {
            sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, std::atoi(a1));
            ++i;
        } else if (step == "setenv") {
            const std::string assignment = a1;
            const size_t eq = assignment.find('=');
            setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
            ++i;
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(a1)));
            ++i;
        } else if (step == "waitfile") {
            while (access(a1, F_OK) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ++i;
        } else if (step == "uopen") {
            std::printf("uopen %s = %d\n", a1, zuzovEraVeOpen(number(a1, 10)));
            ++i;
        } else if (step == "write" || step == "dir") {
            const auto call = step == "write" ? zuzovEraVeWrite : zuzovEraVeDir;
            std::printf("%s %s %s = %d\n", step.c_str(), a1, a2,
                        call(number(a1, 10), number(a2, 16)));
            i += 2;
        } else if (step == "read" || step == "readback") {
            const auto call = step == "read" ? zuzovEraVeRead : zuzovEraVeReadback;
            zev_ulong v = 0;
            const int ok = call(number(a1, 10), &v);
            print_result(step.c_str(), a1, ok, v);
            ++i;
        } else if (step == "hammer") {
            if (!hammer(number(a1, 10), std::atol(a2))) {
                return 1;
            }
            i += 2;
        } else if (step == "time") {
            time_calls(number(a1, 10), std::atol(a2));
            i += 2;
        } else {
            std::fprintf(stderr, "sim_probe: unknown step %s\n", step.c_str());
            return 1;
        }
    }
    close_link();
    return 0;
}
