#include "processing/convolve.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {

// clang-format off
const ConvolutionKernel kLowPassKernel{1, {1, 2, 1,
                                          2, 4, 2,
                                          1, 2, 1}, 16, "Lowpass Smoother Filter"};
const ConvolutionKernel kGaussianKernel{2, {0, 1, 2, 1, 0,
                                           1, 4, 8, 4, 1,
                                           2, 8, 16, 8, 2,
                                           1, 4, 8, 4, 1,
                                           0, 1, 2, 1, 0}, 80, "Gaussian Filter"};
const ConvolutionKernel kHighPassLowKernel{1, {0, -1, 0,
                                              -1, 5, -1,
                                              0, -1, 0}, 1, "High Pass Low Power Filter"};
const ConvolutionKernel kHighPassHighKernel{2, {-1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1,
                                               -1, -1, 25, -1, -1,
                                               -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1}, 1,
                                            "High Pass High Power Filter"};
const ConvolutionKernel kSmootherSharperKernel{2, {0, -1, -1, -1, 0,
                                                  -1, 1, 1, 1, -1,
                                                  -1, 1, 5, 1, -1,
                                                  -1, 1, 1, 1, -1,
                                                  0, -1, -1, -1, 0}, 1, "Smoother/Sharper Filter"};
const ConvolutionKernel kBasReliefKernel{2, {0, 0, -1, 0, 0,
                                            0, -1, -1, -1, 0,
                                            -1, -1, 1, 1, 1,
                                            0, 1, 1, 1, 0,
                                            0, 0, 1, 0, 0}, 1, "Bas Relief Filter"};
// clang-format on

namespace {

// Eight sums side by side, and the row loops take four of them at a time.
using Floats = float __attribute__((vector_size(32)));
using Counts = uint32_t __attribute__((vector_size(32)));
using Words = uint16_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 8;
constexpr int32_t kBlock = 4 * kLanes;

// A float row of the image holds the row and, past its end, zeros that the last block of a row
// reads without using.
constexpr std::size_t kStride = kFullWidth + 64;

// The taps of one weight: their samples are added first and multiplied once.
struct TapGroup {
    float weight;
    int32_t first;
    int32_t end;
};

// The kernel's taps that are not zero, grouped by weight. Rows of the window with the same
// weights are added up first into one line (the outer rows of most kernels, four rows of the
// high pass): line j is the sum of the window rows members[j][0 .. memberCount[j]), and tap k
// reads line lines[k] at column columns[k].
struct Taps {
    std::array<int32_t, 5> memberCount{};
    std::array<std::array<int32_t, 5>, 5> members{};
    int32_t lineCount = 0;
    std::array<int32_t, 25> lines{};
    std::array<int32_t, 25> columns{};
    std::array<TapGroup, 25> groups{};
    int32_t groupCount = 0;
    int32_t count = 0;
};

Taps GroupTaps(const ConvolutionKernel& kernel) {
    const int32_t side = 2 * kernel.halfSize + 1;
    const auto weight = [&](int32_t row, int32_t column) {
        return kernel.weights[static_cast<std::size_t>(row * side + column)];
    };
    const auto sameRow = [&](int32_t a, int32_t b) {
        for (int32_t c = 0; c < side; ++c)
            if (weight(a, c) != weight(b, c))
                return false;
        return true;
    };
    Taps taps;
    for (int32_t r = 0; r < side; ++r) {
        bool zero = true;
        for (int32_t c = 0; c < side; ++c)
            zero = zero && weight(r, c) == 0;
        if (zero)
            continue;
        int32_t j = 0;
        while (j < taps.lineCount && !sameRow(taps.members[static_cast<std::size_t>(j)][0], r))
            ++j;
        if (j == taps.lineCount)
            ++taps.lineCount;
        const auto line = static_cast<std::size_t>(j);
        taps.members[line][static_cast<std::size_t>(taps.memberCount[line]++)] = r;
    }
    // Each tap once, in order of the weights' first appearance.
    std::array<bool, 25> taken{};
    for (int32_t i = 0; i < taps.lineCount * side; ++i) {
        const int32_t row = taps.members[static_cast<std::size_t>(i / side)][0];
        const int32_t w = weight(row, i % side);
        if (w == 0 || taken[static_cast<std::size_t>(i)])
            continue;
        TapGroup& group = taps.groups[static_cast<std::size_t>(taps.groupCount++)];
        group = {static_cast<float>(w), taps.count, taps.count};
        for (int32_t k = i; k < taps.lineCount * side; ++k) {
            if (weight(taps.members[static_cast<std::size_t>(k / side)][0], k % side) != w)
                continue;
            taken[static_cast<std::size_t>(k)] = true;
            taps.lines[static_cast<std::size_t>(taps.count)] = k / side;
            taps.columns[static_cast<std::size_t>(taps.count)] = k % side;
            ++taps.count;
        }
        group.end = taps.count;
    }
    return taps;
}

template <typename V, typename T>
[[gnu::always_inline]] inline void Load(V& v, const T* from) {
    std::memcpy(&v, from, sizeof v);
}

// The stored values of 32 columns from x: the weighted sums, divided and truncated toward zero,
// above 65,280 held at 65,535 and below 0 at 0. Every product and partial sum is a whole number
// below 2^24 in magnitude (at most 80 x 65,535), so single floats hold them exactly in any order
// and grouping the taps by weight changes nothing.
template <int32_t Divisor>
[[gnu::always_inline]] inline void Block(const float* const* taps, const TapGroup* groups,
                                         int32_t groupCount, int32_t divisor, int32_t x,
                                         uint16_t* to) {
    Floats sums[4] = {};
    for (int32_t g = 0; g < groupCount; ++g) {
        Floats part[4] = {};
        for (int32_t t = groups[g].first; t < groups[g].end; ++t) {
            const float* from = taps[t] + x;
            for (int32_t k = 0; k < 4; ++k) {
                Floats v;
                Load(v, from + k * kLanes);
                part[k] += v;
            }
        }
        for (int32_t k = 0; k < 4; ++k)
            sums[k] += groups[g].weight * part[k];
    }
    for (int32_t k = 0; k < 4; ++k) {
        Counts s = __builtin_convertvector(sums[k] < 0.0f ? Floats{} : sums[k], Counts);
        if constexpr (Divisor > 0)
            s /= static_cast<uint32_t>(Divisor);
        else
            s /= static_cast<uint32_t>(divisor);
        s = s > 65280u ? Counts{} + 65535u : s;
        const Words stored = __builtin_convertvector(s, Words);
        std::memcpy(to + k * kLanes, &stored, sizeof stored);
    }
}

// One row of `count` results into `out`; a last block that would run past the row goes through
// `spare`. The divisor is a constant where it can be, so that the division becomes a multiply.
template <int32_t Divisor>
[[gnu::always_inline]] inline void KernelRowOf(const float* const* taps, const TapGroup* groups,
                                               int32_t groupCount, int32_t divisor, uint16_t* out,
                                               int32_t count) {
    int32_t x = 0;
    for (; x + kBlock <= count; x += kBlock)
        Block<Divisor>(taps, groups, groupCount, divisor, x, out + x);
    if (x < count) {
        std::array<uint16_t, kBlock> spare;
        Block<Divisor>(taps, groups, groupCount, divisor, x, spare.data());
        std::memcpy(out + x, spare.data(), static_cast<std::size_t>(count - x) * 2);
    }
}

// The row loops are compiled twice, for AVX2 and for any x86-64, and the version to run is
// chosen when the program loads. GCC inlines nothing compiled for another target into them
// unless told to flatten them; clang inlines by itself and refuses flatten beside
// target_clones.
#if defined(__clang__)
#define ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ROW_KERNEL __attribute__((target_clones("avx2", "default"), flatten))
#endif

ROW_KERNEL void ToFloats(const uint16_t* in, float* out, int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        out[x] = static_cast<float>(in[x]);
}

ROW_KERNEL void AddRows(float* __restrict sum, const float* __restrict a, const float* __restrict b,
                        int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        sum[x] = a[x] + b[x];
}

ROW_KERNEL void AddRow(float* __restrict sum, const float* __restrict row, int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        sum[x] += row[x];
}

ROW_KERNEL void KernelRow(const float* const* taps, const TapGroup* groups, int32_t groupCount,
                          int32_t divisor, uint16_t* out, int32_t count) {
    switch (divisor) {
        case 1:
            KernelRowOf<1>(taps, groups, groupCount, divisor, out, count);
            return;
        case 16:
            KernelRowOf<16>(taps, groups, groupCount, divisor, out, count);
            return;
        case 80:
            KernelRowOf<80>(taps, groups, groupCount, divisor, out, count);
            return;
        default:
            KernelRowOf<0>(taps, groups, groupCount, divisor, out, count);
    }
}

}  // namespace

void Convolve(FrameStore& frames, Host& host, const ConvolutionKernel& kernel) {
    WaitCursor wait(host);
    SaveUndo(frames);
    host.OpenProgress(kFilterProgressCaption);
    const FrameGeometry& g = frames.Geometry;
    // The undo copy is the unfiltered image: reading from it and writing the image in place
    // gives every result from unfiltered samples, and the border keeps its values untouched.
    const uint16_t* in = frames.UndoFrame();
    uint16_t* out = frames.ImageFrame();

    const int32_t d = kernel.halfSize;
    const int32_t side = 2 * d + 1;
    const int32_t width = g.Width;
    const int32_t count = width - 2 * d;
    const Taps taps = GroupTaps(kernel);
    // Each image row is converted to floats once, into a ring of the kernel's height.
    std::array<float, 5 * kStride> ring{};
    const auto rowOf = [&](int32_t y) {
        return ring.data() + static_cast<std::size_t>(y % side) * kStride;
    };
    const auto load = [&](int32_t y) {
        ToFloats(in + static_cast<std::size_t>(y) * width, rowOf(y), width);
    };
    std::array<float, 5 * kStride> lineSums{};
    std::array<const float*, 5> lines{};
    std::array<const float*, 25> tapRows{};
    const int32_t rowsPerStep = g.Width == kBinnedWidth ? 2 : 4;
    int lastPosition = -1;
    const int32_t first = d + (IsLabelled(in) ? 10 : 0);
    for (int32_t y = first - d; y < first + d && y < g.Height; ++y)
        load(y);
    for (int32_t y = first; y < g.Height - d; ++y) {
        load(y + d);
        for (std::size_t j = 0; j < static_cast<std::size_t>(taps.lineCount); ++j) {
            const auto& members = taps.members[j];
            const int32_t n = taps.memberCount[j];
            if (n == 1) {
                lines[j] = rowOf(y - d + members[0]);
                continue;
            }
            float* sum = lineSums.data() + j * kStride;
            AddRows(sum, rowOf(y - d + members[0]), rowOf(y - d + members[1]), width);
            for (std::size_t k = 2; k < static_cast<std::size_t>(n); ++k)
                AddRow(sum, rowOf(y - d + members[k]), width);
            lines[j] = sum;
        }
        for (std::size_t t = 0; t < static_cast<std::size_t>(taps.count); ++t)
            tapRows[t] = lines[static_cast<std::size_t>(taps.lines[t])] + taps.columns[t];
        KernelRow(tapRows.data(), taps.groups.data(), taps.groupCount, kernel.divisor,
                  out + static_cast<std::size_t>(y) * width + d, count);
        if (const int position = y / rowsPerStep; position != lastPosition) {
            host.SetProgress(position);
            lastPosition = position;
        }
    }
    host.CloseProgress();
    host.Repaint();
}

}  // namespace qdm
