/*
 * Opens units on demand through the library and, at the end of the run, closes each one the way it
 * was opened.
 */
#include "session.h"

namespace zev_tool {

bool Session::ensure_open(uint32_t unit) {
    if (is_open(unit)) {
        return true;
    }
    if (!library_.open(unit)) {
        return false;
    }
    opened(unit, Opener::port);
    return true;
}

std::vector<uint32_t> Session::close_all() {
    std::vector<uint32_t> failed;
    for (const auto& [unit, how] : open_) {
        // The outcome of device_close is not checked, so only units opened with Opener::port can
        // be listed as failed.
        if (how == Opener::plugin) {
            library_.device_close(unit);
        } else if (!library_.close(unit)) {
            failed.push_back(unit);
        }
    }
    open_.clear();
    return failed;
}

} // namespace zev_tool
