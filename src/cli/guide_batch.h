#pragma once
// Batch commands for the guider camera: its telescope and AO trainings, and guiding for a given
// number of cycles or seconds with a guide log, so that a night's guiding can be scripted and
// its quality read afterwards.
//
// There is no command to stop guiding: a script runs one command at a time, so `guide` has ended
// (at its limit, or with the star lost) before the next line is read, and nothing is left
// running for a stop to end.

#include <ostream>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"

namespace qdm {

CommandResult GuideTrain(AppState& state, const std::vector<std::string>& args, std::ostream& out);
CommandResult Guide(AppState& state, const std::vector<std::string>& args, std::ostream& out);

}  // namespace qdm
