#pragma once
// What the measuring windows remember between clicks: which windows are open, the point last
// picked, the three photometry slots and what the pointer was last over.

#include <cstdint>

#include "core/frame_store.h"
#include "core/mouse_modes.h"

namespace qdm {

struct PhotometrySlot {
    IntPair at{};
    int32_t sum = 0;
};

struct AnalysisState {
    int32_t HistogramOpen = 0;
    int32_t ThreeDOpen = 0;
    // The row profile's row is the y of this point, and photometry's object slot is at it: a
    // photometry pick on the object moves the profile row too.
    IntPair LastPicked{};

    // Photometry. 'o', 'c' or 'b': the slot the next pick fills.
    char Selection = 'o';
    int32_t ObjectSum = 0;
    PhotometrySlot Comparison;
    PhotometrySlot Background;
    int32_t BackgroundPicked = 0;
    IntPair Cursor{};
    uint16_t CursorValue = 0;

    // Pixel values: where the pointer was and what it read.
    PixelProbe Probe;
    // 'R', 'G', 'B', 'L' (luminance) or 'N' (normal): the channel the picture shows.
    char DisplayChannel = 'N';
};

}  // namespace qdm
