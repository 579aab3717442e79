#include "display/colour_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"
#include "display/display_map.h"

namespace qdm {
namespace {

// The colour channel of one pixel: trunc(((weight - 1) x swing + lift) x level) held to 0..255, the
// weight being the plane over the largest plane, or 1 for a black pixel or a saturated display byte
// (which must come out white, whatever the planes hold). Four pixels at a time in the same
// double-precision operations, one after another and each correctly rounded, as a pixel at a time
// would do them, so the bytes do not depend on the width of the vectors.
using Doubles = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(16)));
using Samples = uint16_t __attribute__((vector_size(8)));
using Bytes = uint8_t __attribute__((vector_size(4)));
constexpr std::size_t kLanes = 4;

Ints ChannelBytes(const Doubles& weight, double swing, double lift, const Doubles& level) {
    const Doubles value = ((weight - 1.0) * swing + lift) * level;
    // The values stay within a few thousand, so the conversion's truncation is trunc's.
    const Ints whole = __builtin_convertvector(value, Ints);
    const Ints zero = {0, 0, 0, 0};
    const Ints high = {255, 255, 255, 255};
    const Ints low = whole < zero ? zero : whole;
    return low > high ? high : low;
}

Samples LoadSamples(const uint16_t* at) {
    Samples v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Widened to 32 bits first, which the processor converts to double four at a time.
#define QDM_TO_DOUBLES(v) __builtin_convertvector(__builtin_convertvector(v, Ints), Doubles)

// One row of blue-green-red bytes. Compiled for AVX2 as well where the processor has it; the
// clone must not fuse a multiply and an add, which would round once instead of twice (AVX2 alone
// brings no fused multiply-add).
__attribute__((target_clones("avx2", "default"))) void ColourRow(
    const uint8_t* display, const uint16_t* red, const uint16_t* blue, const uint16_t* green,
    const double (&level)[256], double swing, double lift, uint8_t* out, std::size_t width) {
    const Doubles one = {1.0, 1.0, 1.0, 1.0};
    std::size_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        const Samples r = LoadSamples(red + x);
        const Samples b = LoadSamples(blue + x);
        const Samples g = LoadSamples(green + x);
        Samples largest = r > b ? r : b;
        largest = largest > g ? largest : g;
        const Doubles m = QDM_TO_DOUBLES(largest);
        const uint8_t* d = display + x;
        Bytes shown;
        std::memcpy(&shown, d, sizeof shown);
        const Doubles bytes = QDM_TO_DOUBLES(shown);
        const Doubles t = {level[d[0]], level[d[1]], level[d[2]], level[d[3]]};
        const Masks plain = (m == 0.0) | (bytes == 255.0);
        const Doubles divisor = plain ? one : m;
        const Doubles wr = plain ? one : QDM_TO_DOUBLES(r) / divisor;
        const Doubles wb = plain ? one : QDM_TO_DOUBLES(b) / divisor;
        const Doubles wg = plain ? one : QDM_TO_DOUBLES(g) / divisor;
        const Ints outBlue = ChannelBytes(wb, swing, lift, t);
        const Ints outGreen = ChannelBytes(wg, swing, lift, t);
        const Ints outRed = ChannelBytes(wr, swing, lift, t);
        for (std::size_t k = 0; k < kLanes; ++k) {
            out[3 * (x + k)] = static_cast<uint8_t>(outBlue[k]);
            out[3 * (x + k) + 1] = static_cast<uint8_t>(outGreen[k]);
            out[3 * (x + k) + 2] = static_cast<uint8_t>(outRed[k]);
        }
    }
    for (; x < width; ++x) {
        const uint16_t largest = std::max(red[x], std::max(blue[x], green[x]));
        const bool plain = largest == 0 || display[x] == 255;
        const double m = largest;
        const double t = level[display[x]];
        auto channel = [&](uint16_t plane) {
            const double w = plain ? 1.0 : plane / m;
            const double value = ((w - 1.0) * swing + lift) * t;
            return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value), 0, 255));
        };
        out[3 * x] = channel(blue[x]);
        out[3 * x + 1] = channel(green[x]);
        out[3 * x + 2] = channel(red[x]);
    }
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
    std::array<int32_t, 256> levels{};
    if (levelCurve) {
        BuildContrastLevels(backgroundLevel, levels);
    } else {
        for (std::size_t i = 0; i < 256; ++i)
            levels[i] = static_cast<int32_t>(i);
    }
    double level[256];
    for (std::size_t i = 0; i < 256; ++i)
        level[i] = levels[i];
    const SliceRows rows = RowsOfSlice(g, slice);
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        uint8_t* out = frames.BitmapBytes() + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        ColourRow(frames.DisplayBytes() + in, frames.ColourPlanes()[0] + in,
                  frames.ColourPlanes()[1] + in, frames.ColourPlanes()[2] + in, level, swing, lift,
                  out, width);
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
        uint8_t* out = frames.BitmapBytes() + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        if (plane < 1 || plane > 3) {
            for (std::size_t x = 0; x < width; ++x) {
                const uint8_t d = frames.DisplayBytes()[in + x];
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = d;
            }
            continue;
        }
        const uint16_t* source = frames.ColourPlanes()[static_cast<std::size_t>(plane - 1)] + in;
        const std::size_t channel = kChannel[plane - 1];
        std::memset(out, 0, width * 3);
        for (std::size_t x = 0; x < width; ++x)
            out[3 * x + channel] = static_cast<uint8_t>(source[x] >> 8);
    }
}

}  // namespace qdm
