/*
 * Checks SkyRenderer output against numbers that can be worked out by hand: total star flux
 * against exposure and binning, clipping at the 16-bit top, profile symmetry and shift, the colour
 * site pattern, seed repeatability and the spread of noise. Most tests start from Quiet() so that
 * the frame holds starlight alone, and exact sums and equalities hold.
 */
#include "sim/sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace qdm {
namespace {

// Turns off noise, hot pixels, bias and sky background, so every sample is starlight alone and the
// same call renders the same frame.
SkyOptions Quiet() {
    SkyOptions o;
    o.noise = false;
    o.hotPixels = 0;
    o.bias = 0;
    o.backgroundPerSecond = 0;
    return o;
}

// The 0.0 start makes std::accumulate add in double; an int start could wrap, since 200 by 200
// samples of 65535 come to about 2.6 billion.
double Sum(const std::vector<uint16_t>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}

TEST(SkyRenderer, FluxScalesWithExposureAndBinningKeepsIt) {
    SkyRenderer sky(Quiet(), 200, 200, false);
    sky.SetStars({{100.5, 100.5, 20'000, 1, 1}});
    std::vector<uint16_t> one(200 * 200);
    std::vector<uint16_t> two(200 * 200);
    std::vector<uint16_t> binned(100 * 100);
    // The same star is rendered at double the exposure argument and at 2 by 2 binning; binning
    // adds four pixels into one, so the 100 by 100 frame should hold the same total.
    sky.Render(0, 0, 200, 200, 1, 1, 1000, 0, 0, 1, one.data());
    sky.Render(0, 0, 200, 200, 1, 1, 2000, 0, 0, 1, two.data());
    sky.Render(0, 0, 200, 200, 2, 2, 1000, 0, 0, 1, binned.data());
    // All 20'000 of the star's flux should land in the window, within 0.2 % plus 50 counts of
    // slack.
    EXPECT_NEAR(Sum(one), 20'000, 20'000 * 0.002 + 50);
    EXPECT_NEAR(Sum(two), 2 * Sum(one), 50);
    EXPECT_NEAR(Sum(binned), Sum(one), 50);
}

TEST(SkyRenderer, ClampsAtFullScale) {
    SkyOptions o = Quiet();
    o.backgroundPerSecond = 10;
    SkyRenderer sky(o, 64, 64, true);
    // At this flux and exposure the central samples would go far past 65535; the test needs more
    // than four of them clipped to exactly 65535 rather than wrapped round.
    sky.SetStars({{32, 32, 5e7, 1, 1}});
    std::vector<uint16_t> out(64 * 64);
    sky.Render(0, 0, 64, 64, 1, 1, 60'000, 0, 0, 1, out.data());
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 65535);
    EXPECT_GT(std::count(out.begin(), out.end(), 65535), 4);
}

TEST(SkyRenderer, ProfilesAreSymmetricAndFollowTheShift) {
    SkyRenderer sky(Quiet(), 41, 41, false);
    // The star sits at 20.5, the centre of pixel 20 of a 41-wide frame, so pixels d steps left,
    // right, up and down receive equal light.
    sky.SetStars({{20.5, 20.5, 100'000, 1, 1}});
    std::vector<uint16_t> out(41 * 41);
    sky.Render(0, 0, 41, 41, 1, 1, 1000, 0, 0, 1, out.data());
    auto at = [&](int x, int y) { return out[y * 41 + x]; };
    for (int d = 1; d <= 4; ++d) {
        EXPECT_EQ(at(20 - d, 20), at(20 + d, 20));
        EXPECT_EQ(at(20, 20 - d), at(20, 20 + d));
        EXPECT_EQ(at(20 + d, 20), at(20, 20 + d));
        // Each step outward along the row must be strictly dimmer, so the profile falls away from
        // pixel 20.
        EXPECT_LT(at(20 + d, 20), at(20 + d - 1, 20));
    }
    // A shift of three pixels moves the peak three pixels.
    sky.Render(0, 0, 41, 41, 1, 1, 1000, 3, -2, 1, out.data());
    // Shifts of 3 and -2 move the centre to column 23 and row 18, index 18 * 41 + 23 = 761.
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 18 * 41 + 23);
}

TEST(SkyRenderer, ColourSitesFollowTheMatrix) {
    SkyOptions o = Quiet();
    // With no stars and background alone, green sites read exactly 1000 and red and blue ones that
    // value times their sky factors.
    o.backgroundPerSecond = 1000;
    SkyRenderer sky(o, 8, 8, true);
    sky.SetStars({});
    std::vector<uint16_t> out(64);
    sky.Render(0, 0, 8, 8, 1, 1, 1000, 0, 0, 1, out.data());
    // Red at even row and column, blue at odd ones, green between.
    EXPECT_EQ(out[0], static_cast<uint16_t>(1000 * SkyRenderer::kSkyRed));
    EXPECT_EQ(out[1], 1000);
    EXPECT_EQ(out[8], 1000);
    EXPECT_EQ(out[9], static_cast<uint16_t>(1000 * SkyRenderer::kSkyBlue));
    // An odd window origin shifts the pattern with it.
    sky.Render(1, 0, 6, 6, 1, 1, 1000, 0, 0, 1, out.data());
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], static_cast<uint16_t>(1000 * SkyRenderer::kSkyRed));
}

TEST(SkyRenderer, SameSeedSameSky) {
    SkyOptions o;
    o.seed = 42;
    std::vector<uint16_t> a(300 * 200);
    std::vector<uint16_t> b(300 * 200);
    std::vector<uint16_t> c(300 * 200);
    // Two renderers built from seed 42 must give identical frames and seed 43 a different one; the
    // options keep their other defaults here.
    SkyRenderer(o, 300, 200, true).Render(0, 0, 300, 200, 1, 1, 2000, 0, 0, 9, a.data());
    SkyRenderer(o, 300, 200, true).Render(0, 0, 300, 200, 1, 1, 2000, 0, 0, 9, b.data());
    o.seed = 43;
    SkyRenderer(o, 300, 200, true).Render(0, 0, 300, 200, 1, 1, 2000, 0, 0, 9, c.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(SkyRenderer, NoiseHasTheExpectedSpread) {
    SkyOptions o = Quiet();
    o.noise = true;
    o.bias = 500;
    o.readNoise = 6;
    o.backgroundPerSecond = 64;
    // 256 by 256 samples give enough values for the mean and variance to land within the stated
    // tolerances.
    SkyRenderer sky(o, 256, 256, false);
    sky.SetStars({});
    std::vector<uint16_t> out(256 * 256);
    sky.Render(0, 0, 256, 256, 1, 1, 1000, 0, 0, 3, out.data());
    const double n = 256.0 * 256.0;
    const double mean = Sum(out) / n;
    double var = 0;
    for (uint16_t v : out)
        var += (v - mean) * (v - mean);
    var /= n;
    // Shot noise 64 plus read noise 36; truncation to whole numbers takes half an ADU.
    EXPECT_NEAR(mean, 563.5, 1.0);
    // The variance is taken over all n samples (population form) around the measured mean.
    EXPECT_NEAR(var, 100, 8);
}

}  // namespace
}  // namespace qdm
