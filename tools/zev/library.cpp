/*
 * Wraps each function of the bound Api. Every method notes the start time, makes the call, prints
 * a trace line when tracing is on, and turns the result into a bool. Port functions succeed on a
 * nonzero result, plug-in functions on zero. set and get pick the function pointer by Setter or
 * Getter, and setter_name and getter_name give the matching names for traces. why asks the library
 * only on non-Windows builds.
 */
#include "library.h"

#include "terminal.h"
#include "values.h"

#include <cstdio>

namespace zev_tool {

namespace {

// Formats a traced argument list, e.g. args(3, "&v") gives "(3, &v)".
std::string args(uint32_t a) {
    return "(" + std::to_string(a) + ")";
}
std::string args(uint32_t a, const std::string& b) {
    return "(" + std::to_string(a) + ", " + b + ")";
}

const char* setter_name(Setter which) {
    switch (which) {
    case Setter::dir:
        return "zuzovEraVeDir";
    case Setter::dir_high:
        return "zuzovEraVeDirH";
    case Setter::dir_low:
        return "zuzovEraVeDirL";
    case Setter::write:
        return "zuzovEraVeWrite";
    case Setter::write_high:
        return "zuzovEraVeWriteH";
    case Setter::write_low:
        return "zuzovEraVeWriteL";
    }
    // Returned only for a value outside the enumerators.
    return "";
}

const char* getter_name(Getter which) {
    switch (which) {
    case Getter::read:
        return "zuzovEraVeRead";
    case Getter::read_high:
        return "zuzovEraVeReadH";
    case Getter::read_low:
        return "zuzovEraVeReadL";
    case Getter::readback:
        return "zuzovEraVeReadback";
    case Getter::unitid:
        return "zuzovEraVeUnitID";
    }
    return "";
}

} // namespace

void Library::trace(const std::string& call, const std::string& result, double started_ms) const {
    // A clock that steps back by a hair (seen under wine) is no negative
    // duration.
    const double now = elapsed_ms();
    // A start later than now gives 0.0 ms instead of a negative duration.
    const double took = now > started_ms ? now - started_ms : 0.0;
    // For example, "[  1234.567 ms] zuzovEraVeOpen(3) -> 1 (0.250 ms)"; the first time is
    // elapsed_ms at the start of the call.
    std::fprintf(stderr, "[%10.3f ms] %s -> %s (%.3f ms)\n", started_ms, call.c_str(),
                 result.c_str(), took);
    std::fflush(stderr);
}

Failure Library::why(uint32_t unit) const {
    Failure failure;
#if !defined(_WIN32)
    // Only a library that exports its why function is asked; otherwise the failure stays as
    // default-constructed.
    if (api_.why != nullptr) {
        zev_why why{};
        failure.known = true;
        // The reason is whatever the library returns for this unit; the errno and the port come
        // from the filled zev_why.
        failure.reason = api_.why(unit, &why);
        failure.error = why.error;
        failure.port = why.port;
    }
#else
    (void)unit;
#endif
    return failure;
}

bool Library::open(uint32_t unit) {
    const double t = elapsed_ms();
    const int r = api_.open(unit);
    if (trace_) {
        trace("zuzovEraVeOpen" + args(unit), std::to_string(r), t);
    }
    return r != 0;
}

bool Library::close(uint32_t unit) {
    const double t = elapsed_ms();
    const int r = api_.close(unit);
    if (trace_) {
        trace("zuzovEraVeClose" + args(unit), std::to_string(r), t);
    }
    return r != 0;
}

bool Library::set(Setter which, uint32_t unit, uint32_t value) {
    // All six setters share the type of api_.dir, so one pointer can hold any of them.
    decltype(api_.dir) fn = nullptr;
    switch (which) {
    case Setter::dir:
        fn = api_.dir;
        break;
    case Setter::dir_high:
        fn = api_.dir_high;
        break;
    case Setter::dir_low:
        fn = api_.dir_low;
        break;
    case Setter::write:
        fn = api_.write;
        break;
    case Setter::write_high:
        fn = api_.write_high;
        break;
    case Setter::write_low:
        fn = api_.write_low;
        break;
    }
    const double t = elapsed_ms();
    const int r = fn(unit, value);
    if (trace_) {
        // The value is traced in hex, with a minimum width of one digit.
        trace(setter_name(which) + args(unit, hex(value, 1)), std::to_string(r), t);
    }
    return r != 0;
}

bool Library::get(Getter which, uint32_t unit, uint32_t& value) {
    decltype(api_.read) fn = nullptr;
    switch (which) {
    case Getter::read:
        fn = api_.read;
        break;
    case Getter::read_high:
        fn = api_.read_high;
        break;
    case Getter::read_low:
        fn = api_.read_low;
        break;
    case Getter::readback:
        fn = api_.readback;
        break;
    case Getter::unitid:
        fn = api_.unitid;
        break;
    }
    zev_ulong v = 0;
    const double t = elapsed_ms();
    const int r = fn(unit, &v);
    if (trace_) {
        trace(getter_name(which) + args(unit, "&v"),
              std::to_string(r) + (r != 0 ? ", v = " + hex(v, 1) : ""), t);
    }
    // value is written even when the call fails, truncated to 32 bits from zev_ulong.
    value = static_cast<uint32_t>(v);
    return r != 0;
}

bool Library::bit(uint32_t unit, uint32_t bit, bool on) {
    const double t = elapsed_ms();
    const int r = api_.bit(unit, bit, on ? 1 : 0);
    if (trace_) {
        trace("zuzovEraVeBit" + args(unit, std::to_string(bit) + ", " + (on ? "1" : "0")),
              std::to_string(r), t);
    }
    return r != 0;
}

bool Library::device_open(uint32_t unit) {
    const double t = elapsed_ms();
    // Plug-in functions take a short unit and return 0 on success.
    const short r = api_.device_open(static_cast<short>(unit));
    if (trace_) {
        trace(api_.library->device_open + args(unit), std::to_string(r), t);
    }
    return r == 0;
}

void Library::device_close(uint32_t unit) {
    const double t = elapsed_ms();
    api_.device_close(static_cast<short>(unit));
    if (trace_) {
        // device_close returns nothing, so the trace shows "(nothing)" as its result.
        trace(api_.library->device_close + args(unit), "(nothing)", t);
    }
}

bool Library::out(uint32_t unit, uint32_t channel, bool on) {
    const auto u = static_cast<short>(unit);
    const char value = on ? 1 : 0;
    const double t = elapsed_ms();
    short r = 1;
    std::string call;
    if (api_.has_channel) {
        // Only the channel's low 8 bits are passed, through unsigned char to char.
        r = api_.out(u, static_cast<char>(static_cast<unsigned char>(channel)), value);
        call = api_.library->out + args(unit, std::to_string(channel) + ", " + (on ? "1" : "0"));
    } else {
        // A library without a channel argument gets no channel at all.
        r = api_.out_plain(u, value);
        call = api_.library->out + args(unit, on ? "1" : "0");
    }
    if (trace_) {
        trace(call, std::to_string(r), t);
    }
    return r == 0;
}

bool Library::in(uint32_t unit, uint32_t channel, uint32_t& value) {
    const auto u = static_cast<short>(unit);
    char v = 0;
    const double t = elapsed_ms();
    short r = 1;
    std::string call;
    if (api_.has_channel) {
        r = api_.in(u, static_cast<char>(static_cast<unsigned char>(channel)), &v);
        call = api_.library->in + args(unit, std::to_string(channel) + ", &v");
    } else {
        r = api_.in_plain(u, &v);
        call = api_.library->in + args(unit, "&v");
    }
    if (trace_) {
        trace(call, std::to_string(r) + (r == 0 ? ", v = " + std::to_string(int{v}) : ""), t);
    }
    // The byte is read as unsigned char, so value is always in 0..255.
    value = static_cast<uint32_t>(static_cast<unsigned char>(v));
    return r == 0;
}

} // namespace zev_tool
