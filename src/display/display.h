#pragma once
// Turning the 16-bit image into what the window shows.

namespace qdm {

struct AppState;

// The one call after any change of ImageFrame or of a display option: fills the display bytes,
// sets the caption, writes the display bitmap file and asks the host to install it. Failures are
// shown as messages 8, 9, 10 (writing) and 32 (the file cannot be read back).
void RebuildDisplay(AppState& state);

}  // namespace qdm
