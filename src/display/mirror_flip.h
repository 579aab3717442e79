#pragma once
// Mirror (left-right) and flip (top-bottom) of the current image and its colour planes.

namespace qdm {

struct AppState;

// Both keep a stamped label band (rows 0 to 9) where it is, transform the rest through WorkFrame
// (and ColourWorkPlanes for a colour image), copy it back and rebuild the display.
void MirrorImage(AppState& state);
void FlipImage(AppState& state);

}  // namespace qdm
