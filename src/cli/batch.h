#pragma once
// The batch tool: runs the program's commands by name without a window.

#include <iosfwd>
#include <string>
#include <vector>

namespace qdm {

// One line of a script: the command and its arguments.
struct Invocation {
    std::string name;
    std::vector<std::string> args;
};

// Reads a script's lines (one command per line, "#" comments, double quotes keep blanks and "#"
// in a word) through the guarded reader: a named pipe, a device or a folder is refused at once,
// and so is a file too long to be a script. False with a reason.
bool ReadScript(const std::string& path, std::vector<Invocation>& invocations, std::string& error);

// Exit statuses: 0 every command ran, 1 one was refused or failed, 2 usage error.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qdm
