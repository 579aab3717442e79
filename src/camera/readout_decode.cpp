#include "camera/readout_decode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
// GCC 12's AVX-512 header leaves its placeholder vectors unset on purpose and then warns about
// them wherever its intrinsics are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#include "platform/byte_order.h"

namespace qdm {
namespace {

constexpr int32_t kOutWidth = 696;
constexpr int32_t kOutHeight = 520;
constexpr std::size_t kOutSamples = static_cast<std::size_t>(kOutWidth) * kOutHeight;

void CopyRow(const uint8_t* reply, std::size_t samples, uint16_t* to) {
    std::memcpy(to, reply, samples * 2);
    LittleEndianToNative(to, samples);
}

}  // namespace

void DecodeSamples(const uint8_t* reply, std::size_t samples, uint16_t* image) {
    CopyRow(reply, samples, image);
}

namespace {

// 3 x 3 resampling: 464 x 346 samples to 696 x 520. Each destination row interpolates between
// two source rows that have first been interpolated across; a source row serves one to three
// destination rows, so it is interpolated across once into a float row and kept while it is
// needed. The float operations and their order are those of the straightforward per-pixel
// formula, so every path gives the same samples.
constexpr int32_t kSource3Width = 464;
constexpr int32_t kSource3Height = 346;
// Across, 32 source samples give 48 destination samples; the last block of 48 runs past column
// 695 into padding.
constexpr int32_t kBlockSources = 32;
constexpr int32_t kBlockOutputs = 48;
constexpr int32_t kBlocks = 15;
constexpr int32_t kAcrossFloats = kBlocks * kBlockOutputs;

struct Resample3x3Tables {
    // Column x reads source column xi[x] and the one after it, weighted by xf[x].
    std::array<int32_t, kAcrossFloats> xi{};
    alignas(64) std::array<float, kAcrossFloats> xf{};
    std::array<int32_t, kOutHeight> yi{};
    std::array<float, kOutHeight> yf{};
    // Inside a block, the source sample of output lane l of output vector j, counted from the
    // block's first source (from its 17th for j = 2).
    alignas(64) std::array<std::array<int32_t, 16>, 3> lane{};

    Resample3x3Tables() {
        for (int32_t x = 0; x < kAcrossFloats; ++x) {
            const float xs = static_cast<float>(x) / 1.5f;
            xi[x] = static_cast<int32_t>(xs);
            xf[x] = xs - static_cast<float>(xi[x]);
        }
        for (int32_t y = 0; y < kOutHeight; ++y) {
            const float ys = static_cast<float>(y) / 1.5028902f;
            yi[y] = static_cast<int32_t>(ys);
            yf[y] = ys - static_cast<float>(yi[y]);
        }
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t l = 0; l < 16; ++l)
                lane[j][l] = xi[16 * j + l] - (j == 2 ? 16 : 0);
    }
};

const Resample3x3Tables& Tables3x3() {
    static const Resample3x3Tables tables;
    return tables;
}

// One source row interpolated across: destination columns 0..695, then padding.
struct AcrossRow {
    alignas(64) std::array<float, kAcrossFloats> t;
};

// The last column's right neighbour is the column itself, not the next row's first sample.
void AcrossPortable(const uint8_t* rowBytes, AcrossRow& row) {
    const Resample3x3Tables& tab = Tables3x3();
    std::array<uint16_t, kSource3Width> s;
    CopyRow(rowBytes, kSource3Width, s.data());
    std::array<float, kSource3Width + 1> f;
    for (int32_t i = 0; i < kSource3Width; ++i)
        f[i] = s[i];
    f[kSource3Width] = f[kSource3Width - 1];
    for (int32_t x = 0; x < kOutWidth; ++x) {
        const float a = f[tab.xi[x]];
        const float b = f[tab.xi[x] + 1];
        row.t[x] = (b - a) * tab.xf[x] + a;
    }
}

// Interpolated values lie between their neighbours, so r never reaches 65,536 and the
// truncation is the clamp at 65,535 as well. Two destination rows between the same source rows
// come together; a lone row comes as the same row twice.
void DownPortable(const AcrossRow& upper, const AcrossRow& lower, float yf0, float yf1,
                  uint16_t* out0, uint16_t* out1) {
    for (const auto& [yf, out] : {std::pair{yf0, out0}, std::pair{yf1, out1}}) {
        for (int32_t x = 0; x < kOutWidth; ++x) {
            const float t = upper.t[x];
            const float u = lower.t[x];
            out[x] = static_cast<uint16_t>(static_cast<int32_t>((u - t) * yf + t));
        }
        if (out0 == out1)
            break;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QDM_WIDE_VECTORS 1
#define QDM_WIDE __attribute__((target("avx512f,avx512bw")))

QDM_WIDE inline __m512 Widen16(const uint8_t* bytes) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(s));
}

// Where each output lane of a block finds its left and right neighbours.
struct BlockLanes {
    __m512i left[3];
    __m512i right[3];
};

// 48 destination columns from the block's sources f0, f1 and the first sample of f2.
QDM_WIDE inline void AcrossBlock(__m512 f0, __m512 f1, __m512 f2, const BlockLanes& lanes,
                                 const float* xf, float* out) {
    for (std::size_t j = 0; j < 3; ++j) {
        const __m512 lo = j == 2 ? f1 : f0;
        const __m512 hi = j == 2 ? f2 : f1;
        const __m512 a = _mm512_permutex2var_ps(lo, lanes.left[j], hi);
        const __m512 b = _mm512_permutex2var_ps(lo, lanes.right[j], hi);
        const __m512 t =
            _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), _mm512_load_ps(xf + 16 * j)), a);
        _mm512_store_ps(out + 16 * j, t);
    }
}

QDM_WIDE void AcrossWide(const uint8_t* rowBytes, AcrossRow& row) {
    const Resample3x3Tables& tab = Tables3x3();
    BlockLanes lanes;
    for (std::size_t j = 0; j < 3; ++j) {
        lanes.left[j] = _mm512_load_si512(tab.lane[j].data());
        lanes.right[j] = _mm512_add_epi32(lanes.left[j], _mm512_set1_epi32(1));
    }
    __m512 f0 = Widen16(rowBytes);
    for (int32_t w = 0; w < kBlocks - 1; ++w) {
        const uint8_t* block = rowBytes + 2 * kBlockSources * w;
        const __m512 f1 = Widen16(block + 32);
        const __m512 f2 = Widen16(block + 64);
        AcrossBlock(f0, f1, f2, lanes, tab.xf.data() + kBlockOutputs * w,
                    row.t.data() + kBlockOutputs * w);
        f0 = f2;
    }
    // The last block holds the row's final 16 sources; nothing past them is read, and their
    // right neighbour is the last sample again.
    uint16_t last;
    std::memcpy(&last, rowBytes + 2 * (kSource3Width - 1), 2);
    AcrossBlock(f0, _mm512_set1_ps(static_cast<float>(last)), _mm512_setzero_ps(), lanes,
                tab.xf.data() + kBlockOutputs * (kBlocks - 1),
                row.t.data() + kBlockOutputs * (kBlocks - 1));
}

// 32 samples of a destination row from the upper row t and the differences d to the lower row:
// two vectors interpolated down, truncated and packed in order.
QDM_WIDE inline __m512i Down32(__m512 t0, __m512 t1, __m512 d0, __m512 d1, __m512 yf) {
    const __m512 r0 = _mm512_add_ps(_mm512_mul_ps(d0, yf), t0);
    const __m512 r1 = _mm512_add_ps(_mm512_mul_ps(d1, yf), t1);
    const __m512i packed = _mm512_packus_epi32(_mm512_cvttps_epi32(r0), _mm512_cvttps_epi32(r1));
    // The pack interleaves its two vectors by 128-bit lanes; put the quarters back in order.
    return _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), packed);
}

// 32 samples of one destination row, or of two between the same two source rows, which share
// the loads and the differences.
template <bool kPair>
QDM_WIDE inline void Down32Rows(const float* t, const float* u, __m512 yf0, __m512 yf1,
                                uint16_t* out0, uint16_t* out1) {
    const __m512 t0 = _mm512_loadu_ps(t);
    const __m512 t1 = _mm512_loadu_ps(t + 16);
    const __m512 d0 = _mm512_sub_ps(_mm512_loadu_ps(u), t0);
    const __m512 d1 = _mm512_sub_ps(_mm512_loadu_ps(u + 16), t1);
    _mm512_storeu_si512(out0, Down32(t0, t1, d0, d1, yf0));
    if constexpr (kPair)
        _mm512_storeu_si512(out1, Down32(t0, t1, d0, d1, yf1));
}

template <bool kPair>
QDM_WIDE void DownRowsWide(const float* t, const float* u, float yf0, float yf1, uint16_t* out0,
                           uint16_t* out1) {
    const __m512 y0 = _mm512_set1_ps(yf0);
    const __m512 y1 = _mm512_set1_ps(yf1);
    for (int32_t x = 0; x + 32 <= kOutWidth; x += 32)
        Down32Rows<kPair>(t + x, u + x, y0, y1, out0 + x, out1 + x);
    // 696 is not a multiple of 32: the last 32 columns again, overlapping the ones before.
    constexpr int32_t tail = kOutWidth - 32;
    Down32Rows<kPair>(t + tail, u + tail, y0, y1, out0 + tail, out1 + tail);
}

QDM_WIDE void DownWide(const AcrossRow& upper, const AcrossRow& lower, float yf0, float yf1,
                       uint16_t* out0, uint16_t* out1) {
    if (out0 == out1)
        DownRowsWide<false>(upper.t.data(), lower.t.data(), yf0, yf1, out0, out1);
    else
        DownRowsWide<true>(upper.t.data(), lower.t.data(), yf0, yf1, out0, out1);
}

bool HaveWideVectors() {
    static const bool have =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}
#endif

using AcrossFn = void (*)(const uint8_t*, AcrossRow&);
using DownFn = void (*)(const AcrossRow&, const AcrossRow&, float, float, uint16_t*, uint16_t*);

void Resample3x3(const uint8_t* reply, uint16_t* image, AcrossFn across, DownFn down) {
    const Resample3x3Tables& tab = Tables3x3();
    std::array<AcrossRow, 2> rows;
    std::array<int32_t, 2> held{-1, -1};
    // Source rows are asked for in rising order: the older of the two held rows gives way.
    const auto acrossRow = [&](int32_t i) -> const AcrossRow& {
        for (std::size_t k = 0; k < 2; ++k)
            if (held[k] == i)
                return rows[k];
        const std::size_t k = held[0] < held[1] ? 0 : 1;
        across(reply + static_cast<std::size_t>(i) * kSource3Width * 2, rows[k]);
        held[k] = i;
        return rows[k];
    };
    // The last row has no row below it and interpolates its own row.
    const auto lowerOf = [&](int32_t y) {
        return y == kOutHeight - 1 ? tab.yi[y] : std::min(tab.yi[y] + 1, kSource3Height - 1);
    };
    for (int32_t y = 0; y < kOutHeight;) {
        const int32_t upper = tab.yi[y];
        const int32_t lower = lowerOf(y);
        const bool pair = y + 1 < kOutHeight && tab.yi[y + 1] == upper && lowerOf(y + 1) == lower;
        const int32_t second = pair ? y + 1 : y;
        down(acrossRow(upper), acrossRow(lower), tab.yf[y], tab.yf[second],
             image + static_cast<std::size_t>(y) * kOutWidth,
             image + static_cast<std::size_t>(second) * kOutWidth);
        y = second + 1;
    }
}

}  // namespace

void Decode3x3(const uint8_t* reply, uint16_t* image) {
#ifdef QDM_WIDE_VECTORS
    if (HaveWideVectors()) {
        Resample3x3(reply, image, AcrossWide, DownWide);
        return;
    }
#endif
    Resample3x3(reply, image, AcrossPortable, DownPortable);
}

void Decode3x3Portable(const uint8_t* reply, uint16_t* image) {
    Resample3x3(reply, image, AcrossPortable, DownPortable);
}

void Decode4x4(const uint8_t* reply, uint16_t* image) {
    constexpr int32_t sw = 348;
    constexpr int32_t sh = 260;
    std::array<uint16_t, sw> row{};
    for (int32_t k = 0; k < sh; ++k) {
        CopyRow(reply + static_cast<std::size_t>(k) * sw * 2, sw, row.data());
        uint16_t* d = image + static_cast<std::size_t>(2 * k) * kOutWidth;
        for (int32_t m = 0; m < sw - 1; ++m) {
            d[2 * m] = row[m];
            d[2 * m + 1] = static_cast<uint16_t>(row[m] / 2 + row[m + 1] / 2);
        }
        d[2 * (sw - 1)] = row[sw - 1];
        d[kOutWidth - 1] = row[sw - 1];
        // The odd row above is the mean of two rows that are both still in the cache.
        if (k > 0) {
            uint16_t* odd = d - kOutWidth;
            const uint16_t* above = odd - kOutWidth;
            for (int32_t x = 0; x < kOutWidth; ++x)
                odd[x] = static_cast<uint16_t>(above[x] / 2 + d[x] / 2);
        }
    }
    std::memcpy(image + static_cast<std::size_t>(kOutHeight - 1) * kOutWidth,
                image + static_cast<std::size_t>(kOutHeight - 2) * kOutWidth, kOutWidth * 2);
}

void DecodeSubFrame(int16_t subFrameChoice, const uint8_t* reply, uint16_t* image) {
    if (subFrameChoice != 3 && subFrameChoice != 4) {
        CopyRow(reply, kOutSamples, image);
        return;
    }
    const int32_t width = subFrameChoice == 3 ? 464 : 348;
    const int32_t rows = subFrameChoice == 3 ? 347 : 260;
    const int32_t top = subFrameChoice == 3 ? 86 : 130;
    const int32_t left = (kOutWidth - width) / 2;
    std::memset(image, 0, kOutSamples * 2);
    for (int32_t k = 0; k < rows; ++k) {
        CopyRow(reply + static_cast<std::size_t>(k) * width * 2, static_cast<std::size_t>(width),
                image + static_cast<std::size_t>(top + k) * kOutWidth + left);
    }
}

void DecodeFocusFrame(const uint8_t* reply, uint16_t* image) {
    CopyRow(reply, 128 * 128, image);
}

void AnalyseFocusFrame(const uint16_t* f, FocusAnalysis& analysis) {
    constexpr int32_t stride = 128;
    std::array<int32_t, 256> histogram{};
    uint16_t maximum = 0;
    int32_t peakRow = 0;
    int32_t peakColumn = 0;
    for (int32_t i = 12; i <= 125; ++i) {
        for (int32_t j = 5; j <= 125; ++j) {
            const uint16_t v = f[i * stride + j];
            ++histogram[v / 256];
            // A lone hot pixel has no bright sample above it and cannot become the peak.
            if (v > maximum && f[(i - 1) * stride + j] > maximum) {
                maximum = v;
                peakRow = i;
                peakColumn = j;
            }
        }
    }
    analysis.FocusMax = maximum;
    const int32_t background = static_cast<int32_t>(
        std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const int32_t half = background * 256 + (maximum - background * 256) / 2;
    const uint16_t* row = f + peakRow * stride;
    for (int32_t j = peakColumn; j >= 3; --j) {
        if (row[j] > half)
            analysis.leftEdge = j;
    }
    for (int32_t j = peakColumn; j <= 125; ++j) {
        if (row[j] > half)
            analysis.rightEdge = j;
    }
    analysis.FocusFwhm = static_cast<int16_t>(analysis.rightEdge - analysis.leftEdge + 1);
}

void ApplyGuideGain(uint16_t* image, int32_t focusStretch, bool displayToggle) {
    if (displayToggle || focusStretch < 12 || focusStretch > 15)
        return;
    const uint32_t gain = 1u << (16 - focusStretch);
    for (std::size_t i = 0; i < 25'600; ++i)
        image[i] = static_cast<uint16_t>(std::min<uint32_t>(image[i] * gain, 65535));
}

void WidenGuiderFrame(const uint8_t* reply, bool binned, uint16_t* guide) {
    constexpr int32_t w = 500;
    constexpr int32_t h = 290;
    if (!binned) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            guide[i] = static_cast<uint16_t>(reply[i] << 8);
        return;
    }
    constexpr int32_t bw = 250;
    constexpr int32_t bh = 145;
    for (int32_t k = 0; k < bh; ++k) {
        const uint8_t* s = reply + static_cast<std::size_t>(k) * bw;
        uint16_t* d = guide + static_cast<std::size_t>(2 * k) * w;
        for (int32_t m = 0; m < bw; ++m) {
            const int32_t next = std::min(m + 1, bw - 1);
            d[2 * m] = static_cast<uint16_t>(s[m] << 8);
            d[2 * m + 1] = static_cast<uint16_t>((s[m] / 2 + s[next] / 2) << 8);
        }
    }
    for (int32_t k = 0; k < bh - 1; ++k) {
        uint16_t* d = guide + static_cast<std::size_t>(2 * k + 1) * w;
        const uint16_t* above = d - w;
        const uint16_t* below = d + w;
        for (int32_t x = 0; x < w; ++x) {
            const int hi = (above[x] >> 8) / 2 + (below[x] >> 8) / 2;
            const int lo = (above[x] & 0xFF) / 2 + (below[x] & 0xFF) / 2;
            d[x] = static_cast<uint16_t>((hi << 8) + lo);
        }
    }
    std::memcpy(guide + static_cast<std::size_t>(h - 1) * w,
                guide + static_cast<std::size_t>(h - 2) * w, w * 2);
}

void CleanGuiderFrame(uint16_t* guide, uint16_t* scratch, const GuiderCleaning& cleaning) {
    constexpr int32_t w = 500;
    constexpr int32_t h = 290;
    constexpr std::size_t n = static_cast<std::size_t>(w) * h;
    if (cleaning.applyDark && !cleaning.takingDark && cleaning.dark != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            const int32_t d = static_cast<int32_t>(guide[i]) - cleaning.dark[i];
            guide[i] = static_cast<uint16_t>(d > 0 ? d : 0);
        }
    }
    if (!cleaning.median)
        return;
    std::memcpy(scratch, guide, n * 2);
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            std::array<uint16_t, 9> v{};
            int k = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx)
                    v[k++] = guide[(y + dy) * w + x + dx];
            }
            const uint16_t centre = v[4];
            const int32_t minimum = std::min<int32_t>(65000, *std::min_element(v.begin(), v.end()));
            const int32_t maximum = *std::max_element(v.begin(), v.end());
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            const int32_t median = v[4];
            const auto spread = static_cast<int32_t>(0.6 * (maximum - minimum));
            scratch[y * w + x] =
                spread >= std::abs(median - centre) ? centre : static_cast<uint16_t>(median);
        }
    }
    std::memcpy(guide, scratch, n * 2);
}

}  // namespace qdm
