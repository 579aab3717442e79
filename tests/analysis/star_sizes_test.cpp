#include "analysis/star_sizes.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/sky.h"

namespace qdm {
namespace {

// A frame of the simulated sky: stars of a known width through the colour filter mosaic, with
// its sky, read noise, shot noise and hot pixels.
std::vector<uint16_t> Frame(double sigma, int32_t hotPixels, double brightest) {
    SkyOptions o;
    o.seed = 5;
    o.starSigma = sigma;
    o.hotPixels = hotPixels;
    o.brightestFlux = brightest;
    o.faintestFlux = brightest / 20;
    o.starCount = 60;
    std::vector<uint16_t> frame(640 * 480);
    SkyRenderer sky(o, 640, 480, true);
    sky.Render(0, 0, 640, 480, 1, 1, 10'000, 0, 0, 3, frame.data());
    return frame;
}

TEST(StarMeter, MedianFwhmFollowsTheStarsWidthWhateverTheMosaicAndHotPixels) {
    StarMeter meter;
    for (const double sigma : {1.0, 1.3, 2.0, 3.0}) {
        SCOPED_TRACE(sigma);
        const auto frame = Frame(sigma, 30, 40'000);
        const StarSizes s = meter.Measure(frame.data(), 640, 480);
        EXPECT_GT(s.count, 20);
        EXPECT_LE(s.count, 60);
        EXPECT_NEAR(s.medianFwhm, 2.3548 * sigma, 0.15 * 2.3548 * sigma);
    }
}

TEST(StarMeter, SaturatedStarsAndEmptySkiesAreNotMeasured) {
    StarMeter meter;
    // Every star saturated.
    const auto bright = Frame(1.3, 0, 5e8);
    const StarSizes s = meter.Measure(bright.data(), 640, 480);
    EXPECT_LT(s.count, 10);
    std::vector<uint16_t> flat(640 * 480, 1000);
    EXPECT_EQ(meter.Measure(flat.data(), 640, 480).count, 0);
    // Too small a frame to hold a star's box.
    EXPECT_EQ(meter.Measure(flat.data(), 10, 10).count, 0);
}

}  // namespace
}  // namespace qdm
