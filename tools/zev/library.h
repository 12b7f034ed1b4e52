// Calls into the loaded library, one method per function, in the tool's
// own types. With call tracing on, each call is printed on standard error
// with its arguments, result and duration.
#ifndef ZEV_TOOL_LIBRARY_H
#define ZEV_TOOL_LIBRARY_H

#include "api.h"
#include "why.h"

#include <cstdint>
#include <string>

namespace zev_tool {

// The functions that set a word or byte, and those that read one.
enum class Setter : uint8_t { dir, dir_high, dir_low, write, write_high, write_low };
enum class Getter : uint8_t { read, read_high, read_low, readback, unitid };

class Library {
  public:
    Library(const Api& api, bool trace_calls) : api_(api), trace_(trace_calls) {}

    bool has_channel() const { return api_.has_channel; }
    const Api& api() const { return api_; }

    // Why the last failed call on `unit` failed, where the library says.
    Failure why(uint32_t unit) const;

    // Port functions: true when the library reports success.
    bool open(uint32_t unit);
    bool close(uint32_t unit);
    bool set(Setter which, uint32_t unit, uint32_t value);
    bool get(Getter which, uint32_t unit, uint32_t& value);
    bool bit(uint32_t unit, uint32_t bit, bool on);

    // Plug-in functions: true when the library reports success. The
    // channel is ignored by a library without a channel argument.
    bool device_open(uint32_t unit);
    void device_close(uint32_t unit);
    bool out(uint32_t unit, uint32_t channel, bool on);
    bool in(uint32_t unit, uint32_t channel, uint32_t& value);

  private:
    // Prints one traced call: "name(args) -> result" and how long it took.
    void trace(const std::string& call, const std::string& result, double started_ms) const;

    Api api_;
    bool trace_;
};

} // namespace zev_tool

#endif
