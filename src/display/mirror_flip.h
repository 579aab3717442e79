#pragma once
// Mirror (left-right) and flip (top-bottom) of the current image and its colour planes.

namespace qdm {

class FrameStore;

// Both keep a stamped label band (rows 0 to 9) where it is, transform the rest through WorkFrame
// (and ColourWorkPlanes for a colour image), and copy it back. The caller rebuilds the display.
void MirrorImage(FrameStore& frames);
void FlipImage(FrameStore& frames);

}  // namespace qdm
