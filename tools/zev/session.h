// The units open in this run: commands open their unit when it is not open
// yet, and whatever the run opened is closed at its end.
#ifndef ZEV_TOOL_SESSION_H
#define ZEV_TOOL_SESSION_H

#include "library.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zev_tool {

class Session {
  public:
    // How a unit was opened, and so how it is closed.
    enum class Opener : uint8_t { port, plugin };

    explicit Session(Library& library) : library_(library) {}

    bool is_open(uint32_t unit) const { return open_.count(unit) != 0; }
    std::vector<uint32_t> open_units() const {
        std::vector<uint32_t> units;
        for (const auto& entry : open_) {
            units.push_back(entry.first);
        }
        return units;
    }

    // Opens the unit with zuzovEraVeOpen unless it is open in this run;
    // false when it cannot be opened.
    bool ensure_open(uint32_t unit);

    void opened(uint32_t unit, Opener how) { open_[unit] = how; }
    void closed(uint32_t unit) { open_.erase(unit); }

    // Closes every unit still open, each the way it was opened. Returns the
    // units whose close failed.
    std::vector<uint32_t> close_all();

  private:
    Library& library_;
    std::map<uint32_t, Opener> open_;
};

} // namespace zev_tool

#endif
