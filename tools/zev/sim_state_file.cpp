/*
 * Finds the file for the simulated units' words from the environment, creates its folder when it
 * is the per-user default, and removes the file for a fresh start.
 */
#include "sim_state_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zev_tool {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to nothing both give an empty string, so both count as unset.
    return value != nullptr ? value : "";
}

} // namespace

std::string default_sim_state() {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    const std::string base = variable("LOCALAPPDATA");
    return base.empty() ? "" : (fs::path(base) / "zev" / "sim-state").string();
#else
    const std::string state = variable("XDG_STATE_HOME");
    if (!state.empty()) {
        return (fs::path(state) / "zev" / "sim-state").string();
    }
    const std::string home = variable("HOME");
    return home.empty() ? "" : (fs::path(home) / ".local" / "state" / "zev" / "sim-state").string();
#endif
}

bool prepare_sim_state(bool fresh, std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    path = variable("ZEV_SIM_STATE");
    if (path.empty()) {
        path = default_sim_state();
        if (path.empty()) {
            // No variable names a place: success with an empty path, and the run keeps no words.
            return true;
        }
        std::error_code code;
        // Only the default file's folder is created; for a ZEV_SIM_STATE path no folder is made.
        const fs::path folder = fs::path(path).parent_path();
        fs::create_directories(folder, code);
        if (code) {
            error = "--sim: cannot create " + folder.string() +
                    " for the units' words: " + code.message() +
                    " (set ZEV_SIM_STATE to a file elsewhere)";
            return false;
        }
    }
    if (fresh) {
        std::error_code code;
        // std::filesystem::remove with an error_code reports a missing file by returning false
        // without setting the code, so a fresh start with no file yet goes on.
        fs::remove(path, code);
        if (code) {
            error = "--sim-fresh: cannot remove " + path + ": " + code.message();
            return false;
        }
    }
    return true;
}

std::string sim_state_note(const std::string& path) {
    return path.empty() ? "" : "; units' words kept in " + path;
}

} // namespace zev_tool
