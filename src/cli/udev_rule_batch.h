#pragma once
// install-udev-rule: lets the person at the seat open the configured camera.

#include <iosfwd>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"

namespace qdm {

// install-udev-rule [vendor=XXXX] [product=XXXX] [file=PATH]: writes the rule for the camera of
// camera-ids.txt (or the identifiers given) to /etc/udev/rules.d/70-qdm-r4c.rules (or PATH).
CommandResult InstallUdevRule(AppState& state, const std::vector<std::string>& args,
                              std::ostream& out);

}  // namespace qdm
