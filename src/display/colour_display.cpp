#include "display/colour_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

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

// What the fast row needs of a frame's settings: per display byte, the level t (bits 0..15), the
// byte of a channel whose weight is exactly 1 (bits 16..23: the largest plane, a black pixel or a
// saturated display byte) and of one whose weight is exactly 0 (bits 24..31), all three worked
// out by the double-precision formula; the swing and lift as floats; and `slack`, which times t
// bounds how far the float value of a channel can lie from the double one.
struct FastColour {
    std::array<uint32_t, 256> packed;
    float swing;
    float lift;
    float slack;
};

uint8_t ChannelByte(double w, double swing, double lift, double t) {
    const double value = ((w - 1.0) * swing + lift) * t;
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value), 0, 255));
}

// The float evaluation, w s t + (lift - s) t with w = c x (1 / m): with u = 2^-24 and w <= 1,
// each rounding (reciprocal, weight, s t, lift - s, its product with t, w s t and the sum) adds
// at most u times its operand's bound. They sum to less than t u (9.1 |s| + 4.1 |lift|) from the
// exact value; the double evaluation's own error (2^-53 a step) and the rounding of v - slack and
// v + slack add less than t u (1.1 |s| + 1.1 |lift|). The slack taken is t u (12 |s| + 7 |lift|
// + 1). Huge swings (from a hand-edited setting) take the double path.
bool MakeFastColour(const double (&level)[256], double swing, double lift, FastColour& fast) {
    if (std::fabs(swing) > 64.0 || std::fabs(lift) > 64.0)
        return false;
    for (std::size_t i = 0; i < 256; ++i) {
        if (level[i] < 0.0 || level[i] > 65535.0)
            return false;
        fast.packed[i] = static_cast<uint32_t>(level[i]) |
                         static_cast<uint32_t>(ChannelByte(1.0, swing, lift, level[i])) << 16 |
                         static_cast<uint32_t>(ChannelByte(0.0, swing, lift, level[i])) << 24;
    }
    fast.swing = static_cast<float>(swing);
    fast.lift = static_cast<float>(lift);
    fast.slack =
        static_cast<float>(std::ldexp(12.0 * std::fabs(swing) + 7.0 * std::fabs(lift) + 1.0, -24));
    return true;
}

// What the three channels of eight pixels share.
struct FastLanes {
    __m256i largest;
    __m256i plain;
    __m256 reciprocal;
    __m256 t;
    __m256 slack;
    __m256 swingT;  // swing x t
    __m256 floorT;  // (lift - swing) x t, the value of a weight of 0
    __m256i oneByte;
    __m256i zeroByte;
};

// The bytes of one channel of eight pixels; the lanes in doubt are cleared in `sure`.
__attribute__((target("avx2"), always_inline)) inline __m256i FastChannel(__m256i c,
                                                                          const FastLanes& p,
                                                                          __m256i& sure) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi32(255);
    const __m256 w = _mm256_mul_ps(_mm256_cvtepi32_ps(c), p.reciprocal);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(w, p.swingT), p.floorT);
    const __m256i low = _mm256_cvttps_epi32(_mm256_sub_ps(v, p.slack));
    const __m256i up = _mm256_cvttps_epi32(_mm256_add_ps(v, p.slack));
    const __m256i whole = _mm256_or_si256(p.plain, _mm256_cmpeq_epi32(c, p.largest));
    const __m256i table = _mm256_or_si256(whole, _mm256_cmpeq_epi32(c, zero));
    sure = _mm256_and_si256(sure, _mm256_or_si256(table, _mm256_cmpeq_epi32(low, up)));
    const __m256i fixed = _mm256_blendv_epi8(p.zeroByte, p.oneByte, whole);
    const __m256i byte = _mm256_min_epi32(_mm256_max_epi32(low, zero), high);
    return _mm256_blendv_epi8(byte, fixed, table);
}

// One row as ColourRow makes it, eight pixels at a time in single precision: the weight from one
// reciprocal of the largest plane, the channel as above. Channels whose
// weight is exactly 1 or 0 take their byte from the table. Every other channel is taken only when
// its value, widened by the slack either way, truncates to the same whole number at both ends:
// the double value lies in between, so it truncates to that number too. Eight pixels with any
// channel in doubt are made by ColourRow itself, as is the rest of a row shorter than eight.
__attribute__((target("avx2"))) void FastColourRow(const uint8_t* display, const uint16_t* red,
                                                   const uint16_t* blue, const uint16_t* green,
                                                   const FastColour& fast,
                                                   const double (&level)[256], double swing,
                                                   double lift, uint8_t* out, std::size_t width) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i zero = _mm256_setzero_si256();
    const __m256 swingF = _mm256_set1_ps(fast.swing);
    const __m256 liftF = _mm256_set1_ps(fast.lift);
    const __m256 slackF = _mm256_set1_ps(fast.slack);
    const __m256i high = _mm256_set1_epi32(255);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    // Each 128-bit half holds four pixels as 0RGB words; this keeps their twelve bytes in front.
    const __m256i squeeze =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i r =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x)));
        const __m256i b =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x)));
        const __m256i g =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x)));
        const __m256i d =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(display + x)));
        const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, b), g);
        const __m256i packed =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(fast.packed.data()), d, 4);
        const __m256 t = _mm256_cvtepi32_ps(_mm256_and_si256(packed, _mm256_set1_epi32(0xFFFF)));
        const __m256i oneByte = _mm256_and_si256(_mm256_srli_epi32(packed, 16), byteMask);
        const __m256i zeroByte = _mm256_srli_epi32(packed, 24);
        const __m256i plain =
            _mm256_or_si256(_mm256_cmpeq_epi32(m, zero), _mm256_cmpeq_epi32(d, high));
        const __m256 reciprocal = _mm256_div_ps(one, _mm256_cvtepi32_ps(m));
        const __m256 slack = _mm256_mul_ps(t, slackF);
        const FastLanes lanes{m,
                              plain,
                              reciprocal,
                              t,
                              slack,
                              _mm256_mul_ps(swingF, t),
                              _mm256_mul_ps(_mm256_sub_ps(liftF, swingF), t),
                              oneByte,
                              zeroByte};
        const __m256i all = _mm256_set1_epi32(-1);
        __m256i sure = all;
        const __m256i outBlue = FastChannel(b, lanes, sure);
        const __m256i outGreen = FastChannel(g, lanes, sure);
        const __m256i outRed = FastChannel(r, lanes, sure);
        if (!_mm256_testc_si256(sure, all)) {
            ColourRow(display + x, red + x, blue + x, green + x, level, swing, lift, out + 3 * x,
                      8);
            continue;
        }
        const __m256i words = _mm256_or_si256(
            outBlue,
            _mm256_or_si256(_mm256_slli_epi32(outGreen, 8), _mm256_slli_epi32(outRed, 16)));
        const __m256i bytes = _mm256_shuffle_epi8(words, squeeze);
        uint8_t* to = out + 3 * x;
        // The first half's store runs four bytes into the second's, which then overwrites them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
        const __m128i second = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 12), second);
        const int last = _mm_extract_epi32(second, 2);
        std::memcpy(to + 20, &last, 4);
    }
    if (x < width)
        ColourRow(display + x, red + x, blue + x, green + x, level, swing, lift, out + 3 * x,
                  width - x);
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
    FastColour fast;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool useFast = avx2 && MakeFastColour(level, swing, lift, fast);
    const SliceRows rows = RowsOfSlice(g, slice);
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        uint8_t* out = frames.BitmapBytes() + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        if (useFast)
            FastColourRow(frames.DisplayBytes() + in, frames.ColourPlanes()[0] + in,
                          frames.ColourPlanes()[1] + in, frames.ColourPlanes()[2] + in, fast, level,
                          swing, lift, out, width);
        else
            ColourRow(frames.DisplayBytes() + in, frames.ColourPlanes()[0] + in,
                      frames.ColourPlanes()[1] + in, frames.ColourPlanes()[2] + in, level, swing,
                      lift, out, width);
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
