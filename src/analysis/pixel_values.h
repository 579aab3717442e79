#pragma once
// The pixel-values window: what the pointer is over, and which colour channel the picture shows.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_state.h"

namespace qdm {

constexpr std::string_view kPixelValuesWindow = "Pixel Value";

// x and y, the red, green and blue plane values (0 on a picture that is not colour) and the raw
// value as "Lum", "%6u".
std::vector<std::pair<std::string, std::string>> PixelValueFields(const AnalysisState& a,
                                                                  bool colourImage);

// The display's plane view for a channel character: 'R' 1, 'B' 2, 'G' 3 (the planes' order),
// 'L' 4 (the grey luminance of a colour picture), anything else 0 (the colour picture itself).
int32_t PlaneViewOfChannel(char channel);

}  // namespace qdm
