// Why a call failed, in words: the reasons the Linux libraries record
// (ZEV_WHY_* of the public header), and those zev's own scan gives.
#ifndef ZEV_TOOL_WHY_H
#define ZEV_TOOL_WHY_H

#include <cstdint>
#include <string>

namespace zev_tool {

struct Failure {
    // False where the library records no reason (the Windows DLLs).
    bool known = false;
    int reason = 0; // ZEV_WHY_*
    int error = 0;  // errno, 0 for none
    std::string port;
};

// The reason's short name for JSON: "busy", "not-permitted", ...
std::string reason_name(int reason);

// Why a call on `unit` failed, for messages. Without a known reason: the
// library's bare failure.
std::string failure_text(const Failure& failure, uint32_t unit);

// What a scan says of a device that gave no unit number.
std::string device_text(int reason, int error);

// What to do about a device the user may not open.
std::string permission_advice();

} // namespace zev_tool

#endif
