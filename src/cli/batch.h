#pragma once
// The batch tool: runs the program's commands by name without a window.

#include <iosfwd>
#include <string>
#include <vector>

namespace qdm {

// Exit statuses: 0 every command ran, 1 one was refused or failed, 2 usage error.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qdm
