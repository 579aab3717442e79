#pragma once
// Turning the 16-bit image into what the window shows: the display mapping, then the bitmap file
// the window loads.

#include <string>

namespace qdm {

struct AppState;

// The display's bitmap files, stored paths mapped through the data root.
constexpr const char* kDisplayBitmapPath = "c:\\VIZI4V.bmp";
constexpr const char* kSmallBitmapPath = "c:\\VIZI4Vf.bmp";
constexpr const char* kGuiderBitmapPath = "c:\\VIZI4VG.bmp";

// The one call after any change of ImageFrame or of a display option: fills the display bytes,
// sets the caption, writes the display bitmap file and asks the host to install it. Failures are
// shown as messages 8, 9, 10 (writing) and 32 (the file cannot be read back).
void RebuildDisplay(AppState& state);
// The same after the display bytes have been filled by other means: everything from the caption
// on. The display stretch, when on, remaps the bytes again.
void RebuildFromDisplayBytes(AppState& state);

// Loads an image file and shows it: the one load path, then the display rebuilt (the previous
// picture again when the load was refused) and the window repainted. 0 loaded, 1 not.
int OpenImageFile(AppState& state, const std::string& name);

}  // namespace qdm
