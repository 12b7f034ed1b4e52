// Where zev --sim keeps the simulated units' words between runs, so that a
// unit keeps its outputs from one run to the next as a real one does: the
// file ZEV_SIM_STATE names, else a file of the user's own.
#ifndef ZEV_TOOL_SIM_STATE_FILE_H
#define ZEV_TOOL_SIM_STATE_FILE_H

#include <string>

namespace zev_tool {

// The per-user file: $XDG_STATE_HOME/zev/sim-state, else
// $HOME/.local/state/zev/sim-state (Windows: %LOCALAPPDATA%\zev\sim-state);
// empty when none of these variables is set.
std::string default_sim_state();

// Gets the state file ready for a run: ZEV_SIM_STATE when set, else the
// per-user file, whose folder is created. `fresh` removes the file, so
// that the units start from ZEV_SIM_UNITS. Sets `path` to the file the run
// is to use (empty: the words are not kept). On failure returns false with
// `error` set.
bool prepare_sim_state(bool fresh, std::string& path, std::string& error);

// "; units' words kept in PATH" for the line that names the simulated
// driver, or "" without a file.
std::string sim_state_note(const std::string& path);

} // namespace zev_tool

#endif
