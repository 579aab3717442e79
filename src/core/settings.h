#pragma once
// The program settings and their fixed-layout file.

#include <cstdint>

namespace qdm {

struct ProgramSettings {
    // Colour balance "Saturation Factor", 1..9: how far the colour planes pull a pixel's channels
    // apart in the colour display and the RGB output.
    int16_t ColourSaturation = 3;
};

}  // namespace qdm
