#include "analysis/star_sizes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qdm {
namespace {

// Every this many cells is sampled for the sky level and its noise.
constexpr std::size_t kSampleStride = 7;
// A star's peak stands this many noise deviations above the sky.
constexpr double kDetectionSigmas = 8.0;
// The box of cells each star is measured in: this many either side of its peak.
constexpr int32_t kBoxReach = 5;
// A cell holding a sample this close to full scale may be saturated: its size would be wrong.
constexpr uint32_t kSaturatedCell = 4u * 64000u;
// A peak cell holding more than this share of the light of its 3 x 3 cells is a hot pixel.
constexpr double kHotShare = 0.75;
// 2 sqrt(2 ln 2): a Gaussian's FWHM per standard deviation.
constexpr double kFwhmPerSigma = 2.3548200450309493;

}  // namespace

StarSizes StarMeter::Measure(const uint16_t* frame, int32_t width, int32_t height) {
    StarSizes result;
    const int32_t cw = width / 2;
    const int32_t ch = height / 2;
    if (cw < 2 * kBoxReach + 2 || ch < 2 * kBoxReach + 2)
        return result;
    const std::size_t cells = static_cast<std::size_t>(cw) * ch;
    cells_.resize(cells);
    for (int32_t y = 0; y < ch; ++y) {
        const uint16_t* top = frame + static_cast<std::size_t>(2 * y) * width;
        const uint16_t* bottom = top + width;
        uint32_t* out = cells_.data() + static_cast<std::size_t>(y) * cw;
        for (int32_t x = 0; x < cw; ++x)
            out[x] = static_cast<uint32_t>(top[2 * x]) + top[2 * x + 1] + bottom[2 * x] +
                     bottom[2 * x + 1];
    }

    // The sky: the median of a sample of cells; its noise from their median deviation.
    sample_.clear();
    for (std::size_t i = 0; i < cells; i += kSampleStride)
        sample_.push_back(cells_[i]);
    const auto middle = sample_.begin() + static_cast<std::ptrdiff_t>(sample_.size() / 2);
    std::nth_element(sample_.begin(), middle, sample_.end());
    const uint32_t sky = *middle;
    for (uint32_t& v : sample_)
        v = v > sky ? v - sky : sky - v;
    std::nth_element(sample_.begin(), middle, sample_.end());
    const double sigma = std::max(1.0, 1.4826 * *middle);
    const auto threshold = static_cast<uint32_t>(sky + kDetectionSigmas * sigma);
    result.sky = sky / 4.0;

    // Peaks: cells above the threshold that no neighbour outshines (of equal neighbours the first
    // in reading order wins, so a flat top counts once).
    peaks_.clear();
    for (int32_t y = kBoxReach; y < ch - kBoxReach; ++y) {
        const uint32_t* row = cells_.data() + static_cast<std::size_t>(y) * cw;
        for (int32_t x = kBoxReach; x < cw - kBoxReach; ++x) {
            const uint32_t v = row[x];
            if (v <= threshold)
                continue;
            const uint32_t* up = row - cw;
            const uint32_t* down = row + cw;
            if (up[x - 1] >= v || up[x] >= v || up[x + 1] >= v || row[x - 1] >= v ||
                row[x + 1] > v || down[x - 1] > v || down[x] > v || down[x + 1] > v)
                continue;
            peaks_.push_back({v, x, y});
        }
    }
    if (peaks_.size() > kMostStars) {
        std::nth_element(peaks_.begin(), peaks_.begin() + kMostStars, peaks_.end(),
                         [](const Peak& a, const Peak& b) { return a.value > b.value; });
        peaks_.resize(kMostStars);
    }

    // Each star's size from the second moments of its light above the sky.
    const auto floor = static_cast<uint32_t>(sky + 2.0 * sigma);
    fwhm_.clear();
    for (const Peak& p : peaks_) {
        double m0 = 0;
        double mx = 0;
        double my = 0;
        double mxx = 0;
        double myy = 0;
        bool saturated = false;
        for (int32_t dy = -kBoxReach; dy <= kBoxReach; ++dy) {
            const uint32_t* row = cells_.data() + static_cast<std::size_t>(p.y + dy) * cw;
            for (int32_t dx = -kBoxReach; dx <= kBoxReach; ++dx) {
                const uint32_t v = row[p.x + dx];
                saturated |= v >= kSaturatedCell;
                // The sky's noise far out in the box would widen every star.
                if (v <= floor)
                    continue;
                const double w = v - sky;
                m0 += w;
                mx += w * dx;
                my += w * dy;
                mxx += w * dx * dx;
                myy += w * dy * dy;
            }
        }
        if (saturated || m0 <= 0)
            continue;
        // A hot pixel keeps nearly all its light in its own cell; a star spreads over the cells
        // around.
        double near = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const uint32_t v = cells_[static_cast<std::size_t>(p.y + dy) * cw + p.x + dx];
                near += v > sky ? v - sky : 0;
            }
        if (p.value - sky > kHotShare * near)
            continue;
        const double cx = mx / m0;
        const double cy = my / m0;
        // A cell's own width adds 1/12 to the variance of what it sums.
        const double variance = 0.5 * ((mxx / m0 - cx * cx) + (myy / m0 - cy * cy)) - 1.0 / 12.0;
        if (variance <= 0)
            continue;
        const double fwhm = 2.0 * kFwhmPerSigma * std::sqrt(variance);
        // A hot pixel is narrower than any star the optics can make.
        if (fwhm < 1.2)
            continue;
        fwhm_.push_back(fwhm);
    }
    result.count = static_cast<int32_t>(fwhm_.size());
    if (!fwhm_.empty()) {
        const auto mid = fwhm_.begin() + static_cast<std::ptrdiff_t>(fwhm_.size() / 2);
        std::nth_element(fwhm_.begin(), mid, fwhm_.end());
        result.medianFwhm = *mid;
    }
    return result;
}

}  // namespace qdm
