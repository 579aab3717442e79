#include "guiding/centroid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mouse_modes.h"
#include "core/quiet_host.h"
#include "core/settings.h"

namespace qdm {
namespace {

class RecordingHost : public QuietHost {
  public:
    int ShowMessageBox(std::string_view caption, std::string_view text) override {
        boxes.emplace_back(std::string(caption) + "|" + std::string(text));
        return 0;
    }
    std::vector<std::string> boxes;
};

struct Frame {
    Frame(int32_t w, int32_t h, uint16_t sky)
        : width(w), height(h), samples(static_cast<std::size_t>(w) * h, sky) {}
    uint16_t& at(int32_t x, int32_t y) { return samples[static_cast<std::size_t>(y) * width + x]; }
    SampleGrid grid() const { return {samples.data(), width, height}; }
    int32_t width;
    int32_t height;
    std::vector<uint16_t> samples;
};

TEST(FindCentre, BoxMustStayOnTheFrame) {
    struct Case {
        IntPair centre;
        bool accepted;
    };
    // A 20 x 10 frame and a 5 x 5 box: columns cx - 2 .. cx + 2, rows cy - 2 .. cy + 2.
    const Case cases[] = {
        {{2, 2}, true},  {{17, 7}, true},  // touching the first and the last column and row
        {{1, 5}, false}, {{5, 1}, false}, {{18, 5}, false}, {{5, 8}, false},
    };
    const Frame frame(20, 10, 1000);
    for (const Case& c : cases) {
        RecordingHost host;
        const auto found = FindCentre(host, frame.grid(), c.centre, 2, CentreRounding::Tenths);
        EXPECT_EQ(found.has_value(), c.accepted) << c.centre.x << "," << c.centre.y;
        if (c.accepted)
            EXPECT_TRUE(host.boxes.empty());
        else
            EXPECT_EQ(host.boxes, std::vector<std::string>{"QDM_R4_USB  - Find Centre|Find centre "
                                                           "failed - outside image area"});
    }
}

// Hand-worked boxes of half-size 2 around (10, 10) on a sky of 1000: the sky bin is 62, the
// background trunc(62 x 16.64) = 1031.
TEST(FindCentre, WeightsAboveTheMeanFromTheBoxCorner) {
    struct Case {
        const char* name;
        uint16_t centre;
        uint16_t neighbours;  // the four samples beside the centre
        CentreRounding rounding;
        IntPair whole;
        IntPair tenths;
    };
    const Case cases[] = {
        // Faint (x4): s 8000 and 4000, mean 960, x = 38401 / 19201 = 1.9999.
        {"faint symmetric", 3031, 2031, CentreRounding::Tenths, {9, 9}, {9, 9}},
        // Bright (as is): s 19000 and 9000, mean 2200, x = 88001 / 44001 = 1.99998.
        {"bright symmetric", 20031, 10031, CentreRounding::Tenths, {9, 9}, {9, 9}},
        // Only the centre above the mean, by w = 400 - 16: x = (1 + 2w) / (1 + w) = 1.997.
        {"single sample", 1131, 1000, CentreRounding::Tenths, {9, 9}, {9, 9}},
        {"single sample rounded", 1131, 1000, CentreRounding::Nearest, {10, 10}, {0, 0}},
        // Nothing above the mean: the sums' starting 1 puts it one pixel in from the corner.
        {"flat", 1000, 1000, CentreRounding::Tenths, {9, 9}, {0, 0}},
    };
    for (const Case& c : cases) {
        Frame frame(20, 20, 1000);
        frame.at(10, 10) = c.centre;
        frame.at(9, 10) = frame.at(11, 10) = frame.at(10, 9) = frame.at(10, 11) = c.neighbours;
        RecordingHost host;
        const auto found = FindCentre(host, frame.grid(), {10, 10}, 2, c.rounding);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->whole.x, c.whole.x) << c.name;
        EXPECT_EQ(found->whole.y, c.whole.y) << c.name;
        EXPECT_EQ(found->tenths.x, c.tenths.x) << c.name;
        EXPECT_EQ(found->tenths.y, c.tenths.y) << c.name;
    }
}

// A faint star's samples saturate once multiplied: a brighter neighbour weighs no more than the
// centre, and the position stays left of the midpoint between them.
TEST(FindCentre, FaintSamplesSaturateWhenLifted) {
    Frame frame(20, 20, 0);
    frame.at(10, 10) = 16384;
    frame.at(11, 10) = 16900;
    RecordingHost host;
    // Both 65535, mean 5242, w 60293: x = 301466 / 120587 = 2.49998, y = 241173 / 120587.
    const auto found = FindCentre(host, frame.grid(), {10, 10}, 2, CentreRounding::Tenths);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->whole.x, 10);
    EXPECT_EQ(found->tenths.x, 4);
    EXPECT_EQ(found->whole.y, 9);
    EXPECT_EQ(found->tenths.y, 9);
}

TEST(FindCentre, FindsASubPixelStarToATenth) {
    struct Case {
        double x;
        double y;
        double peak;
    };
    const Case cases[] = {{30.3, 20.6, 12000}, {31.85, 19.15, 40000}, {29.5, 21.0, 6000}};
    for (const Case& c : cases) {
        Frame frame(64, 48, 1200);
        for (int32_t y = 0; y < frame.height; ++y)
            for (int32_t x = 0; x < frame.width; ++x) {
                const double d2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
                frame.at(x, y) =
                    static_cast<uint16_t>(1200 + std::lround(c.peak * std::exp(-d2 / 4.5)));
            }
        RecordingHost host;
        const auto found = FindCentre(host, frame.grid(), {30, 20}, 6, CentreRounding::Tenths);
        ASSERT_TRUE(found);
        // Truncated tenths sit up to a tenth below the true position.
        EXPECT_NEAR(found->whole.x + found->tenths.x / 10.0, c.x - 0.05, 0.15) << c.x;
        EXPECT_NEAR(found->whole.y + found->tenths.y / 10.0, c.y - 0.05, 0.15) << c.y;
    }
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// While main-camera guiding or the guide-frame mode is on, the main window shows the 128 x 128
// guide frame, so a box that reaches past its 128th column is off the picture.
TEST(FindCentreOnCurrentFrame, GuideFrameModeMeasuresTheGuideFrame) {
    FrameStore frames;
    MouseModes modes;
    ProgramSettings settings;
    StarPositions stars;
    for (const bool guideFrameMode : {false, true}) {
        RecordingHost host;
        const auto found = FindCentreOnCurrentFrame(host, frames, modes, settings, stars, {126, 60},
                                                    4, guideFrameMode);
        EXPECT_EQ(found.has_value(), !guideFrameMode);
        EXPECT_EQ(host.boxes.size(), guideFrameMode ? 1u : 0u);
    }
}

// A box holds a star only when the star stands out of the sky's noise; noise alone, a lone hot
// pixel or a star gone faint behind cloud are sky.
TEST(StarSignalToNoise, AStarStandsOutOfTheNoiseAndAHotPixelDoesNot) {
    // A 41 x 41 box around (30, 30) of sky at 2000 with a spread of about 74.
    const auto sky = [] {
        Frame f(61, 61, 0);
        uint32_t state = 12345;
        for (auto& v : f.samples) {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i) {
                state = state * 1664525u + 1013904223u;
                sum += static_cast<int32_t>(state >> 24);  // 0..255
            }
            v = static_cast<uint16_t>(2000 + (sum - 510) / 2);
        }
        return f;
    };
    const auto withStar = [&](double peak) {
        Frame f = sky();
        for (int32_t dy = -4; dy <= 4; ++dy)
            for (int32_t dx = -4; dx <= 4; ++dx)
                f.at(36 + dx, 25 + dy) +=
                    static_cast<uint16_t>(peak * std::exp(-(dx * dx + dy * dy) / (2 * 1.3 * 1.3)));
        return f;
    };
    struct Case {
        const char* what;
        Frame frame;
        bool star;
    };
    Frame hot = sky();
    hot.at(33, 33) = 60000;
    const Case cases[] = {
        {"sky alone", sky(), false},
        {"a lone hot pixel", hot, false},
        {"a bright star off the box's centre", withStar(20000), true},
        {"a faint star, 12 deviations at its peak", withStar(900), true},
        {"a star dimmed by cloud to 2 deviations", withStar(150), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double snr = StarSignalToNoise(c.frame.grid(), {30, 30}, 20, 1.0);
        EXPECT_EQ(snr >= kLeastStarSignalToNoise, c.star) << snr;
    }
    // A box off the frame holds nothing.
    EXPECT_EQ(StarSignalToNoise(sky().grid(), {10, 30}, 20, 1.0), 0.0);
    // A noiseless sky is judged against the samples' rounding: one step is no star.
    Frame flat(61, 61, 256);
    flat.at(30, 30) = flat.at(31, 30) = flat.at(30, 31) = 512;
    EXPECT_LT(StarSignalToNoise(flat.grid(), {30, 30}, 20, 74.0), kLeastStarSignalToNoise);
}

}  // namespace
}  // namespace qdm
