#include "display/display_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "core/frame_store.h"
#include "display/display_state.h"

namespace qdm {
namespace {

// Counts high bytes into four tables in turn, so that runs of equal samples (a flat sky) do not
// wait on the same counter, then adds them up. Counters are 32-bit: a full frame holds 1.4 million
// samples, most of them in one sky bin.
class HighByteCounter {
  public:
    HighByteCounter() { std::fill(&parts_[0][0], &parts_[0][0] + 4 * 256, 0u); }

    void Count(const uint16_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++parts_[0][p[i] >> 8];
            ++parts_[1][p[i + 1] >> 8];
            ++parts_[2][p[i + 2] >> 8];
            ++parts_[3][p[i + 3] >> 8];
        }
        for (; i < n; ++i)
            ++parts_[0][p[i] >> 8];
    }

    void Store(std::array<uint32_t, 257>& histogram) const {
        histogram.fill(0);
        for (std::size_t b = 0; b < 256; ++b)
            histogram[b] = parts_[0][b] + parts_[1][b] + parts_[2][b] + parts_[3][b];
    }

  private:
    uint32_t parts_[4][256];
};

// The most populated bin other than the two excluded ones, the lower bin on equal counts; -1 when
// every remaining bin is empty.
int MostPopulated(const std::array<uint32_t, 257>& histogram, int excludeA, int excludeB) {
    int best = -1;
    uint32_t bestCount = 0;
    for (int b = 0; b < 256; ++b) {
        if (b == excludeA || b == excludeB)
            continue;
        if (histogram[static_cast<std::size_t>(b)] > bestCount) {
            best = b;
            bestCount = histogram[static_cast<std::size_t>(b)];
        }
    }
    return best;
}

// Whole-frame loops run in fixed blocks over pointers that cannot overlap, so that the compiler
// turns each block into vector instructions without a run-time overlap check.
constexpr std::size_t kBlock = 64;

void HighBytes(const uint16_t* __restrict in, uint8_t* __restrict out, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k)
            out[i + k] = static_cast<uint8_t>(in[i + k] >> 8);
    }
    for (; i < n; ++i)
        out[i] = static_cast<uint8_t>(in[i] >> 8);
}

// The smallest of b - 1 over the bytes: 0 wraps to 255, so this is the smallest non-zero byte less
// one, or 255 when no byte is lit.
uint8_t LowestLessOne(const uint8_t* __restrict bytes, std::size_t n) {
    uint8_t lowest = 255;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            const auto v = static_cast<uint8_t>(bytes[i + k] - 1);
            lowest = v < lowest ? v : lowest;
        }
    }
    for (; i < n; ++i)
        lowest = std::min(lowest, static_cast<uint8_t>(bytes[i] - 1));
    return lowest;
}

// bytes[i] = lut[bytes[i]]. Where the processor can look up 64 bytes at once in a 128-byte table
// (AVX-512 VBMI), two such lookups and a choice by the top bit do a whole 256-byte table.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpWide(uint8_t* bytes,
                                                                       std::size_t n,
                                                                       const uint8_t (&lut)[256]) {
    const __m512i t0 = _mm512_loadu_si512(lut);
    const __m512i t1 = _mm512_loadu_si512(lut + 64);
    const __m512i t2 = _mm512_loadu_si512(lut + 128);
    const __m512i t3 = _mm512_loadu_si512(lut + 192);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(bytes + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_storeu_si512(bytes + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
    for (; i < n; ++i)
        bytes[i] = lut[bytes[i]];
}

void LookUp(uint8_t* bytes, std::size_t n, const uint8_t (&lut)[256]) {
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) {
        LookUpWide(bytes, n, lut);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = lut[bytes[i]];
}

uint8_t FalseColourGreen(int m) {
    return static_cast<uint8_t>((m * m) / 256);
}

uint8_t FalseColourBlue(int m) {
    const int n = 255 - m;
    return static_cast<uint8_t>(n - (n * n) / 256);
}

}  // namespace

void FillDisplayBytes(FrameStore& frames, int32_t count) {
    FillDisplayBytes(frames, frames.ImageFrame(), count);
}

void FillDisplayBytes(FrameStore& frames, const uint16_t* samples, int32_t count) {
    HighBytes(samples, frames.DisplayBytes(), static_cast<std::size_t>(count));
}

uint8_t FindDisplayBlackLevel(const uint8_t* bytes, int32_t count) {
    const uint8_t lowest = LowestLessOne(bytes, static_cast<std::size_t>(count));
    return lowest == 255 ? uint8_t{255} : static_cast<uint8_t>(lowest + 1);
}

void BuildStretchTable(double power, std::array<uint16_t, 256>& table) {
    table.fill(0);
    for (int i = 0; i < 255; ++i) {
        const double x = i / 255.0;
        double value = 255.0 * power * x / ((power - 1.0) * x + 1.0);
        // Any power from 0 up keeps the curve within 0..255; a negative or non-finite one (a power
        // outside every dialog's range) is held there too rather than converted out of range.
        if (!(value > 0.0))
            value = 0.0;
        else if (value > 255.0)
            value = 255.0;
        table[static_cast<std::size_t>(i)] = static_cast<uint16_t>(value);
    }
}

void RemapDisplayBytes(uint8_t* bytes, int32_t count, const std::array<uint16_t, 256>& table,
                       uint8_t black) {
    // Near-white bytes keep their value so that saturated stars stay marked as saturated.
    uint8_t lut[256];
    for (int b = 0; b < 256; ++b) {
        const int index = std::max(0, b - black);
        lut[b] = b >= 253 ? static_cast<uint8_t>(b)
                          : static_cast<uint8_t>(table[static_cast<std::size_t>(index)] & 0xff);
    }
    LookUp(bytes, static_cast<std::size_t>(count), lut);
}

void ApplyDisplayStretch(FrameStore& frames, DisplayState& display) {
    const bool small = frames.FocusDisplay || frames.GuideDisplay || frames.TrainDisplay ||
                       display.GuiderSmallFrame;
    const int32_t count = small ? kSmallFrameSamples : frames.Geometry.PixelCount;
    // The focus frame's black level leaves out its last two rows, as focusing always has.
    const int32_t blackCount =
        frames.FocusDisplay ? kSmallFrameSamples - 2 * kSmallFrameSide : count;
    display.DisplayBlackLevel = FindDisplayBlackLevel(frames.DisplayBytes(), blackCount);
    const double power = frames.FocusDisplay ? static_cast<double>(display.FocusStretch)
                                             : display.DisplayStretchPower;
    BuildStretchTable(power, display.StretchTable);
    RemapDisplayBytes(frames.DisplayBytes(), count, display.StretchTable,
                      display.DisplayBlackLevel);
}

void BuildContrastLevels(int32_t backgroundLevel, std::array<int32_t, 256>& levels) {
    // The exponents are the single-precision constants the display has always used, so that a
    // level lands on the same side of a whole number as it did in pictures shown before.
    const double lowExponent = static_cast<double>(0.3f);
    const double gain = 1.0 / std::pow(255.0, static_cast<double>(-0.7f));
    for (int i = 0; i < 256; ++i) {
        int32_t level = 0;
        if (i > backgroundLevel) {
            const double lifted = std::pow(static_cast<double>(i - backgroundLevel), lowExponent);
            level = static_cast<int32_t>(std::trunc(lifted * gain));
        }
        levels[static_cast<std::size_t>(i)] = level;
    }
}

void BuildContrastCurve(int32_t backgroundLevel, std::array<uint8_t, 256>& curve) {
    std::array<int32_t, 256> levels{};
    BuildContrastLevels(backgroundLevel, levels);
    for (std::size_t i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(std::min(255, levels[i]));
}

void BuildDisplayPalette(const FrameStore& frames, const DisplayState& display,
                         BitmapPalette& palette) {
    std::array<uint8_t, 256> curve{};
    for (std::size_t i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(i);
    if (frames.AutoContrast || display.DisplayStretch || frames.FocusDisplay)
        BuildContrastCurve(display.BackgroundLevel, curve);

    const bool greyCurve = frames.AutoContrast || display.DisplayStretch;
    // False colour follows the contrast curve only with auto contrast, not with the display
    // stretch.
    const bool falseCurve = frames.AutoContrast != 0;
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::size_t>(i);
        uint8_t red, green, blue;
        if (frames.FalseColour) {
            const int m = falseCurve ? curve[index] : i;
            if (m > 240) {
                red = green = blue = static_cast<uint8_t>(m);
            } else {
                red = static_cast<uint8_t>(m);
                green = FalseColourGreen(m);
                blue = FalseColourBlue(m);
            }
        } else {
            red = green = blue = greyCurve ? curve[index] : static_cast<uint8_t>(i);
        }
        palette[i][0] = blue;
        palette[i][1] = green;
        palette[i][2] = red;
        palette[i][3] = 0;
    }
}

int32_t BandBackgroundLevel(FrameStore& frames) {
    const bool full = frames.Geometry.Width == kFullWidth;
    const std::size_t first = full ? 69500 : 34750;
    const std::size_t count = full ? 278000 : 139000;
    return RangeBackgroundLevel(frames, first, count);
}

int32_t RangeBackgroundLevel(FrameStore& frames, std::size_t first, std::size_t count) {
    HighByteCounter counter;
    counter.Count(frames.ImageFrame() + first, count);
    counter.Store(frames.DisplayHistogram);
    return MostPopulated(frames.DisplayHistogram, -1, -1);
}

int32_t InteriorBackgroundLevel(FrameStore& frames) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t width = static_cast<std::size_t>(g.Width);
    const std::size_t columns = static_cast<std::size_t>(g.Width - 10);
    HighByteCounter counter;
    for (int32_t y = 11; y <= g.Height - 6; ++y)
        counter.Count(frames.ImageFrame() + static_cast<std::size_t>(y) * width + 5, columns);
    counter.Store(frames.DisplayHistogram);

    const int b1 = MostPopulated(frames.DisplayHistogram, -1, -1);
    const int b2 = MostPopulated(frames.DisplayHistogram, b1, -1);
    const int b3 = MostPopulated(frames.DisplayHistogram, b1, b2);
    return (std::max(b1, 0) + std::max(b2, 0) + std::max(b3, 0)) / 3;
}

}  // namespace qdm
