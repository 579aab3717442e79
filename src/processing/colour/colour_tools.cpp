/*
 * Applies the colour correction steps to the three 16-bit colour planes held by FrameStore.
 * Balance maps each plane through a 65536-entry table, or darkens it by Start. Histograms are
 * counted into 128 bins. Chromatism rebuilds the red and blue planes from their undo copies, moved
 * by the given shifts. Low-pass filters each plane into its work plane before
 * ExchangeColourPlaneWithWork is called. Overload smoothing edits the luminance in ImageFrame and
 * the planes in place, then low-passes three times. The histogram balance raises one plane by an
 * offset taken from the gaps between the histogram feet.
 */
#include "processing/colour/colour_tools.h"

#include <algorithm>
#include <cstring>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr int32_t kFullScale = 65535;
constexpr std::size_t kTableSize = 65536;

// Row-major offset of (x, y), computed in size_t so large frames do not overflow int32.
std::size_t Index(int32_t y, int32_t width, int32_t x) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

uint16_t Clamp16(int32_t v) {
    return static_cast<uint16_t>(std::clamp(v, 0, kFullScale));
}

}  // namespace

// ---- Colour balance

void BalancePlane(uint16_t* plane, std::size_t count, PlaneBalance balance, uint16_t* table) {
    // A Start of 1 or more only darkens and ignores Min and Max: Start 10 subtracts 2560, so 3000
    // becomes 440 and 2000 becomes 0, while 65535 stays.
    if (balance.start >= 1) {
        const int32_t darken = balance.start * 256;
        for (std::size_t i = 0; i < count; ++i) {
            const int32_t v = plane[i];
            // Saturated samples stay saturated: a clipped star must not turn grey.
            if (v != kFullScale)
                plane[i] = static_cast<uint16_t>(v > darken ? v - darken : 0);
        }
        return;
    }
    int32_t min = balance.min;
    if (min < 0) {
        // A negative Min brightens the plane; the ceiling keeps the lift from wrapping.
        const auto lift = static_cast<uint16_t>(-min * 256);
        for (std::size_t i = 0; i < count; ++i) {
            if (plane[i] < 62720)
                plane[i] = static_cast<uint16_t>(plane[i] + lift);
        }
        min = 0;
    }
    // The table is rewritten in full: 0 below low, a straight ramp from low to high, and 65535
    // above. So `table` must hold 65536 entries, and its earlier contents do not matter. With Min
    // 10 and Max 200, low is 2560 and high 51200, so a sample of 25600 maps to 31042.
    const int32_t low = min * 256;
    const int32_t high = balance.max * 256;
    std::fill_n(table, static_cast<std::size_t>(low), uint16_t{0});
    int32_t rampEnd = low;
    // When Max is not above Min, the table is a plain step at low.
    if (high > low) {
        const double factor = static_cast<double>(kFullScale) / static_cast<double>(high - low);
        // With Max 300, high is 76800 and the ramp stops at the table's end, so even 65535 maps
        // below full scale.
        rampEnd = std::min<int32_t>(high, static_cast<int32_t>(kTableSize));
        for (int32_t j = low; j < rampEnd; ++j) {
            const double v = std::min((j - low) * factor, static_cast<double>(kFullScale));
            table[j] = static_cast<uint16_t>(static_cast<int32_t>(v));
        }
    }
    std::fill(table + rampEnd, table + kTableSize, uint16_t{kFullScale});
    for (std::size_t i = 0; i < count; ++i)
        plane[i] = table[plane[i]];
}

// One stack table serves the three planes in turn, since BalancePlane rewrites all of it. Planes
// go blue, red, green, with progress at 0, 80 and 160, and each covers the whole PixelCount.
void BalanceColours(FrameStore& frames, Host& host, const std::array<PlaneBalance, 3>& balance) {
    std::array<uint16_t, kTableSize> table;
    const auto count = static_cast<std::size_t>(frames.Geometry.PixelCount);
    constexpr std::pair<std::size_t, int> kOrder[] = {
        {kBluePlane, 0}, {kRedPlane, 80}, {kGreenPlane, 160}};
    for (const auto& step : kOrder) {
        host.SetProgress(step.second);
        BalancePlane(frames.ColourPlanes()[step.first], count, balance[step.first], table.data());
    }
}

// ---- Plane histograms

namespace {

// Counts the histogram of `p`; with `undo`, copies the plane there on the way.
void CountAndKeep(const FrameStore& frames, const uint16_t* p, uint16_t* undo,
                  PlaneHistogram& histogram) {
    // Samples before RowBlock are copied into `undo` but not counted.
    const auto first = static_cast<std::size_t>(frames.Geometry.RowBlock);
    const auto end = static_cast<std::size_t>(frames.Geometry.PixelCount);
    if (undo != nullptr)
        std::memcpy(undo, p, first * sizeof(uint16_t));
    // Four counters per bin: a sky puts most samples in one bin, and increments of a single
    // counter would wait on each other.
    std::array<std::array<uint32_t, 128>, 4> part{};
    std::size_t i = first;
    for (; i + 4 <= end; i += 4) {
        if (undo != nullptr)
            std::memcpy(undo + i, p + i, 4 * sizeof(uint16_t));
        // A shift by 9 puts 512 levels in each of the 128 bins, with 65535 landing in bin 127.
        ++part[0][p[i] >> 9];
        ++part[1][p[i + 1] >> 9];
        ++part[2][p[i + 2] >> 9];
        ++part[3][p[i + 3] >> 9];
    }
    // The last one to three samples all go to the first counter.
    for (; i < end; ++i) {
        if (undo != nullptr)
            undo[i] = p[i];
        ++part[0][p[i] >> 9];
    }
    for (std::size_t bin = 0; bin < histogram.size(); ++bin)
        histogram[bin] = part[0][bin] + part[1][bin] + part[2][bin] + part[3][bin];
}

}  // namespace

void CountPlaneHistogram(const FrameStore& frames, std::size_t plane, PlaneHistogram& histogram) {
    CountAndKeep(frames, frames.ColourPlanes()[plane], nullptr, histogram);
}

// Returns the first bin from 1 to 126 holding more than 4000 samples, or 1 when none does; bins 0
// and 127 are never looked at.
int32_t HistogramFoot(const PlaneHistogram& histogram) {
    for (int32_t bin = 1; bin <= 126; ++bin) {
        if (histogram[static_cast<std::size_t>(bin)] > 4000)
            return bin;
    }
    return 1;
}

// ---- Chromatism

namespace {

// One plane moved by (dx, dy) from `old` into `out`, rows from `first` on.
void ShiftPlane(const uint16_t* old, uint16_t* out, const FrameGeometry& g, int32_t first,
                int32_t dx, int32_t dy) {
    const int32_t width = g.Width;
    const int32_t height = g.Height;
    // The columns whose partner lies inside the row; the rest keep their own values.
    const int32_t lo = std::clamp(-dx, 0, width);
    const int32_t hi = std::clamp(width - dx, lo, width);
    for (int32_t y = first; y < height; ++y) {
        const int32_t from = y + dy;
        // A row whose source y + dy falls before `first` or past the bottom takes row y itself,
        // still moved sideways.
        const int32_t sourceRow = from >= first && from < height ? from : y;
        const uint16_t* src = old + Index(sourceRow, width, 0);
        uint16_t* dst = out + Index(y, width, 0);
        std::memcpy(dst, src, static_cast<std::size_t>(lo) * 2);
        std::memcpy(dst + lo, src + lo + dx, static_cast<std::size_t>(hi - lo) * 2);
        std::memcpy(dst + hi, src + hi, static_cast<std::size_t>(width - hi) * 2);
    }
}

}  // namespace

void ShiftChromatism(FrameStore& frames, const ChromatismShifts& shifts) {
    // Rows before `first` (10 on a labelled image) are never written. A shifted plane is rebuilt
    // from its undo copy, so that copy must hold the unshifted plane. Green, and any plane with no
    // shift, is left as ColourPlanes holds it.
    const int32_t first = IsLabelled(frames.ImageFrame()) ? 10 : 0;
    const struct {
        std::size_t plane;
        int32_t dx, dy;
    } moves[] = {{kRedPlane, shifts.redHorizontal, shifts.redVertical},
                 {kBluePlane, shifts.blueHorizontal, shifts.blueVertical}};
    for (const auto& m : moves) {
        if (m.dx == 0 && m.dy == 0)
            continue;
        ShiftPlane(frames.ColourUndoPlanes()[m.plane], frames.ColourPlanes()[m.plane],
                   frames.Geometry, first, m.dx, m.dy);
    }
}

// ---- Low-pass

namespace {

// Each kernel's weights sum to its divisor, 16 and 80, so the result is a weighted mean within
// 0..65535.
constexpr int32_t kWeights3[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
constexpr int32_t kWeights5[5][5] = {
    {0, 1, 2, 1, 0}, {1, 4, 8, 4, 1}, {2, 8, 16, 8, 2}, {1, 4, 8, 4, 1}, {0, 1, 2, 1, 0}};

template <int R>
void LowPassPlane(const uint16_t* in, uint16_t* out, int32_t width, int32_t height,
                  const int32_t (&weights)[2 * R + 1][2 * R + 1], int32_t divisor) {
    // Frames too small for the kernel, such as 4 pixels wide for the 5x5, are copied unchanged.
    if (width <= 2 * R || height <= 2 * R) {
        std::memcpy(out, in,
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
        return;
    }
    // The edge rows and columns the kernel cannot cover keep their values.
    std::memcpy(out, in, static_cast<std::size_t>(R) * static_cast<std::size_t>(width) * 2);
    std::memcpy(out + Index(height - R, width, 0), in + Index(height - R, width, 0),
                static_cast<std::size_t>(R) * static_cast<std::size_t>(width) * 2);
    for (int32_t y = R; y < height - R; ++y) {
        const std::size_t row = Index(y, width, 0);
        for (int32_t x = 0; x < R; ++x) {
            out[row + static_cast<std::size_t>(x)] = in[row + static_cast<std::size_t>(x)];
            out[row + static_cast<std::size_t>(width - 1 - x)] =
                in[row + static_cast<std::size_t>(width - 1 - x)];
        }
        for (int32_t x = R; x < width - R; ++x) {
            int32_t sum = 0;
            for (int32_t ky = 0; ky <= 2 * R; ++ky) {
                const uint16_t* src = in + Index(y + ky - R, width, x - R);
                for (int32_t kx = 0; kx <= 2 * R; ++kx)
                    sum += weights[ky][kx] * src[kx];
            }
            out[row + static_cast<std::size_t>(x)] = Clamp16(sum / divisor);
        }
    }
}

}  // namespace

void LowPassColour(FrameStore& frames, LowPassKernel kernel) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    for (std::size_t plane = 0; plane < 3; ++plane) {
        const uint16_t* in = frames.ColourPlanes()[plane];
        uint16_t* out = frames.ColourWorkPlanes()[plane];
        if (kernel == LowPassKernel::Small3x3)
            LowPassPlane<1>(in, out, width, height, kWeights3, 16);
        else
            LowPassPlane<2>(in, out, width, height, kWeights5, 80);
        frames.ExchangeColourPlaneWithWork(plane);
    }
}

// ---- Overload smoothing

void SmoothColourOverload(FrameStore& frames) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    uint16_t* lum = frames.ImageFrame();
    const std::array<uint16_t*, 3> planes = frames.ColourPlanes();
    const auto saturatedAt = [&](std::size_t i) {
        return planes[0][i] == kFullScale || planes[1][i] == kFullScale ||
               planes[2][i] == kFullScale;
    };

    // First pass: an overloaded sample takes the colour of its unsaturated neighbours, and the
    // luminance of a run of them is pushed towards full scale.
    for (int32_t y = 1; y < height; ++y) {
        // `run` restarts on each row and at every bright sample whose planes are all at most 60000
        // and whose luminance is below full.
        int32_t run = 0;
        // Columns 5 to width - 6 keep the reads at i - 5 and i + 5 inside the row; row 0 is
        // skipped.
        for (int32_t x = 5; x <= width - 6; ++x) {
            const std::size_t i = Index(y, width, x);
            int32_t l = lum[i];
            // Luminance at or below 35000 never counts as overloaded and leaves `run` as it is.
            if (l <= 35000)
                continue;
            if (planes[0][i] <= 60000 && planes[1][i] <= 60000 && planes[2][i] <= 60000 &&
                l != kFullScale) {
                run = 0;
                continue;
            }
            // The right-hand neighbours are averaged only over unsaturated samples, while the left
            // mean takes all five, including ones this pass has already rewritten.
            int32_t valid = 0;
            std::array<int32_t, 3> right{};
            for (std::size_t d = 1; d <= 5; ++d) {
                if (saturatedAt(i + d))
                    continue;
                ++valid;
                for (std::size_t c = 0; c < 3; ++c)
                    right[c] += planes[c][i + d];
            }
            std::array<uint16_t, 3> fresh{};
            for (std::size_t c = 0; c < 3; ++c) {
                int32_t left = 0;
                for (std::size_t d = 1; d <= 5; ++d)
                    left += planes[c][i - d];
                left /= 5;
                // With no unsaturated sample on the right, the left mean alone is used.
                fresh[c] = static_cast<uint16_t>(valid > 0 ? (left + right[c] / valid) / 2 : left);
            }
            // `run` climbs by 1 per overloaded sample, up to 5, and falls by the count of
            // unsaturated right neighbours. Five of them take it from 0 to -4, and then the last
            // two branches change nothing.
            if (run < 5)
                ++run;
            run -= valid;
            // Next to a step across full scale, the luminance moves toward its neighbour: l 60000
            // beside 65535 rises by 16605 / 6 to 62767. Otherwise a positive run lifts it by 200
            // per step, and it snaps to 65535 once within 200 * run of it.
            const int32_t next = lum[i + 1];
            if (next >= 65001 && l <= 64999)
                l += (((next - l) * 3) & 0xFFFF) / 6;
            else if (l >= 65001 && next <= 64999)
                l -= (((l - next) * 3) & 0xFFFF) / 6;
            else if (l >= kFullScale - 200 * run)
                l = kFullScale;
            else if (run > 0)
                l += 200 * run;
            lum[i] = Clamp16(l);
            for (std::size_t c = 0; c < 3; ++c)
                planes[c][i] = fresh[c];
        }
    }

    // Second pass: around every saturated luminance sample the colour fades to white.
    const auto halfway = [](uint16_t v) { return static_cast<uint16_t>(v + (kFullScale - v) / 2); };
    // Each full-scale luminance sample sets all three planes to 65535 there, halfway to it one
    // step on each side, and copies that to two steps away; halfway moves 40000 to 52767.
    for (int32_t y = 1; y < height; ++y) {
        for (int32_t x = 5; x <= width - 6; ++x) {
            const std::size_t i = Index(y, width, x);
            if (lum[i] != kFullScale)
                continue;
            for (uint16_t* p : planes) {
                p[i - 1] = halfway(p[i - 1]);
                p[i - 2] = p[i - 1];
                p[i + 1] = halfway(p[i + 1]);
                p[i + 2] = p[i + 1];
                p[i] = kFullScale;
            }
        }
    }

    // The three low-pass passes run over the whole frame, not only the samples edited above.
    LowPassColour(frames, LowPassKernel::Large5x5);
    LowPassColour(frames, LowPassKernel::Small3x3);
    LowPassColour(frames, LowPassKernel::Small3x3);
}

// ---- Histogram balance

HistogramRaise ChooseHistogramRaise(int32_t redFoot, int32_t greenFoot, int32_t blueFoot) {
    // Each plane's offset is its foot's distance below the highest foot, times 307.2: feet red 10,
    // green 20, blue 15 give 3072, 0 and 1536, so red is chosen. Only a strict largest wins, and
    // any tie falls to blue, so equal feet give blue with 0. The largest gap, 125 bins, gives
    // 38400, inside uint16.
    const int32_t top = std::max({redFoot, greenFoot, blueFoot});
    const auto offset = [top](int32_t foot) {
        return static_cast<uint16_t>(static_cast<int32_t>((top - foot) * 307.2));
    };
    const uint16_t r = offset(redFoot);
    const uint16_t g = offset(greenFoot);
    const uint16_t b = offset(blueFoot);
    if (r > g && r > b)
        return {kRedPlane, r};
    if (g > r && g > b)
        return {kGreenPlane, g};
    return {kBluePlane, b};
}

// Counting also copies each plane to its undo plane. Only the chosen plane is raised, and samples
// at or above 65535 minus the offset stay put: with offset 3072, 1000 becomes 4072 while 63000 is
// unchanged.
HistogramRaise BalanceColourHistogram(FrameStore& frames) {
    std::array<int32_t, 3> feet{};
    PlaneHistogram histogram;
    for (std::size_t plane = 0; plane < 3; ++plane) {
        CountAndKeep(frames, frames.ColourPlanes()[plane], frames.ColourUndoPlanes()[plane],
                     histogram);
        feet[plane] = HistogramFoot(histogram);
    }
    const HistogramRaise raise =
        ChooseHistogramRaise(feet[kRedPlane], feet[kGreenPlane], feet[kBluePlane]);
    const uint16_t ceiling = static_cast<uint16_t>(kFullScale - raise.offset);
    uint16_t* p = frames.ColourPlanes()[raise.plane];
    const auto count = static_cast<std::size_t>(frames.Geometry.PixelCount);
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] < ceiling)
            p[i] = static_cast<uint16_t>(p[i] + raise.offset);
    }
    return raise;
}

}  // namespace qdm
