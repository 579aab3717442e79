#pragma once
// The camera's exposure parameters that outlive one exposure and are not kept in the settings file.

#include <cstdint>

namespace qdm {

struct ExposureSettings {
    // The user sub-frame's size: 2, 3 or 4 for a half, third or quarter of the frame.
    int16_t SubFrameChoice = 2;
};

}  // namespace qdm
