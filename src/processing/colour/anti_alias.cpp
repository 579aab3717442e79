#include "processing/colour/anti_alias.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/frame_store.h"
#include "core/host.h"
#include "processing/colour/colour_undo.h"
#include "processing/median_network.h"

namespace qdm {
namespace {

constexpr int32_t kReach = 3;  // the smoothing window's half size; the median's is 2
constexpr int32_t kKernelSum = 156;
constexpr int32_t kRowCapacity = kFullWidth + 64;

// The smoothing kernel is symmetric up-down and left-right: its rows 0 and 6, 1 and 5, 2 and 4
// are the same, and so are its columns. Each row here gives the weights from the centre column
// outward.
constexpr int32_t kHalfRows[4][4] = {
    {3, 2, 1, 0},   // rows 0 and 6
    {4, 3, 2, 1},   // rows 1 and 5
    {9, 6, 3, 2},   // rows 2 and 4
    {12, 9, 4, 3},  // row 3
};

using Lanes = uint16_t __attribute__((vector_size(32)));
constexpr int32_t kLanes = 16;

// The compare-exchanges of a full sort of 25 wires, cut down to what reaches the middle rank.
struct MedianOf25 {
    median::Network net;
    uint8_t middle = 0;
};

constexpr MedianOf25 MakeMedianOf25() {
    MedianOf25 m;
    const median::Wires sorted = median::Sort(m.net, median::Run(0, 25));
    m.middle = sorted.at[12];
    median::WireSet wanted{};
    wanted[m.middle] = true;
    median::Prune(m.net, wanted);
    return m;
}

constexpr MedianOf25 kMedian = MakeMedianOf25();

template <uint8_t Low, uint8_t High, uint8_t Keep>
[[gnu::always_inline]] inline void Exchange(Lanes* w) {
    const Lanes a = w[Low];
    const Lanes b = w[High];
    if constexpr ((Keep & 1) != 0)
        w[Low] = a < b ? a : b;
    if constexpr ((Keep & 2) != 0)
        w[High] = a < b ? b : a;
}

template <std::size_t... I>
[[gnu::always_inline]] inline void ApplyMedian(Lanes* w, std::index_sequence<I...>) {
    (Exchange<kMedian.net.steps[I].low, kMedian.net.steps[I].high, kMedian.net.steps[I].keep>(w),
     ...);
}

// The 5 x 5 medians of sixteen neighbouring samples starting at `at`, into `to`.
[[gnu::always_inline]] inline void Median16(const uint16_t* at, int32_t width, uint16_t* to) {
    Lanes w[25];
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx)
            std::memcpy(&w[(dy + 2) * 5 + dx + 2], at + dy * width + dx, sizeof(Lanes));
    ApplyMedian(w, std::make_index_sequence<kMedian.net.count>{});
    std::memcpy(to, &w[kMedian.middle], sizeof(Lanes));
}

// The median row of columns [from, to) of `row`, into `out`. The last block overlaps the one
// before it rather than reading past the window's reach.
void MedianRow(const uint16_t* row, uint16_t* out, int32_t from, int32_t to, int32_t width) {
    int32_t x = from;
    for (; x + kLanes <= to; x += kLanes)
        Median16(row + x, width, out + x);
    if (x < to)
        Median16(row + to - kLanes, width, out + to - kLanes);
}

// The residual (the sample less its smoothing, never below 0) of columns [from, to) of row y,
// added to `residuals`.
void AddResiduals(const uint16_t* plane, int32_t y, int32_t from, int32_t to, int32_t width,
                  int32_t* residuals) {
    // The rows folded in pairs about the centre row first, then the columns.
    std::array<std::array<int32_t, kRowCapacity>, 4> folded;
    const uint16_t* centre = plane + static_cast<std::size_t>(y) * width;
    for (int32_t r = 0; r < 3; ++r) {
        const uint16_t* above = centre - (3 - r) * width;
        const uint16_t* below = centre + (3 - r) * width;
        int32_t* f = folded[static_cast<std::size_t>(r)].data();
        for (int32_t x = from - kReach; x < to + kReach; ++x)
            f[x] = above[x] + below[x];
    }
    int32_t* middle = folded[3].data();
    for (int32_t x = from - kReach; x < to + kReach; ++x)
        middle[x] = centre[x];
    for (int32_t x = from; x < to; ++x) {
        int32_t sum = 0;
        for (std::size_t r = 0; r < 4; ++r) {
            const int32_t* f = folded[r].data();
            sum += kHalfRows[r][0] * f[x] + kHalfRows[r][1] * (f[x - 1] + f[x + 1]) +
                   kHalfRows[r][2] * (f[x - 2] + f[x + 2]) +
                   kHalfRows[r][3] * (f[x - 3] + f[x + 3]);
        }
        const int32_t smooth = std::min(sum / kKernelSum, 65535);
        residuals[x] += std::max(centre[x] - smooth, 0);
    }
}

}  // namespace

void AntiAlias(FrameStore& frames, Host& host) {
    TakeColourUndoCopy(frames);
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    const auto& planes = frames.ColourPlanes();
    const auto& out = frames.ColourWorkPlanes();
    host.OpenProgress(kAntiAliasProgressCaption);
    const int32_t progressStep = frames.BinnedMode ? 4 : 8;
    const int32_t from = kReach;
    const int32_t to = width - kReach;
    std::array<int32_t, kRowCapacity> residuals;
    // Samples within reach of an edge have no full window: they keep their values.
    for (std::size_t p = 0; p < 3; ++p) {
        const std::size_t band = static_cast<std::size_t>(kReach) * width;
        std::memcpy(out[p], planes[p], band * 2);
        const std::size_t last = static_cast<std::size_t>(height - kReach) * width;
        std::memcpy(out[p] + last, planes[p] + last, band * 2);
    }
    for (int32_t y = kReach; y < height - kReach; ++y) {
        host.SetProgress(y / progressStep);
        const std::size_t row = static_cast<std::size_t>(y) * width;
        std::fill_n(residuals.begin(), width, 0);
        for (std::size_t p = 0; p < 3; ++p)
            AddResiduals(planes[p], y, from, to, width, residuals.data());
        for (std::size_t p = 0; p < 3; ++p) {
            uint16_t* target = out[p] + row;
            const uint16_t* source = planes[p] + row;
            MedianRow(source, target, from, to, width);
            for (int32_t x = 0; x < from; ++x)
                target[x] = source[x];
            for (int32_t x = to; x < width; ++x)
                target[x] = source[x];
            for (int32_t x = from; x < to; ++x) {
                const int32_t detail = (residuals[static_cast<std::size_t>(x)] / 3) & 0xFF;
                target[x] = static_cast<uint16_t>(std::min(target[x] + detail, 65535));
            }
        }
    }
    // The filtered planes become the image's; the work planes take the old ones.
    for (std::size_t p = 0; p < 3; ++p)
        frames.ExchangeColourPlaneWithWork(p);
    host.CloseProgress();
}

}  // namespace qdm
