#include "display/colour_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"
#include "display/display_map.h"
#include "files/bitmap.h"

namespace qdm {
namespace {

static_assert(kSmallBitmapSide == kSmallFrameSide, "the small bitmap shows the small frame");

struct SliceRows {
    int32_t first;
    int32_t end;
};

SliceRows RowsOfSlice(const FrameGeometry& g, int slice) {
    const int32_t first = (slice - 1) * g.RowsPerStep;
    return {first, first + g.RowsPerStep};
}

// Red, blue and green weights of one pixel: each plane over the largest, all 1 for a black pixel
// or a saturated luminance (which must come out white, whatever the planes hold).
struct Weights {
    double red;
    double blue;
    double green;
};

Weights ColourWeights(uint16_t r, uint16_t b, uint16_t g, bool saturated) {
    const uint16_t largest = std::max(r, std::max(b, g));
    if (saturated || largest == 0)
        return {1.0, 1.0, 1.0};
    const double m = largest;
    return {r / m, b / m, g / m};
}

// trunc(value) held to 0..high, for the colour channels, whose values stay far inside the 64-bit
// range whatever the planes hold.
int32_t Clamp(double value, int32_t high) {
    const auto whole = static_cast<int64_t>(std::trunc(value));
    return static_cast<int32_t>(std::clamp<int64_t>(whole, 0, high));
}

}  // namespace

void BuildDisplayColourBytes(FrameStore& frames, int16_t colourSaturation, int32_t backgroundLevel,
                             int slice) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t width = static_cast<std::size_t>(g.Width);
    const double saturation = (colourSaturation + 1) * 0.5;
    const bool levelCurve = frames.AutoContrast != 0;
    // Without the curve the weights swing half as far and lift the picture by a fifth.
    const double swing = levelCurve ? saturation : saturation * 0.5;
    const double lift = levelCurve ? 1.0 : 1.2;
    std::array<int32_t, 256> level{};
    if (levelCurve) {
        BuildContrastLevels(backgroundLevel, level);
    } else {
        for (std::size_t i = 0; i < 256; ++i)
            level[i] = static_cast<int32_t>(i);
    }
    const SliceRows rows = RowsOfSlice(g, slice);
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        uint8_t* out = frames.BitmapBytes + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            const uint8_t d = frames.DisplayBytes[in + x];
            const Weights w =
                ColourWeights(frames.ColourPlanes[0][in + x], frames.ColourPlanes[1][in + x],
                              frames.ColourPlanes[2][in + x], d == 255);
            const double t = level[d];
            out[3 * x] = static_cast<uint8_t>(Clamp(((w.blue - 1.0) * swing + lift) * t, 255));
            out[3 * x + 1] = static_cast<uint8_t>(Clamp(((w.green - 1.0) * swing + lift) * t, 255));
            out[3 * x + 2] = static_cast<uint8_t>(Clamp(((w.red - 1.0) * swing + lift) * t, 255));
        }
    }
}

void BuildPlaneViewBytes(FrameStore& frames, int plane, int slice) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t width = static_cast<std::size_t>(g.Width);
    const SliceRows rows = RowsOfSlice(g, slice);
    // Byte position within blue-green-red of each plane: red, blue, green.
    constexpr std::size_t kChannel[3] = {2, 0, 1};
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        uint8_t* out = frames.BitmapBytes + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        if (plane < 1 || plane > 3) {
            for (std::size_t x = 0; x < width; ++x) {
                const uint8_t d = frames.DisplayBytes[in + x];
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = d;
            }
            continue;
        }
        const uint16_t* source = frames.ColourPlanes[static_cast<std::size_t>(plane - 1)] + in;
        const std::size_t channel = kChannel[plane - 1];
        std::memset(out, 0, width * 3);
        for (std::size_t x = 0; x < width; ++x)
            out[3 * x + channel] = static_cast<uint8_t>(source[x] >> 8);
    }
}

}  // namespace qdm
