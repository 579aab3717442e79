#pragma once
// How the current image is shown: the display stretch, the background estimate and the view flags.

#include <array>
#include <cstdint>
#include <string>

namespace qdm {

struct DisplayState {
    int32_t DisplayStretch = 0;
    double DisplayStretchPower = 25.0;
    int32_t FocusStretch = 10;
    int32_t BackgroundLevel = 0;
    uint8_t DisplayBlackLevel = 0;
    std::array<uint16_t, 256> StretchTable{};
    int32_t FitToWindow = 0;
    int32_t CentreImage = 0;
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    // The guider's small-frame display is under way (the 128 x 128 frame is shown).
    int32_t GuiderSmallFrame = 0;
    // The pixel-values window shows one colour plane: 0 none, else 1 red, 2 blue, 3 green, or 4
    // the grey luminance alone.
    int32_t PlaneView = 0;
    // Set by a settings change of the window background; the window re-creates its brush.
    int32_t BackgroundChanged = 0;
    // Asked for by a Part that cannot rebuild at once; served at the next paint.
    int32_t RebuildPending = 0;
    // True once a display bitmap has been installed in the window.
    int32_t HaveDisplayBitmap = 0;
    // The bitmap file the window shows: the full picture's or the small frame's.
    std::string DisplayBitmapFile;
};

}  // namespace qdm
