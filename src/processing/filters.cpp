#include "processing/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/frame_store.h"
#include "core/host.h"
#include "processing/median_network.h"

namespace qdm {
namespace {

// Moves the bar to the row's position (row / 2 binned, row / 4 full) when it changes.
class RowProgress {
  public:
    RowProgress(Host& host, const FrameGeometry& g)
        : host_(host), rowsPerStep_(g.Width == kBinnedWidth ? 2 : 4) {}
    void At(int32_t y) {
        if (const int position = y / rowsPerStep_; position != last_) {
            host_.SetProgress(position);
            last_ = position;
        }
    }

  private:
    Host& host_;
    int32_t rowsPerStep_;
    int last_ = -1;
};

// The modal bin of sample / 16 over a patch of 40 x 40 samples at (left, top) in binned geometry.
// Full geometry takes the patch at the same place relative to the frame, all of it doubled, so
// that the four patches stay in the frame's four corners.
int32_t PatchMode(const uint16_t* in, const FrameGeometry& g, int32_t left, int32_t top,
                  int32_t firstBin) {
    const int32_t scale = g.Width == kBinnedWidth ? 1 : 2;
    std::array<int32_t, 4096> bins{};
    for (int32_t y = top * scale; y < (top + 40) * scale; ++y)
        for (int32_t x = left * scale; x < (left + 40) * scale; ++x)
            ++bins[in[static_cast<std::size_t>(y) * g.Width + x] >> 4];
    int32_t mode = firstBin;
    for (int32_t bin = firstBin + 1; bin < 4096; ++bin)
        if (bins[static_cast<std::size_t>(bin)] > bins[static_cast<std::size_t>(mode)])
            mode = bin;
    return mode;
}

// Sixteen samples (or eight sums) side by side. The row loops below work on these whole, so
// that each comparison or sum serves a run of neighbouring columns at once.
using Lanes = uint16_t __attribute__((vector_size(32)));
using HalfLanes = uint16_t __attribute__((vector_size(16)));
using Sums = uint32_t __attribute__((vector_size(32)));
using Values = int32_t __attribute__((vector_size(32)));
constexpr int32_t kLanes = 16;
constexpr int32_t kSumLanes = 8;

// Room for a full row plus the columns the last vectors run past its end.
constexpr std::size_t kRowStride = kFullWidth + 64;

template <typename V, typename T>
[[gnu::always_inline]] inline void Load(V& v, const T* from) {
    std::memcpy(&v, from, sizeof v);
}

template <typename V, typename T>
[[gnu::always_inline]] inline void Store(T* to, const V& v) {
    std::memcpy(to, &v, sizeof v);
}

// Sixteen samples of a row from column x; those past the row's end read as 0, so that the last
// row of the frame is never read beyond.
[[gnu::always_inline]] inline void LoadSamples(Lanes& v, const uint16_t* row, int32_t x,
                                               int32_t width) {
    if (x + kLanes <= width) {
        std::memcpy(&v, row + x, sizeof v);
        return;
    }
    std::array<uint16_t, kLanes> part{};
    if (x < width)
        std::memcpy(part.data(), row + x, static_cast<std::size_t>(width - x) * 2);
    std::memcpy(&v, part.data(), sizeof v);
}

// Calls block(x, to) for the columns from `begin` to `end` (excluded), Step at a time, with `to`
// the place in `row` for the results of column x. A last block that would run past `end` writes
// into `spare` instead, and only its columns before `end` are copied into the row.
template <int32_t Step, typename F>
[[gnu::always_inline]] inline void Blocks(int32_t begin, int32_t end, uint16_t* row,
                                          uint16_t* spare, F&& block) {
    int32_t x = begin;
    for (; x + Step <= end; x += Step)
        block(x, row + x);
    if (x < end) {
        block(x, spare + x);
        std::memcpy(row + x, spare + x, static_cast<std::size_t>(end - x) * 2);
    }
}

// Calls f(integral_constant<I>) for each I, so that every index is a constant in f's body and
// arrays of vectors indexed by it stay in registers.
template <typename F, std::size_t... I>
[[gnu::always_inline]] inline void Each(std::index_sequence<I...>, F&& f) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <uint8_t Low, uint8_t High, uint8_t Keep>
[[gnu::always_inline]] inline void Exchange(Lanes* w) {
    const Lanes a = w[Low];
    const Lanes b = w[High];
    if constexpr ((Keep & 1) != 0)
        w[Low] = a < b ? a : b;
    if constexpr ((Keep & 2) != 0)
        w[High] = a < b ? b : a;
}

template <const median::Network& Net, std::size_t... I>
[[gnu::always_inline]] inline void Apply(Lanes* w, std::index_sequence<I...>) {
    (Exchange<Net.steps[I].low, Net.steps[I].high, Net.steps[I].keep>(w), ...);
}

template <const median::Network& Net>
[[gnu::always_inline]] inline void Apply(Lanes* w) {
    Apply<Net>(w, std::make_index_sequence<Net.count>{});
}

template <int R>
struct Plans {
    static constexpr median::Plan plan = median::MakePlan(R);
    static constexpr median::Network column = plan.column;
    static constexpr median::Network pair = plan.pair;
    static constexpr median::Network window = plan.window;
};

// The ranks of every column and of every pair of neighbouring columns of the current row's
// windows, rank k of column x at [k * kRowStride + x]; and the row's results.
struct RankRows {
    std::array<uint16_t, 7 * kRowStride> column;
    std::array<uint16_t, 14 * kRowStride> pair;
    std::array<uint16_t, kRowStride> result;
};

// The conditional rule for sixteen samples: the median where it lies further from the centre
// sample than the limit, range x power / 10 truncated, and the centre sample otherwise. The
// limit is taken in 16 bits: range = 10 t + u gives t x power + u x power / 10, with no product
// above 65,535 for powers up to 10.
[[gnu::always_inline]] inline void Choose(uint16_t* to, const Lanes& median, const Lanes& lowest,
                                          const Lanes& highest, const Lanes& centre,
                                          uint16_t power) {
    const Lanes range = highest - lowest;
    const Lanes tens = range / 10;
    const Lanes limit = tens * power + (range - tens * 10) * power / 10;
    const Lanes apart = (median < centre ? centre : median) - (median < centre ? median : centre);
    Store(to, limit < apart ? median : centre);
}

// Sorts a and b.
[[gnu::always_inline]] inline void Order(Lanes& a, Lanes& b) {
    const Lanes low = a < b ? a : b;
    b = a < b ? b : a;
    a = low;
}

// The 3 x 3 window needs no merged pairs: with each column sorted, its median is the middle of
// the largest of the three minima, the middle of the three middles and the smallest of the
// three maxima.
[[gnu::always_inline]] inline void MedianRow3x3(const uint16_t* in, uint16_t* out, int32_t width,
                                                int32_t y, uint16_t power, RankRows& rows) {
    uint16_t* lows = rows.column.data();
    uint16_t* middles = lows + kRowStride;
    uint16_t* highs = middles + kRowStride;
    const uint16_t* above = in + static_cast<std::size_t>(y - 1) * width;
    const uint16_t* centres = above + width;
    const uint16_t* below = centres + width;
    const int32_t columnEnd = (width + kLanes - 1) / kLanes * kLanes + kLanes;
    for (int32_t x = 0; x < columnEnd; x += kLanes) {
        Lanes a, b, c;
        LoadSamples(a, above, x, width);
        LoadSamples(b, centres, x, width);
        LoadSamples(c, below, x, width);
        Order(a, b);
        Order(b, c);
        Order(a, b);
        Store(lows + x, a);
        Store(middles + x, b);
        Store(highs + x, c);
    }
    const Lanes ceiling = Lanes{} + uint16_t{65000};
    uint16_t* target = out + static_cast<std::size_t>(y) * width;
    Blocks<kLanes>(
        1, width - 1, target,
        rows.result.data(), [&](int32_t x, uint16_t * to) __attribute__((always_inline)) {
            Lanes l0, l1, l2, m0, m1, m2, h0, h1, h2;
            Load(l0, lows + x - 1);
            Load(l1, lows + x);
            Load(l2, lows + x + 1);
            Load(m0, middles + x - 1);
            Load(m1, middles + x);
            Load(m2, middles + x + 1);
            Load(h0, highs + x - 1);
            Load(h1, highs + x);
            Load(h2, highs + x + 1);
            Order(l0, l1);  // l0 the lower, l1 the higher
            Order(h0, h1);
            Order(m0, m1);
            Lanes lowMax = l1 < l2 ? l2 : l1;
            Lanes lowest = l0 < l2 ? l0 : l2;
            lowest = lowest < ceiling ? lowest : ceiling;
            Lanes highMin = h0 < h2 ? h0 : h2;
            const Lanes highest = h1 < h2 ? h2 : h1;
            Lanes midMid = m1 < m2 ? m1 : m2;
            midMid = m0 < midMid ? midMid : m0;
            Order(lowMax, midMid);
            midMid = midMid < highMin ? midMid : highMin;
            const Lanes median = lowMax < midMid ? midMid : lowMax;
            Lanes centre;
            LoadSamples(centre, centres, x, width);
            Choose(to, median, lowest, highest, centre, power);
        });
}

// The conditional median of one row y, from `in` into `out`.
template <int R>
[[gnu::always_inline]] inline void MedianRow(const uint16_t* in, uint16_t* out, int32_t width,
                                             int32_t y, uint16_t power, RankRows& rows) {
    using P = Plans<R>;
    constexpr std::size_t s = 2 * R + 1;
    constexpr auto side = std::make_index_sequence<s>{};
    constexpr auto pairSide = std::make_index_sequence<2 * s>{};
    const auto rounded = (width + kLanes - 1) / kLanes * kLanes;
    // Windows read pairs up to 13 columns and columns up to 14 columns past the row's end,
    // from the last vector of results.
    const int32_t columnEnd = rounded + 2 * kLanes;
    const int32_t pairEnd = rounded + kLanes;

    for (int32_t x = 0; x < columnEnd; x += kLanes) {
        Lanes w[s];
        Each(side, [&](auto k) {
            LoadSamples(w[k],
                        in + static_cast<std::size_t>(y - R + static_cast<int32_t>(k())) * width, x,
                        width);
        });
        Apply<P::column>(w);
        Each(side, [&](auto k) {
            if constexpr (P::plan.columnRanks[k])
                Store(rows.column.data() + k * kRowStride + x, w[P::plan.columnOrder[k]]);
        });
    }
    for (int32_t x = 0; x < pairEnd; x += kLanes) {
        Lanes w[2 * s];
        Each(side, [&](auto k) {
            if constexpr (P::plan.columnRanks[k]) {
                Load(w[k], rows.column.data() + k * kRowStride + x);
                Load(w[s + k], rows.column.data() + k * kRowStride + x + 1);
            }
        });
        Apply<P::pair>(w);
        Each(pairSide, [&](auto k) {
            if constexpr (P::plan.pairRanks[k])
                Store(rows.pair.data() + k * kRowStride + x, w[P::plan.pairOrder[k]]);
        });
    }
    const Lanes ceiling = Lanes{} + uint16_t{65000};
    uint16_t* target = out + static_cast<std::size_t>(y) * width;
    Blocks<kLanes>(
        R, width - R, target,
        rows.result.data(), [&](int32_t x, uint16_t * to) __attribute__((always_inline)) {
            // The window of x: the pairs starting at x - R, x - R + 2, ... and the column x + R.
            Lanes w[R * 2 * s + s];
            Each(std::make_index_sequence<R>{}, [&](auto g) {
                const uint16_t* pairs = rows.pair.data() + (x - R + 2 * static_cast<int32_t>(g()));
                Each(pairSide, [&](auto k) {
                    if constexpr (P::plan.pairRanks[k])
                        Load(w[g * 2 * s + k], pairs + k * kRowStride);
                });
            });
            Each(side, [&](auto k) {
                if constexpr (P::plan.columnRanks[k])
                    Load(w[R * 2 * s + k], rows.column.data() + k * kRowStride + (x + R));
            });
            Lanes lowest = ceiling;
            Lanes highest = w[R * 2 * s + s - 1];
            lowest = w[R * 2 * s] < lowest ? w[R * 2 * s] : lowest;
            Each(std::make_index_sequence<R>{}, [&](auto g) {
                const Lanes low = w[g * 2 * s];
                const Lanes high = w[g * 2 * s + 2 * s - 1];
                lowest = low < lowest ? low : lowest;
                highest = highest < high ? high : highest;
            });
            Apply<P::window>(w);
            const Lanes median = w[P::plan.median];
            Lanes centre;
            LoadSamples(centre, in + static_cast<std::size_t>(y) * width, x, width);
            Choose(to, median, lowest, highest, centre, power);
        });
}

template <int R>
[[gnu::always_inline]] inline void MedianRowsOf(const uint16_t* in, uint16_t* out,
                                                const FrameGeometry& g, int32_t first,
                                                uint16_t power, Host& host) {
    RankRows rows;
    RowProgress progress(host, g);
    for (int32_t y = first; y < g.Height - R; ++y) {
        if constexpr (R == 1)
            MedianRow3x3(in, out, g.Width, y, power, rows);
        else
            MedianRow<R>(in, out, g.Width, y, power, rows);
        progress.At(y);
    }
}

// The row kernels are compiled twice, for AVX2 and for any x86-64, and the version to run is
// chosen when the program loads. GCC inlines nothing compiled for another target into them
// unless told to flatten them; clang inlines by itself and refuses flatten beside
// target_clones.
#if defined(__clang__)
#define ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ROW_KERNEL __attribute__((target_clones("avx2", "default"), flatten))
#endif

ROW_KERNEL void MedianRows1(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                            int32_t first, uint16_t power, Host& host) {
    MedianRowsOf<1>(in, out, g, first, power, host);
}

ROW_KERNEL void MedianRows2(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                            int32_t first, uint16_t power, Host& host) {
    MedianRowsOf<2>(in, out, g, first, power, host);
}

ROW_KERNEL void MedianRows3(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                            int32_t first, uint16_t power, Host& host) {
    MedianRowsOf<3>(in, out, g, first, power, host);
}

// Eight samples of a row from column x, widened to sums.
[[gnu::always_inline]] inline void LoadWide(Sums& v, const uint16_t* from) {
    HalfLanes h;
    std::memcpy(&h, from, sizeof h);
    v = __builtin_convertvector(h, Sums);
}

// The unsharp mask over the rows from `first`. The box sums are kept as column sums over the
// box's rows, moved down a row by adding the row entering and removing the row leaving, and
// then summed across by doubling: runs[b][x] is the sum of the 2^b column sums from x on, and
// a box of side 2R + 1 is the sum of the runs its binary digits name. The cost grows with the
// number of digits of the side, not with its square.
template <int R>
[[gnu::always_inline]] inline void UnsharpRowsOf(const uint16_t* in, uint16_t* out,
                                                 const FrameGeometry& g, int32_t first,
                                                 int32_t power, Host& host) {
    constexpr int32_t side = 2 * R + 1;
    constexpr uint32_t area = side * side;
    constexpr std::size_t levels = side >= 8 ? 4 : side >= 4 ? 3 : 2;
    const int32_t width = g.Width;
    const auto row = [&](int32_t y) { return in + static_cast<std::size_t>(y) * width; };
    // The sums stay below 2^32: at most 15 rows x 65,535 per column sum, 15 of those per box.
    std::array<std::array<uint32_t, kRowStride>, levels> runs{};
    std::array<uint16_t, kRowStride> result;
    RowProgress progress(host, g);
    // Moves the column sums down a row: adds the row entering the box and removes the one
    // leaving it (none for the first row).
    const auto addRow = [&](const uint16_t* added, const uint16_t* removed) {
        uint32_t* sums = runs[0].data();
        int32_t x = 0;
        for (; x + kSumLanes <= width; x += kSumLanes) {
            Sums s, a, b{};
            Load(s, sums + x);
            LoadWide(a, added + x);
            if (removed != nullptr)
                LoadWide(b, removed + x);
            Store(sums + x, s + a - b);
        }
        for (; x < width; ++x)
            sums[x] += added[x] - (removed != nullptr ? removed[x] : 0u);
    };
    for (int32_t y = first - R; y < first + R && y < g.Height; ++y)
        addRow(row(y), nullptr);
    for (int32_t y = first; y < g.Height - R; ++y) {
        addRow(row(y + R), y > first ? row(y - R - 1) : nullptr);
        for (std::size_t level = 1; level < levels; ++level) {
            const uint32_t* from = runs[level - 1].data();
            uint32_t* to = runs[level].data();
            const int32_t step = 1 << (level - 1);
            for (int32_t x = 0; x < width; x += kSumLanes) {
                Sums a, b;
                Load(a, from + x);
                Load(b, from + x + step);
                Store(to + x, a + b);
            }
        }
        const uint16_t* centre = row(y);
        uint16_t* target = out + static_cast<std::size_t>(y) * width;
        Blocks<kSumLanes>(
            R, g.LastColumn - R, target,
            result.data(), [&](int32_t x, uint16_t * to) __attribute__((always_inline)) {
                Sums box{};
                Each(std::make_index_sequence<levels>{}, [&](auto i) {
                    constexpr std::size_t level = levels - 1 - i();
                    if constexpr (((side >> level) & 1) != 0) {
                        constexpr int32_t offset = (side >> (level + 1)) << (level + 1);
                        Sums part;
                        Load(part, runs[level].data() + (x - R + offset));
                        box += part;
                    }
                });
                Sums c;
                LoadWide(c, centre + x);
                const Values mean = __builtin_convertvector(box / area, Values);
                const Values sample = __builtin_convertvector(c, Values);
                Values v = sample + (sample - mean) * power;
                v = v > 65280 ? Values{} + 65535 : v;
                v = v < 0 ? Values{} : v;
                Store(to, __builtin_convertvector(v, HalfLanes));
            });
        progress.At(y);
    }
}

ROW_KERNEL void UnsharpRows1(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<1>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows2(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<2>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows3(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<3>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows4(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<4>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows5(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<5>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows6(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<6>(in, out, g, first, power, host);
}

ROW_KERNEL void UnsharpRows7(const uint16_t* in, uint16_t* out, const FrameGeometry& g,
                             int32_t first, int32_t power, Host& host) {
    UnsharpRowsOf<7>(in, out, g, first, power, host);
}

}  // namespace

void UnsharpMask(FrameStore& frames, Host& host, int32_t radius, int32_t power) {
    WaitCursor wait(host);
    host.OpenProgress(kUnsharpProgressCaption);
    SaveUndo(frames);
    // The undo copy is the unfiltered image: reading from it and writing the image in place
    // gives every result from unfiltered samples, and the samples left alone need no copying.
    const uint16_t* in = frames.UndoFrame();
    uint16_t* out = frames.ImageFrame();
    const FrameGeometry& g = frames.Geometry;
    const int32_t first = radius + (IsLabelled(in) ? 10 : 0);
    switch (radius) {
        case 1:
            UnsharpRows1(in, out, g, first, power, host);
            break;
        case 2:
            UnsharpRows2(in, out, g, first, power, host);
            break;
        case 3:
            UnsharpRows3(in, out, g, first, power, host);
            break;
        case 4:
            UnsharpRows4(in, out, g, first, power, host);
            break;
        case 5:
            UnsharpRows5(in, out, g, first, power, host);
            break;
        case 6:
            UnsharpRows6(in, out, g, first, power, host);
            break;
        case 7:
            UnsharpRows7(in, out, g, first, power, host);
            break;
        default:
            break;  // no other radius is offered; the image stays as it was
    }
    host.CloseProgress();
}

std::string UnsharpMaskHistory(int32_t radius, int32_t power) {
    return "Unsharp Mask : rad " + std::to_string(radius) + " ,power " + std::to_string(power);
}

void MedianFilter(FrameStore& frames, Host& host, int32_t radius, int32_t power) {
    WaitCursor wait(host);
    SaveUndo(frames);
    host.OpenProgress(kMedianProgressCaption);
    // Read from the undo copy and write in place, as the unsharp mask does.
    const uint16_t* in = frames.UndoFrame();
    uint16_t* out = frames.ImageFrame();
    const FrameGeometry& g = frames.Geometry;
    const int32_t first = radius + (IsLabelled(in) ? 10 : 0);
    // A sample never lies further from its median than the window's range, so every power from
    // 10 up keeps every sample, and every power up to 0 replaces each one that differs.
    const auto tenths = static_cast<uint16_t>(std::clamp(power, 0, 10));
    switch (radius) {
        case 1:
            MedianRows1(in, out, g, first, tenths, host);
            break;
        case 2:
            MedianRows2(in, out, g, first, tenths, host);
            break;
        case 3:
            MedianRows3(in, out, g, first, tenths, host);
            break;
        default:
            break;  // no other radius is offered; the image stays as it was
    }
    host.CloseProgress();
    host.Repaint();
}

// One row of the gradient subtraction. The sky surface at column x is b = N / pixels with the
// whole-number numerator N = start + x * step. A sample v above b becomes trunc(v - b); since
// N / pixels is either whole or at least 1 / pixels away from a whole number, that is exactly
// v - ceil(N / pixels), and 0 when that is not positive. Eight neighbouring columns go side by
// side, each carrying its N as quotient and remainder by `pixels`; stepping eight columns on adds
// a fixed quotient and remainder with a carry, so the row runs in whole numbers with no
// division at all.
static_assert(kFullWidth % kSumLanes == 0 && kBinnedWidth % kSumLanes == 0,
              "the gradient rows are whole runs of eight columns");
ROW_KERNEL void GradientRow(uint16_t* row, int32_t width, int64_t start, int64_t step,
                            int64_t pixels) {
    constexpr int32_t kColumns = kSumLanes;
    Values quotient;
    Values remainder;
    for (int32_t i = 0; i < kColumns; ++i) {
        const int64_t n = start + i * step;
        quotient[i] = static_cast<int32_t>(n / pixels);
        remainder[i] = static_cast<int32_t>(n % pixels);
    }
    const int64_t stride = kColumns * step;
    int64_t strideQuotient = stride / pixels;
    int64_t strideRemainder = stride % pixels;
    if (strideRemainder < 0) {
        strideRemainder += pixels;
        --strideQuotient;
    }
    const Values addQuotient = Values{} + static_cast<int32_t>(strideQuotient);
    const Values addRemainder = Values{} + static_cast<int32_t>(strideRemainder);
    const Values divisor = Values{} + static_cast<int32_t>(pixels);
    for (int32_t x = 0; x + kColumns <= width; x += kColumns) {
        HalfLanes in;
        Load(in, row + x);
        // A comparison gives -1 where it holds: subtracting it adds one.
        const Values ceiling = quotient - (remainder != 0);
        const Values v = __builtin_convertvector(in, Values) - ceiling;
        const HalfLanes out = __builtin_convertvector(v & (v > 0), HalfLanes);
        std::memcpy(row + x, &out, sizeof out);
        remainder += addRemainder;
        const Values carry = remainder >= divisor;
        remainder -= carry & divisor;
        quotient += addQuotient - carry;
    }
}

void GradientFilter(FrameStore& frames, Host& host) {
    WaitCursor wait(host);
    SaveUndo(frames);
    const FrameGeometry& g = frames.Geometry;
    uint16_t* image = frames.ImageFrame();
    const int32_t topLeft = PatchMode(image, g, 20, 10, 0);
    const int32_t topRight = PatchMode(image, g, 600, 10, 0);
    const int32_t bottomLeft = PatchMode(image, g, 20, 450, 1);
    const int32_t bottomRight = PatchMode(image, g, 600, 450, 1);
    const int32_t lowest = std::min({topLeft, topRight, bottomLeft, bottomRight});
    // The corner heights of the surface: whole numbers, like the weights below.
    const int64_t tl = (topLeft - lowest) * 16;
    const int64_t tr = (topRight - lowest) * 16;
    const int64_t bl = (bottomLeft - lowest) * 16;
    const int64_t br = (bottomRight - lowest) * 16;
    const int64_t w = g.Width;
    const int64_t h = g.Height;
    // The surface's numerator is ((h - y)(w - x) tl + (h - y) x tr + y (w - x) bl + y x br),
    // a straight line in x along each row.
    for (int32_t y = IsLabelled(image) ? 10 : 0; y < g.Height; ++y) {
        const int64_t start = (h - y) * w * tl + y * w * bl;
        const int64_t step = (h - y) * (tr - tl) + y * (br - bl);
        GradientRow(image + static_cast<std::size_t>(y) * g.Width, g.Width, start, step,
                    g.PixelCount);
    }
}

std::string MedianFilterHistory(int32_t radius, int32_t power) {
    char text[64];
    std::snprintf(text, sizeof text, "Median Filter : rad %d ,power %1.1f", radius, power * 0.1);
    return text;
}

}  // namespace qdm
