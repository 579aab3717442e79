/*
 * Tests MergeFrame, which finds a guide star in each new image frame, adds the frame into a
 * running sum held in the work frame and copies that sum back into the image frame. Two
 * registration methods are covered. The centroid method searches around settings.guideStarRef, and
 * its sum follows the star as it drifts. The profile method is chosen by alternativeSlew; it keeps
 * the sum on the first frame and records the drift in RefX and RefY. MergeState persists between
 * Merge calls, so each test starts a new series with ResetMergeState or a fresh fixture.
 */
#include "guiding/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/quiet_host.h"
#include "sim/sky.h"

namespace qdm {
namespace {

// Image and Sum index rows with this width, so it has to match the layout SetGeometry gives the
// binned store.
constexpr int32_t kW = 696;
constexpr int32_t kH = 520;
// With noise, hot pixels and background off, every pixel away from the star is exactly kBias, so a
// sum of n frames sits at n * kBias there.
constexpr uint16_t kBias = 1000;

// A binned frame store and a noiseless sky with one star, rendered with whole-pixel drifts.
class MergeFixture : public ::testing::Test {
  protected:
    MergeFixture() : sky(Options(), kW, kH, false) {
        // The mode is set before SetGeometry so that the geometry is laid out for the binned
        // store.
        frames.BinnedMode = 1;
        SetGeometry(frames);
    }
    static SkyOptions Options() {
        SkyOptions o;
        o.noise = false;
        o.hotPixels = 0;
        o.bias = kBias;
        o.backgroundPerSecond = 0;
        return o;
    }
    // A star centred on pixel `at`, moved by `shift`.
    void Render(IntPair at, IntPair shift, double flux = 100'000) {
        // The half-pixel offset puts the star at the centre of pixel `at`, so its light is
        // symmetric about that pixel.
        sky.SetStars({{at.x + 0.5, at.y + 0.5, flux, 1, 1}});
        sky.Render(0, 0, kW, kH, 1, 1, 1000, shift.x, shift.y, 1, frames.ImageFrame());
    }
    uint16_t& Image(int32_t x, int32_t y) { return frames.ImageFrame()[y * kW + x]; }
    uint16_t Sum(int32_t x, int32_t y) const { return frames.WorkFrame()[y * kW + x]; }
    bool ImageShowsSum() const {
        // Compares bytes, two per 16-bit sample.
        return std::memcmp(frames.ImageFrame(), frames.WorkFrame(), kW * kH * 2) == 0;
    }
    // The sky-subtracted centre of light in a 9 x 9 box of the image.
    std::pair<double, double> Centroid(IntPair around, uint16_t skyLevel) {
        double w = 0, x = 0, y = 0;
        for (int32_t r = around.y - 4; r <= around.y + 4; ++r)
            for (int32_t c = around.x - 4; c <= around.x + 4; ++c) {
                // The subtraction is done in int, so pixels under the sky level go negative and
                // are clamped to zero rather than pulling the centre of light.
                const double v = std::max(0, Image(c, r) - skyLevel);
                w += v;
                x += v * c;
                y += v * r;
            }
        return {x / w, y / w};
    }
    // state and profiles carry over from call to call, so consecutive Merge calls continue one
    // series.
    MergeResult Merge() { return MergeFrame(host, frames, settings, state, profiles); }

    FrameStore frames;
    SkyRenderer sky;
    QuietHost host;
    MergeSettings settings;
    MergeState state;
    ProfileWorkspace profiles;
};

using CentroidMerge = MergeFixture;

TEST_F(CentroidMerge, StacksADriftingStarOntoItself) {
    // The reference is two pixels off in each axis; the first merge must still lock onto the star
    // at (300, 250).
    settings.guideStarRef = {302, 248};
    const IntPair star{300, 250};
    Render(star, {0, 0});
    const uint16_t single = Image(star.x, star.y);
    ASSERT_EQ(Merge(), MergeResult::Merged);
    EXPECT_EQ(state.RefX, 300);
    EXPECT_EQ(state.RefY, 250);
    EXPECT_EQ(state.RefPeak, single);

    for (int k = 1; k <= 2; ++k) {
        // For k = 1 the star is at (305, 247), for k = 2 at (310, 244); the sum then holds k + 1
        // frames, so its sky is (k + 1) * kBias.
        const IntPair shift{5 * k, -3 * k};
        Render(star, shift);
        ASSERT_EQ(Merge(), MergeResult::Merged) << k;
        const IntPair now{star.x + shift.x, star.y + shift.y};
        EXPECT_EQ(state.LastX, now.x);
        EXPECT_EQ(state.LastY, now.y);
        EXPECT_TRUE(ImageShowsSum());
        // The sum follows the newest frame: the stacked star sits where it is now.
        const auto [cx, cy] = Centroid(now, static_cast<uint16_t>((k + 1) * kBias));
        EXPECT_NEAR(cx, now.x, 0.5);
        EXPECT_NEAR(cy, now.y, 0.5);
        // The tolerance of 3 allows for rounding in the rendered peaks.
        EXPECT_NEAR(Image(now.x, now.y), (k + 1) * single, 3);
    }
}

TEST_F(CentroidMerge, StarTooBrightOrTooFaintIsLost) {
    // A symmetric star on a flat sky, centre I = 1000 in the first frame.
    const auto draw = [&](uint16_t centre) {
        std::fill_n(frames.ImageFrame(), kW * kH, uint16_t{100});
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                Image(300 + dx, 200 + dy) =
                    static_cast<uint16_t>(dx == 0 && dy == 0 ? centre : centre / 2);
    };
    struct Case {
        uint16_t centre;
        MergeResult result;
    };
    // With RefPeak = 1000 the accepted centres run from 300 to 3000: 3001 and 299 fall just
    // outside, so a frame's peak must stay between 0.3 and 3 times the reference peak.
    const Case cases[] = {{3000, MergeResult::Merged},
                          {3001, MergeResult::StarLost},
                          {300, MergeResult::Merged},
                          {299, MergeResult::StarLost},
                          {1000, MergeResult::Merged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        ResetMergeState(state);
        settings.guideStarRef = {300, 200};
        draw(1000);
        ASSERT_EQ(Merge(), MergeResult::Merged);
        ASSERT_EQ(state.RefPeak, 1000);
        draw(c.centre);
        EXPECT_EQ(Merge(), c.result);
        // Either way the image shows the sum; a lost star leaves the sum as it was.
        EXPECT_TRUE(ImageShowsSum());
        if (c.result == MergeResult::StarLost) {
            // Only the first frame's centre of 1000 is in the sum; the rejected frame added
            // nothing.
            EXPECT_EQ(Sum(300, 200), 1000);
        }
    }
}

using AveragedMerge = MergeFixture;

TEST_F(AveragedMerge, FramesGiveTheirMeanNotTheirSumByEitherMethod) {
    settings.averageExposures = true;
    settings.seriesLength = 4;
    Render({250, 150}, {0, 0});
    const std::vector<uint16_t> frame(frames.ImageFrame(), frames.ImageFrame() + kW * kH);
    for (const bool byProfiles : {false, true}) {
        SCOPED_TRACE(byProfiles);
        ResetMergeState(state);
        settings.alternativeSlew = byProfiles;
        settings.guideStarRef = {250, 150};
        // Four identical frames with seriesLength 4: each adds a quarter of itself, so a bias
        // pixel gets 1000 / 4 = 250 four times and ends at exactly 1000.
        for (int k = 0; k < 4; ++k) {
            std::copy(frame.begin(), frame.end(), frames.ImageFrame());
            ASSERT_EQ(Merge(), MergeResult::Merged) << k;
        }
        // Four quarters, each truncated: 0 to 3 below. Row and column 0 take no earlier sum.
        int lowest = 65535;
        int highest = 0;
        for (int32_t y = 1; y < kH; ++y)
            for (int32_t x = 1; x < kW; ++x) {
                // Truncating each quarter can lose up to 3 in total, and adding can never push a
                // pixel above the frame's own value.
                const int below = frame[y * kW + x] - Image(x, y);
                lowest = std::min(lowest, below);
                highest = std::max(highest, below);
            }
        EXPECT_EQ(lowest, 0);
        EXPECT_LE(highest, 3);
        EXPECT_EQ(Image(10, 10), kBias);
    }
}

TEST_F(CentroidMerge, SumsSaturate) {
    settings.guideStarRef = {300, 250};
    // A flux of 700,000 puts the peak above 40,000, so two such frames overflow 16 bits.
    Render({300, 250}, {0, 0}, 700'000);
    std::vector<uint16_t> frame(frames.ImageFrame(), frames.ImageFrame() + kW * kH);
    ASSERT_GT(frame[250 * kW + 300], 40'000);
    for (int k = 0; k < 2; ++k) {
        std::copy(frame.begin(), frame.end(), frames.ImageFrame());
        ASSERT_EQ(Merge(), MergeResult::Merged);
    }
    // The star's sum clamps at 65535 instead of wrapping, while the sky at 2 * kBias is added
    // normally.
    EXPECT_EQ(Image(300, 250), 65535);
    EXPECT_EQ(Image(10, 10), 2 * kBias);
}

TEST_F(CentroidMerge, NoStarWhereTheSearchBoxLeavesTheFrame) {
    // With x = 3 the search box around the reference reaches past the left edge, so no star is
    // reported even though one is in the frame.
    settings.guideStarRef = {3, 250};
    Render({300, 250}, {0, 0});
    EXPECT_EQ(Merge(), MergeResult::NoStarFound);
    // Exactly one message is sent to the host for the missing star.
    EXPECT_EQ(host.messages, 1);
}

using ProfileMerge = MergeFixture;

TEST_F(ProfileMerge, PicksTheFirstWindowHoldingTheStar) {
    struct Case {
        int32_t starRow;
        MergeResult result;
        int32_t windowRow;
    };
    // Windows cover rows m + 100 .. m + 199 for m = 0, 10, 20; m = 30 is never taken.
    const Case cases[] = {{150, MergeResult::Merged, 0},
                          {205, MergeResult::Merged, 10},
                          {215, MergeResult::Merged, 20},
                          {225, MergeResult::NoStarFound, 0}};
    settings.alternativeSlew = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starRow);
        ResetMergeState(state);
        Render({250, c.starRow}, {0, 0});
        EXPECT_EQ(Merge(), c.result);
        if (c.result == MergeResult::Merged) {
            EXPECT_EQ(state.WindowRow, c.windowRow);
        }
    }
}

TEST_F(ProfileMerge, EmptySkyHasNoGuideStar) {
    settings.alternativeSlew = true;
    for (uint16_t level : {uint16_t{1000}, uint16_t{0}}) {
        SCOPED_TRACE(level);
        ResetMergeState(state);
        // A flat frame, whether at bias or at zero, has no peak for the profiles to find.
        std::fill_n(frames.ImageFrame(), kW * kH, level);
        EXPECT_EQ(Merge(), MergeResult::NoStarFound);
    }
}

TEST_F(ProfileMerge, FollowsTheShiftAndKeepsTheStarInPlace) {
    settings.alternativeSlew = true;
    const IntPair star{250, 150};
    Render(star, {0, 0});
    const uint16_t single = Image(star.x, star.y);
    ASSERT_EQ(Merge(), MergeResult::Merged);
    for (int k = 1; k <= 2; ++k) {
        Render(star, {3 * k, -2 * k});
        ASSERT_EQ(Merge(), MergeResult::Merged) << k;
        // In the profile method RefX and RefY hold the shift from the first frame, (3, -2) and
        // then (6, -4), not the star's position.
        EXPECT_EQ(state.RefX, 3 * k);
        EXPECT_EQ(state.RefY, -2 * k);
        EXPECT_TRUE(ImageShowsSum());
        // The sum stays on the first frame.
        const auto [cx, cy] = Centroid(star, static_cast<uint16_t>((k + 1) * kBias));
        EXPECT_NEAR(cx, star.x, 0.5);
        EXPECT_NEAR(cy, star.y, 0.5);
        EXPECT_NEAR(Image(star.x, star.y), (k + 1) * single, 3);
    }
}

TEST_F(ProfileMerge, StarVanishingIsLostAtOnce) {
    settings.alternativeSlew = true;
    Render({250, 150}, {0, 0});
    ASSERT_EQ(Merge(), MergeResult::Merged);
    std::vector<uint16_t> sum(frames.WorkFrame(), frames.WorkFrame() + kW * kH);
    std::fill_n(frames.ImageFrame(), kW * kH, kBias);
    // A frame of nothing but bias loses the star on the first frame without it; nothing is added
    // to the sum.
    EXPECT_EQ(Merge(), MergeResult::StarLost);
    EXPECT_TRUE(ImageShowsSum());
    EXPECT_TRUE(std::equal(sum.begin(), sum.end(), frames.WorkFrame()));
}

TEST_F(ProfileMerge, ABlackLeadingStripStillStartsTheSeriesOnce) {
    settings.alternativeSlew = true;
    Render({250, 150}, {0, 0});
    // The first 10,000 samples black, as a sub-frame's border leaves them.
    std::fill_n(frames.ImageFrame(), 10'000, uint16_t{0});
    const uint16_t single = Image(250, 150);
    ASSERT_EQ(Merge(), MergeResult::Merged);
    // A FirstLevel other than zero shows the black strip did not set the series' level.
    EXPECT_NE(state.FirstLevel, 0);
    Render({250, 150}, {1, 1});
    std::fill_n(frames.ImageFrame(), 10'000, uint16_t{0});
    ASSERT_EQ(Merge(), MergeResult::Merged);
    // The second frame is shifted by (1, 1), yet its star lands on the first frame's peak, so it
    // counted once as a continuation and not as the start of a new series.
    EXPECT_NEAR(Image(250, 150), 2 * single, 3);
}

}  // namespace
}  // namespace qdm
