#include "guiding/centroid.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/host.h"
#include "core/mouse_modes.h"
#include "core/settings.h"

namespace qdm {
namespace {

// The side of the focus frame that main-camera guiding measures on.
constexpr int32_t kGuideDisplaySide = 128;

// The whole pixels and tenths of one axis, from the weighted position inside the box.
void Resolve(double inBox, int32_t corner, CentreRounding rounding, int32_t& whole,
             int32_t& tenths) {
    if (rounding == CentreRounding::Nearest) {
        whole = static_cast<int32_t>(inBox + 0.5) + corner;
        tenths = 0;
        return;
    }
    const auto pixels = static_cast<int32_t>(inBox);
    whole = pixels + corner;
    tenths = static_cast<int32_t>(10.0 * inBox) - 10 * pixels;
}

// A guider sample is 8 bits widened to 16: the rounding of a step of 256.
constexpr double kGuiderRoundingNoise = 256.0 / 3.4641016151377544;  // step / sqrt(12)

}  // namespace

double StarSignalToNoise(SampleGrid frame, IntPair centre, int32_t radius, double leastNoise) {
    const int32_t left = centre.x - radius;
    const int32_t top = centre.y - radius;
    const int32_t n = 2 * radius + 1;
    if (radius < 1 || left < 0 || top < 0 || left + n > frame.width || top + n > frame.height)
        return 0.0;
    const auto at = [&](int32_t col, int32_t row) -> double {
        return frame.samples[static_cast<std::size_t>(top + row) * frame.width + left + col];
    };

    // The sky: the mean and deviation of the box, again without the samples beyond three
    // deviations, until the star's are out.
    double level = 0;
    double spread = 0;
    double low = 0;
    double high = 65536.0;
    for (int pass = 0; pass < 4; ++pass) {
        double sum = 0;
        double squares = 0;
        int32_t count = 0;
        for (int32_t row = 0; row < n; ++row)
            for (int32_t col = 0; col < n; ++col) {
                const double v = at(col, row);
                if (v < low || v > high)
                    continue;
                sum += v;
                squares += v * v;
                ++count;
            }
        if (count == 0)
            break;
        level = sum / count;
        spread = std::sqrt(std::max(0.0, squares / count - level * level));
        low = level - 3 * spread;
        high = level + 3 * spread;
    }
    const double noise = std::max(spread, leastNoise);

    // The brightest patch, its brightest sample left out.
    double best = 0;
    for (int32_t row = 1; row + 1 < n; ++row)
        for (int32_t col = 1; col + 1 < n; ++col) {
            double sum = 0;
            double brightest = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const double v = at(col + dx, row + dy);
                    sum += v;
                    brightest = std::max(brightest, v);
                }
            best = std::max(best, (sum - brightest) / 8.0);
        }
    return noise > 0 ? (best - level) / noise : 0.0;
}

bool GuideStarInBox(const FrameStore& frames, IntPair centre, int32_t radius) {
    return StarSignalToNoise({frames.GuideFrame(), kGuideWidth, kGuideHeight}, centre, radius,
                             kGuiderRoundingNoise) >= kLeastStarSignalToNoise;
}

std::optional<StarPosition> FindCentre(Host& host, SampleGrid frame, IntPair centre, int32_t radius,
                                       CentreRounding rounding) {
    const int32_t left = centre.x - radius;
    const int32_t top = centre.y - radius;
    if (left < 0 || top < 0 || centre.x + radius + 1 > frame.width ||
        centre.y + radius + 1 > frame.height) {
        host.ShowMessageBox("QDM_R4_USB  - Find Centre", "Find centre failed - outside image area");
        return std::nullopt;
    }
    const int32_t n = 2 * radius + 1;
    const auto at = [&](int32_t col, int32_t row) {
        return frame.samples[static_cast<std::size_t>(top + row) * frame.width + left + col];
    };

    // The sky is the commonest level in the box; a box holds far fewer samples than a counter
    // can count.
    std::array<uint32_t, 4096> histogram{};
    uint32_t peak = 0;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            const uint16_t v = at(col, row);
            ++histogram[v >> 4];
            peak = std::max<uint32_t>(peak, v);
        }
    std::size_t mode = 0;
    for (std::size_t b = 1; b < histogram.size(); ++b)
        if (histogram[b] > histogram[mode])
            mode = b;
    // 4% above the bin's lower edge, in integers so that no bin lands a count low.
    const auto background = static_cast<int64_t>(mode * 1664 / 100);
    // A faint star is measured on samples four times brighter so that its weights stand out of
    // the integer mean.
    const bool faint = peak < 17000;
    const auto lifted = [&](int32_t col, int32_t row) -> int64_t {
        const int64_t v = at(col, row);
        int64_t s = v > background ? v - background : 0;
        if (faint)
            s = s >= 16384 ? 65535 : s * 4;
        return s;
    };

    int64_t total = 0;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col)
            total += lifted(col, row);
    const int64_t mean = total / (static_cast<int64_t>(n) * n);

    // Every sum starts at 1, so a box with nothing above the mean still divides.
    int64_t weight = 1;
    int64_t xSum = 1;
    int64_t ySum = 1;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            const int64_t w = lifted(col, row) - mean;
            if (w <= 0)
                continue;
            weight += w;
            xSum += w * col;
            ySum += w * row;
        }
    const double x = static_cast<double>(xSum) / static_cast<double>(weight);
    const double y = static_cast<double>(ySum) / static_cast<double>(weight);
    StarPosition found;
    Resolve(x, left, rounding, found.whole.x, found.tenths.x);
    Resolve(y, top, rounding, found.whole.y, found.tenths.y);
    return found;
}

std::optional<IntPair> FindCentreOnCurrentFrame(Host& host, const FrameStore& frames,
                                                const MouseModes& modes,
                                                const ProgramSettings& settings,
                                                StarPositions& stars, IntPair centre,
                                                int32_t radius, bool guideFrameMode) {
    // The main window's pick measures the picture it shows; the guider dialog's pick measures
    // the guider frame through FindCentreOnGuiderFrame.
    SampleGrid grid{frames.ImageFrame(), frames.Geometry.Width, frames.Geometry.Height};
    if (frames.GuideDisplay || guideFrameMode)
        grid.width = grid.height = kGuideDisplaySide;
    const bool followDrift = frames.GuideDisplay && !settings.IgnoreDrift;
    const bool keep = followDrift || modes.PickGuideStar;
    const auto found = FindCentre(host, grid, centre, radius,
                                  keep ? CentreRounding::Tenths : CentreRounding::Nearest);
    if (!found)
        return std::nullopt;
    if (followDrift)
        stars.MainCameraStar = *found;
    else if (modes.PickGuideStar)
        stars.GuideStarRef = *found;
    return found->whole;
}

std::optional<StarPosition> FindCentreOnGuiderFrame(Host& host, const FrameStore& frames,
                                                    StarPositions& stars, IntPair centre,
                                                    int32_t radius) {
    const auto found = FindCentre(host, {frames.GuideFrame(), kGuideWidth, kGuideHeight}, centre,
                                  radius, CentreRounding::Tenths);
    if (found)
        stars.GuideStarPos = *found;
    return found;
}

}  // namespace qdm
