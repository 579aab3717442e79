#pragma once
// Batch commands that drive the telescope equipment directly, so that a mount, its guide port and
// a filter wheel can be checked from the shell.

#include <ostream>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"

namespace qdm {

CommandResult TelescopePulse(AppState& state, const std::vector<std::string>& args,
                             std::ostream& out);
CommandResult TelescopeMove(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out);
CommandResult TelescopeStop(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out);
CommandResult TelescopeGoTo(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out);
CommandResult FilterWheelMove(AppState& state, const std::vector<std::string>& args,
                              std::ostream& out);

}  // namespace qdm
