#include "guiding/registration.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "guiding/centroid.h"

namespace qdm {
namespace {

constexpr int32_t kFull = 65535;

// The profile window: 100 x 100 samples from column 200, and from row 100 plus the window row.
constexpr int32_t kWindowTop = 100;
constexpr int32_t kWindowLeft = 200;
constexpr int32_t kSide = ProfileWorkspace::kSide;
// The profiles are compared over 80 samples at 21 shifts, -10 .. +10.
constexpr int32_t kCompared = 80;
constexpr int32_t kShifts = 21;
constexpr int32_t kMaxShift = 10;
// Below this the column profiles agree at every shift near zero: nothing in the window stands out.
constexpr int64_t kFlatProfiles = 5000;

std::size_t PixelCount(const FrameStore& frames) {
    return static_cast<std::size_t>(frames.Geometry.Width) * frames.Geometry.Height;
}

void CopySamples(const FrameStore& frames, const uint16_t* from, uint16_t* to) {
    std::memcpy(to, from, PixelCount(frames) * sizeof(uint16_t));
}

// The averaging scale as a divisor; anything below 1 adds frames unscaled.
uint32_t Divisor(int32_t scale) {
    return static_cast<uint32_t>(std::max(1, scale));
}

// The first frame of a series starts the sum, divided by the averaging scale like every frame
// after it.
void StartSum(const FrameStore& frames, int32_t scale) {
    const uint16_t* image = frames.ImageFrame();
    uint16_t* sum = frames.WorkFrame();
    const std::size_t n = PixelCount(frames);
    const uint32_t divisor = Divisor(scale);
    for (std::size_t i = 0; i < n; ++i)
        sum[i] = static_cast<uint16_t>(image[i] / divisor);
}

uint16_t SaturatingAdd(uint32_t a, uint32_t b) {
    return static_cast<uint16_t>(std::min<uint32_t>(a + b, kFull));
}

// The columns [first, end) of a row whose source column (column + shift) lies strictly inside
// the frame. Source row and column 0 never count, as in the camera's own stacking.
struct Span {
    int32_t first;
    int32_t end;
};
Span SourceInside(int32_t size, int32_t shift) {
    return {std::max(0, 1 - shift), std::min(size, size - shift)};
}

// Three centroid passes, each from the last one's result, so that a star found near the edge of
// the first box ends up in the middle of the last. Nothing when a box leaves the frame.
std::optional<IntPair> SettleOnStar(Host& host, const FrameStore& frames, IntPair start,
                                    int32_t radius) {
    const SampleGrid grid{frames.ImageFrame(), frames.Geometry.Width, frames.Geometry.Height};
    IntPair at = start;
    for (int pass = 0; pass < 3; ++pass) {
        const auto found = FindCentre(host, grid, at, radius, CentreRounding::Nearest);
        if (!found)
            return std::nullopt;
        at = found->whole;
    }
    return at;
}

// The commonest level of the frame, in bins of 256 (the lowest bin wins ties).
int32_t BackgroundBin(const FrameStore& frames, ProfileWorkspace& profiles) {
    profiles.histogram.fill(0);
    const uint16_t* image = frames.ImageFrame();
    const std::size_t n = PixelCount(frames);
    for (std::size_t i = 0; i < n; ++i)
        ++profiles.histogram[image[i] >> 8];
    return static_cast<int32_t>(
        std::max_element(profiles.histogram.begin(), profiles.histogram.end()) -
        profiles.histogram.begin());
}

// The mean of the frame's first 10,000 samples.
int32_t FrameLevel(const FrameStore& frames) {
    const uint16_t* image = frames.ImageFrame();
    int64_t sum = 0;
    for (std::size_t i = 0; i < 10'000; ++i)
        sum += image[i];
    return static_cast<int32_t>(static_cast<double>(sum) * 0.0001);
}

const uint16_t* WindowRow(const FrameStore& frames, int32_t windowRow, int32_t row) {
    return frames.ImageFrame() +
           static_cast<std::size_t>(windowRow + kWindowTop + row) * frames.Geometry.Width +
           kWindowLeft;
}

uint16_t WindowPeak(const FrameStore& frames, int32_t windowRow) {
    uint16_t peak = 0;
    for (int32_t r = 0; r < kSide; ++r) {
        const uint16_t* row = WindowRow(frames, windowRow, r);
        peak = std::max(peak, *std::max_element(row, row + kSide));
    }
    return peak;
}

// Row and column sums of what rises above the threshold inside the window, weighted by 16.
void BuildProfiles(const FrameStore& frames, int32_t windowRow, int32_t threshold,
                   std::array<int32_t, kSide>& rows, std::array<int32_t, kSide>& columns) {
    rows.fill(0);
    columns.fill(0);
    for (int32_t r = 0; r < kSide; ++r) {
        const uint16_t* row = WindowRow(frames, windowRow, r);
        for (int32_t c = 0; c < kSide; ++c) {
            const int32_t contribution = (row[c] - threshold) * 16;
            if (contribution > 15) {
                rows[r] += contribution;
                columns[c] += contribution;
            }
        }
    }
}

// The sums of absolute differences between the reference's middle 80 samples and the new
// profile at shifts -10 .. +10 (index 0 .. 20).
std::array<int64_t, kShifts> Differences(const std::array<int32_t, kSide>& reference,
                                         const std::array<int32_t, kSide>& now) {
    std::array<int64_t, kShifts> sums{};
    for (int32_t j = 0; j < kShifts; ++j) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kCompared; ++i)
            sum += std::abs(static_cast<int64_t>(reference[kMaxShift + i]) - now[j + i]);
        sums[j] = sum;
    }
    return sums;
}

int32_t BestShift(const std::array<int64_t, kShifts>& sums) {
    return static_cast<int32_t>(std::min_element(sums.begin(), sums.end()) - sums.begin()) -
           kMaxShift;
}

}  // namespace

MergeResult RegisterByCentroid(Host& host, FrameStore& frames, int32_t scale, int32_t radius,
                               IntPair searchStart, IntPair& reference, IntPair& last,
                               int32_t& referencePeak) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    uint16_t* image = frames.ImageFrame();
    uint16_t* sum = frames.WorkFrame();
    const auto sampleAt = [&](IntPair p) {
        return image[static_cast<std::size_t>(p.y) * width + p.x];
    };

    if (reference.x == 0) {
        StartSum(frames, scale);
        const auto star = SettleOnStar(host, frames, searchStart, radius);
        if (!star)
            return MergeResult::NoStarFound;
        reference = last = *star;
        referencePeak = sampleAt(*star);
        CopySamples(frames, sum, image);
        return MergeResult::Merged;
    }

    const auto star = SettleOnStar(host, frames, reference, radius);
    // A star far brighter or fainter than the first frame's is something else: a passing
    // satellite, a hot pixel, or cloud.
    const int64_t peak = star ? sampleAt(*star) : 0;
    if (!star || peak > 3 * int64_t{referencePeak} || 10 * peak < 3 * int64_t{referencePeak}) {
        if (star)
            last = *star;
        CopySamples(frames, sum, image);
        return MergeResult::StarLost;
    }
    last = *star;

    // The sum moves onto the new frame: the new frame's pixel p takes the sum's sample at
    // p + (reference - star).
    const int32_t dx = reference.x - star->x;
    const int32_t dy = reference.y - star->y;
    const Span columns = SourceInside(width, dx);
    const uint32_t divisor = Divisor(scale);
    for (int32_t row = 0; row < height; ++row) {
        uint16_t* out = image + static_cast<std::size_t>(row) * width;
        for (int32_t col = 0; col < width; ++col)
            out[col] = static_cast<uint16_t>(out[col] / divisor);
        const int32_t from = row + dy;
        if (from <= 0 || from >= height)
            continue;
        const std::ptrdiff_t source = static_cast<std::ptrdiff_t>(from) * width + dx;
        for (int32_t col = columns.first; col < columns.end; ++col)
            out[col] = SaturatingAdd(out[col], sum[source + col]);
    }
    reference = *star;
    CopySamples(frames, image, sum);
    return MergeResult::Merged;
}

MergeResult RegisterByProfiles(FrameStore& frames, int32_t scale, IntPair& shift,
                               int32_t& windowRow, int32_t& level, ProfileWorkspace& profiles) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    uint16_t* image = frames.ImageFrame();
    uint16_t* sum = frames.WorkFrame();
    const int32_t background = BackgroundBin(frames, profiles);
    const int32_t threshold = background * 256 + 1024;

    if (level == 0) {
        StartSum(frames, scale);
        // A first frame whose leading samples are black (a sub-frame's border, say) must still
        // count as started, or every later frame would start the sum again.
        level = std::max(1, FrameLevel(frames));
        // The star must stand out of the sky, and out of the profile threshold too: a window
        // whose profiles stay flat has nothing to follow.
        int32_t found = -1;
        for (int32_t m : {0, 10, 20}) {
            const int32_t peak = WindowPeak(frames, m);
            if (peak >= background * 400 && peak > threshold) {
                found = m;
                break;
            }
        }
        if (found < 0)
            return MergeResult::NoStarFound;
        windowRow = found;
        BuildProfiles(frames, windowRow, threshold, profiles.referenceRows,
                      profiles.referenceColumns);
        shift = {0, 0};
        CopySamples(frames, sum, image);
        return MergeResult::Merged;
    }

    BuildProfiles(frames, windowRow, threshold, profiles.rows, profiles.columns);
    const auto rowSums = Differences(profiles.referenceRows, profiles.rows);
    const auto columnSums = Differences(profiles.referenceColumns, profiles.columns);
    // Reference and new columns agreeing at every shift near zero are both flat. A star that
    // has just left the window leaves only the new columns flat; they would differ from the
    // reference equally at every shift and yield a shift of -10, so that counts as lost too.
    int64_t remaining = 0;
    for (int32_t j = kMaxShift - 1; j <= kMaxShift + 1; ++j)
        for (int32_t i = 0; i < kCompared; ++i)
            remaining += profiles.columns[j + i];
    if (columnSums[kMaxShift - 1] + columnSums[kMaxShift] + columnSums[kMaxShift + 1] <
            kFlatProfiles ||
        remaining < kFlatProfiles) {
        CopySamples(frames, sum, image);
        return MergeResult::StarLost;
    }
    profiles.referenceRows = profiles.rows;
    profiles.referenceColumns = profiles.columns;

    // The sum stays where the first frame was: its pixel p takes the new frame's sample at
    // p + the whole shift so far.
    const int32_t dx = shift.x + BestShift(columnSums);
    const int32_t dy = shift.y + BestShift(rowSums);
    const Span columns = SourceInside(width, dx);
    const uint32_t divisor = Divisor(scale);
    for (int32_t row = 0; row < height; ++row) {
        const int32_t from = row + dy;
        if (from <= 0 || from >= height)
            continue;
        uint16_t* out = sum + static_cast<std::size_t>(row) * width;
        const std::ptrdiff_t source = static_cast<std::ptrdiff_t>(from) * width + dx;
        for (int32_t col = columns.first; col < columns.end; ++col)
            out[col] = SaturatingAdd(out[col], image[source + col] / divisor);
    }
    shift = {dx, dy};
    CopySamples(frames, sum, image);
    return MergeResult::Merged;
}

MergeResult MergeFrame(Host& host, FrameStore& frames, const MergeSettings& settings,
                       MergeState& state, ProfileWorkspace& profiles) {
    // Averaged, every frame enters the sum as its N-th part, so the finished sum is the mean.
    const int32_t scale = settings.averageExposures ? std::max(1, settings.seriesLength) : 1;
    if (settings.alternativeSlew) {
        IntPair shift{state.RefX, state.RefY};
        const MergeResult result =
            RegisterByProfiles(frames, scale, shift, state.WindowRow, state.FirstLevel, profiles);
        state.RefX = shift.x;
        state.RefY = shift.y;
        return result;
    }
    IntPair reference{state.RefX, state.RefY};
    IntPair last{state.LastX, state.LastY};
    const MergeResult result =
        RegisterByCentroid(host, frames, scale, settings.guideMaskRadius, settings.guideStarRef,
                           reference, last, state.RefPeak);
    state.RefX = reference.x;
    state.RefY = reference.y;
    state.LastX = last.x;
    state.LastY = last.y;
    return result;
}

}  // namespace qdm
