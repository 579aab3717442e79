/*
 * Formats the pointer's probe for the pixel-values window and maps a channel letter to the
 * display's plane view.
 */
#include "analysis/pixel_values.h"

#include <cstdio>

namespace qdm {

std::vector<std::pair<std::string, std::string>> PixelValueFields(const AnalysisState& a,
                                                                  bool colourImage) {
    const PixelProbe& p = a.Probe;
    char lum[16];
    // A value of 42 shows as four spaces, then 42.
    std::snprintf(lum, sizeof lum, "%6u", static_cast<unsigned>(p.value));
    // A picture that is not colour shows 0 for each plane, whatever the probe holds.
    auto plane = [colourImage](uint16_t v) { return std::to_string(colourImage ? v : 0); };
    return {
        {"x", std::to_string(p.at.x)}, {"y", std::to_string(p.at.y)}, {"r", plane(p.red)},
        {"g", plane(p.green)},         {"b", plane(p.blue)},          {"lum", lum},
    };
}

int32_t PlaneViewOfChannel(char channel) {
    switch (channel) {
        case 'R':
            return 1;
        case 'B':
            return 2;
        case 'G':
            return 3;
        case 'L':
            return 4;
        default:
            return 0;
    }
}

}  // namespace qdm
