#pragma once
// The Open dialog shared by the commands that pick a native file: select dark frame, select
// flatfield file, delete file, dark subtraction and flat fielding.

#include <optional>
#include <string>

namespace qdm {

struct AppState;

// The chosen full path, with LastFileType following it; nothing when the person cancelled.
std::optional<std::string> ChooseNativeFile(AppState& state);

}  // namespace qdm
