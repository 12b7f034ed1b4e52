// Test-only stand-in for two environment variables of the simulated
// driver, for as long as the simulator in this tree does not read them
// itself (its build output not yet in sim/): preloaded into zev
// (LD_PRELOAD), it sets the simulator's devices up from ZEV_SIM_UNITS
// through its control functions before the first device list, and while
// ZEV_SIM_TRACE is "-" prints each command written and each reply read on
// standard error, "[   12.345 ms] dev 1 unit 03 > 03O00FF/".
//
// ZEV_SIM_UNITS is a comma-separated list of devices: "foreign" (another
// kind of USB device) or a unit number with optional ":in=HEX", ":out=HEX",
// ":dir=HEX" words, e.g. "foreign,3:in=1A2B,7".
#include "../../src/link/d2xx.h"
#include "../../sim/sim.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kForeignId = 0x12345678u;

struct Device {
    int unit;
};

std::map<d2xx_handle, int> g_handles;
std::map<int, Device> g_devices;
const auto g_start = std::chrono::steady_clock::now();

// The simulator's function `name`, from the libftd2xx.so already loaded.
template <typename F> F real(const char* name) {
    void* driver = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = driver != nullptr ? dlsym(driver, name) : nullptr;
    if (symbol == nullptr) {
        std::fprintf(stderr, "sim_units_shim: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

void configure() {
    const char* units = std::getenv("ZEV_SIM_UNITS");
    if (units == nullptr) {
        return;
    }
    const auto reset = real<decltype(&sim_reset)>("sim_reset");
    const auto add = real<decltype(&sim_add_device)>("sim_add_device");
    const auto words = real<decltype(&sim_set_words)>("sim_set_words");
    reset();
    std::stringstream list(units);
    std::string entry;
    while (std::getline(list, entry, ',')) {
        if (entry == "foreign") {
            add(kForeignId, "FOREIGN", -1);
            continue;
        }
        std::stringstream parts(entry);
        std::string part;
        std::getline(parts, part, ':');
        const int unit = static_cast<int>(std::strtol(part.c_str(), nullptr, 0));
        uint32_t direction = 0;
        uint32_t output = 0;
        uint32_t input = 0;
        while (std::getline(parts, part, ':')) {
            const std::size_t eq = part.find('=');
            const std::string key = part.substr(0, eq);
            const auto value =
                eq == std::string::npos
                    ? 0u
                    : static_cast<uint32_t>(std::strtoul(part.c_str() + eq + 1, nullptr, 16));
            if (key == "in") {
                input = value;
            } else if (key == "out") {
                output = value;
            } else if (key == "dir") {
                direction = value;
            }
        }
        const int dev = add(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        words(dev, direction, output, input);
        g_devices[dev] = Device{unit};
    }
}

void trace(d2xx_handle handle, const char* arrow, const void* bytes, d2xx_u32 n) {
    const char* mode = std::getenv("ZEV_SIM_TRACE");
    if (mode == nullptr || std::strcmp(mode, "-") != 0 || n == 0) {
        return;
    }
    const int dev = g_handles.count(handle) != 0 ? g_handles[handle] : -1;
    const int unit = g_devices.count(dev) != 0 ? g_devices[dev].unit : 0;
    const std::chrono::duration<double, std::milli> at = std::chrono::steady_clock::now() - g_start;
    std::fprintf(stderr, "[%10.3f ms] dev %d unit %02X %s %.*s\n", at.count(), dev, unit, arrow,
                 static_cast<int>(n), static_cast<const char*>(bytes));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) d2xx_status FT_CreateDeviceInfoList(d2xx_u32* count) {
    static const bool configured = (configure(), true);
    (void)configured;
    return real<decltype(&FT_CreateDeviceInfoList)>("FT_CreateDeviceInfoList")(count);
}

__attribute__((visibility("default"))) d2xx_status FT_Open(int index, d2xx_handle* handle) {
    const d2xx_status status = real<decltype(&FT_Open)>("FT_Open")(index, handle);
    if (status == D2XX_OK) {
        g_handles[*handle] = index;
    }
    return status;
}

__attribute__((visibility("default"))) d2xx_status FT_Write(d2xx_handle handle, void* buffer,
                                                            d2xx_u32 count, d2xx_u32* written) {
    trace(handle, ">", buffer, count);
    return real<decltype(&FT_Write)>("FT_Write")(handle, buffer, count, written);
}

__attribute__((visibility("default"))) d2xx_status FT_Read(d2xx_handle handle, void* buffer,
                                                           d2xx_u32 count, d2xx_u32* read) {
    const d2xx_status status = real<decltype(&FT_Read)>("FT_Read")(handle, buffer, count, read);
    if (status == D2XX_OK) {
        trace(handle, "<", buffer, *read);
    }
    return status;
}

} // extern "C"
