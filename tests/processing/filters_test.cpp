#include "processing/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"
#include "processing/filter_dialogs.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class FilterTest : public ::testing::Test {
  protected:
    FilterTest() { Fill(0); }
    void Fill(uint16_t value) { std::fill_n(frames.ImageFrame(), kFrameSamples, value); }
    uint16_t& At(int32_t x, int32_t y) {
        return frames
            .ImageFrame()[static_cast<std::size_t>(y) * kFullWidth + static_cast<std::size_t>(x)];
    }
    // A frame with no flat stretch, so every filter has something to change everywhere.
    void Texture() {
        for (int32_t y = 0; y < kFullHeight; ++y)
            for (int32_t x = 0; x < kFullWidth; ++x)
                At(x, y) = static_cast<uint16_t>(1000 + (x * 37 + y * 91 + x * y) % 500);
    }
    void Square(int32_t x, int32_t y, int32_t r, uint16_t value) {
        for (int32_t j = y - r; j <= y + r; ++j)
            for (int32_t i = x - r; i <= x + r; ++i)
                At(i, j) = value;
    }
    std::vector<uint16_t> Copy() {
        return {frames.ImageFrame(), frames.ImageFrame() + kFrameSamples};
    }

    FrameStore frames;
    ScriptHost host;
};

// A lone sample v on a flat ground g: the box of side 2r + 1 holding it has the mean
// (g (side^2 - 1) + v) / side^2, every other box the mean g.
TEST_F(FilterTest, UnsharpMaskPushesSamplesFromTheirBoxMean) {
    struct Probe {
        int32_t dx;
        uint16_t want;
    };
    struct Case {
        int32_t radius, power;
        uint16_t ground, lone;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        // Mean 9,900 / 9 = 1,100: 1,900 + 800 x 2 at the sample, 1,000 - 100 x 2 beside it.
        {1, 2, 1000, 1900, {{0, 3500}, {1, 800}, {-1, 800}, {2, 1000}}},
        // Mean 24,750 / 225 = 110 over the whole 15 x 15 box, and no further.
        {7, 1, 100, 2350, {{0, 4590}, {7, 90}, {-7, 90}, {8, 100}}},
        // Mean 40,000 / 9 = 4,444.4, truncated; held to 65,535 above and 0 below.
        {1, 7, 0, 40000, {{0, 65535}, {1, 0}}},
        // 13,056 / 9 = 1,450.67 truncated to 1,450: 13,056 + 11,606 x 4 = 59,480.
        {1, 4, 0, 13056, {{0, 59480}}},
    };
    constexpr int32_t kX = 300;
    constexpr int32_t kY = 400;
    for (const auto& c : cases) {
        Fill(c.ground);
        At(kX, kY) = c.lone;
        UnsharpMask(frames, host, c.radius, c.power);
        for (const auto& p : c.probes) {
            EXPECT_EQ(At(kX + p.dx, kY), p.want) << "radius " << c.radius << " at " << p.dx;
            EXPECT_EQ(At(kX, kY + p.dx), p.want) << "radius " << c.radius << " at row " << p.dx;
        }
    }
    EXPECT_EQ(host.progressCaption(), "UNSHARP MASK PROGRESS");
    EXPECT_FALSE(host.progressOpen());
}

// The first r columns, the last r + 1, and the first and last r rows keep their values.
TEST_F(FilterTest, UnsharpMaskLeavesItsBorderAndUndoCopy) {
    for (const int32_t r : {1, 3, 7}) {
        Texture();
        const std::vector<uint16_t> before = Copy();
        UnsharpMask(frames, host, r, 1);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), frames.UndoFrame()));
        const auto changed = [&](int32_t x, int32_t y) {
            return At(x, y) != before[static_cast<std::size_t>(y) * kFullWidth + x];
        };
        bool firstFiltered = false;
        bool lastFiltered = false;
        for (int32_t y = 0; y < kFullHeight; ++y) {
            for (int32_t x = 0; x < r; ++x)
                ASSERT_FALSE(changed(x, y)) << r << " " << x << "," << y;
            for (int32_t x = kFullWidth - r - 1; x < kFullWidth; ++x)
                ASSERT_FALSE(changed(x, y)) << r << " " << x << "," << y;
            firstFiltered |= changed(r, y);
            lastFiltered |= changed(kFullWidth - r - 2, y);
        }
        EXPECT_TRUE(firstFiltered) << r;
        EXPECT_TRUE(lastFiltered) << r;
        bool topFiltered = false;
        bool bottomFiltered = false;
        for (int32_t x = 0; x < kFullWidth; ++x) {
            ASSERT_FALSE(changed(x, r - 1)) << r;
            ASSERT_FALSE(changed(x, kFullHeight - r)) << r;
            topFiltered |= changed(x, r);
            bottomFiltered |= changed(x, kFullHeight - r - 1);
        }
        EXPECT_TRUE(topFiltered) << r;
        EXPECT_TRUE(bottomFiltered) << r;
    }
}

// A bright square of side 2 s + 1 on a flat ground. A sample takes its window's median only when
// it differs from it by more than range x power / 10, the range's minimum capped at 65,000.
TEST_F(FilterTest, MedianReplacesOnlySamplesFarFromTheirMedian) {
    struct Probe {
        int32_t dx, dy;
        uint16_t want;
    };
    struct Case {
        int32_t radius, power;
        uint16_t ground, bright;
        int32_t s;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        // 4,000 from the median, range 4,000: 2,400 < 4,000 replaces; at 1.0 never, 0.9 still.
        {1, 6, 1000, 5000, 0, {{0, 0, 1000}, {1, 0, 1000}}},
        {1, 10, 1000, 5000, 0, {{0, 0, 5000}}},
        {1, 9, 1000, 5000, 0, {{0, 0, 1000}}},
        // All above 65,000: the range is 65,500 - 65,000; 250 and 200 are not below 200.
        {1, 5, 65300, 65500, 0, {{0, 0, 65500}}},
        {1, 4, 65300, 65500, 0, {{0, 0, 65500}}},
        {1, 3, 65300, 65500, 0, {{0, 0, 65300}}},
        // A 3 x 3 square: its corner sees 4 bright of 9, its edge 6 of 9, the centre all 9.
        {1, 6, 1000, 5000, 1, {{0, 0, 5000}, {1, 1, 1000}, {1, 0, 5000}, {2, 0, 1000}}},
        // The same square is 9 of 25 in a 5 x 5 window. A 5 x 5 square is 25 of 49 in 7 x 7
        // windows, the median, at the centre and one column aside; two aside it is 20 of 49.
        {2, 6, 1000, 5000, 1, {{0, 0, 1000}, {2, 2, 1000}}},
        {3, 6, 1000, 5000, 2, {{0, 0, 5000}, {-1, 0, 5000}, {-2, 0, 1000}, {2, 2, 1000}}},
    };
    constexpr int32_t kX = 300;
    constexpr int32_t kY = 400;
    for (const auto& c : cases) {
        Fill(c.ground);
        Square(kX, kY, c.s, c.bright);
        MedianFilter(frames, host, c.radius, c.power);
        for (const auto& p : c.probes)
            EXPECT_EQ(At(kX + p.dx, kY + p.dy), p.want)
                << "radius " << c.radius << " power " << c.power << " at " << p.dx << "," << p.dy;
    }
    EXPECT_EQ(host.progressCaption(), "MEDIAN FILTER PROGRESS");
    EXPECT_FALSE(host.progressOpen());
}

// Ties: of five equal bright samples the fifth largest is still bright, so a plus keeps its centre
// and loses its arms, whose windows hold four bright samples.
TEST_F(FilterTest, MedianCountsEqualSamplesOnce) {
    Fill(1000);
    for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        At(300 + dx, 400 + dy) = 3000;
    MedianFilter(frames, host, 1, 6);
    EXPECT_EQ(At(300, 400), 3000);
    EXPECT_EQ(At(301, 400), 1000);
    EXPECT_EQ(At(300, 399), 1000);
}

// On noise every window is different: each result checked against a sorted copy of its window.
TEST_F(FilterTest, MedianAgreesWithASortedWindowOnNoise) {
    for (const int32_t r : {1, 2}) {
        uint32_t seed = 11;
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            frames.ImageFrame()[i] = static_cast<uint16_t>(seed >> 16);
        }
        const std::vector<uint16_t> before = Copy();
        MedianFilter(frames, host, r, 1);
        for (int32_t y = r; y < 40; ++y) {
            for (int32_t x = r; x < kFullWidth - r; ++x) {
                std::vector<int32_t> window;
                for (int32_t j = y - r; j <= y + r; ++j)
                    for (int32_t i = x - r; i <= x + r; ++i)
                        window.push_back(before[static_cast<std::size_t>(j) * kFullWidth + i]);
                std::sort(window.begin(), window.end());
                const int32_t median = window[window.size() / 2];
                const int32_t centre = before[static_cast<std::size_t>(y) * kFullWidth + x];
                const int32_t range = window.back() - std::min(window.front(), 65000);
                const int32_t want = range / 10 < std::abs(median - centre) ? median : centre;
                ASSERT_EQ(At(x, y), want) << r << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(FilterTest, MedianBorderKeepsItsValues) {
    Fill(1000);
    for (const auto& [x, y] :
         {std::pair{0, 500}, {kFullWidth - 1, 500}, {500, 0}, {500, kFullHeight - 1}, {1, 500}})
        At(x, y) = 9000;
    MedianFilter(frames, host, 1, 1);
    EXPECT_EQ(At(0, 500), 9000);
    EXPECT_EQ(At(kFullWidth - 1, 500), 9000);
    EXPECT_EQ(At(500, 0), 9000);
    EXPECT_EQ(At(500, kFullHeight - 1), 9000);
    EXPECT_EQ(At(1, 500), 1000);
}

// A ground of 1,600 (bin 100) with the top-right patch at 3,200 (bin 200): the surface rises from
// 0 at the left to 1,600 x (H - y) / H at the right edge, b = (H - y) x 1,600 / (W H).
TEST_F(FilterTest, GradientSubtractsTheSurfaceThroughTheCornerPatches) {
    Fill(1600);
    // Full geometry takes the patches at twice their binned rows and columns.
    for (int32_t y = 20; y < 100; ++y)
        for (int32_t x = 1200; x < 1280; ++x)
            At(x, y) = 3200;
    At(696, 0) = 800;    // b = 800 exactly: not above it
    At(1000, 0) = 1000;  // b = 1,149.4
    GradientFilter(frames, host);
    EXPECT_EQ(At(0, 0), 1600);  // the lowest corner subtracts nothing
    EXPECT_EQ(At(0, 500), 1600);
    EXPECT_EQ(At(1391, 0), 1);      // 1,600 - 1,598.85
    EXPECT_EQ(At(1240, 50), 1843);  // 3,200 - 990 x 1,240 x 1,600 / 1,447,680 = 3,200 - 1,356.76
    EXPECT_EQ(At(696, 0), 0);
    EXPECT_EQ(At(1000, 0), 0);
    EXPECT_EQ(At(1391, 1039), 1598);  // b = 1 x 1,391 x 1,600 / 1,447,680 = 1.54
    EXPECT_EQ(frames.UndoFrame()[696], 800);
}

TEST_F(FilterTest, GradientTakesTheBinnedPatchesInBinnedGeometry) {
    frames.BinnedMode = 1;
    SetGeometry(frames);
    std::fill_n(frames.ImageFrame(), kBinnedWidth * kBinnedHeight, uint16_t{1600});
    for (int32_t y = 10; y < 50; ++y)
        for (int32_t x = 600; x < 640; ++x)
            frames.ImageFrame()[y * kBinnedWidth + x] = 3200;
    GradientFilter(frames, host);
    // 3,200 - 490 x 620 x 1,600 / (696 x 520) = 3,200 - 1,343.06.
    EXPECT_EQ(frames.ImageFrame()[30 * kBinnedWidth + 620], 1856);
    EXPECT_EQ(frames.ImageFrame()[0], 1600);
}

// The bottom patches never take bin 0: an all-zero frame puts them at bin 1, 16 above the top
// ones, and b = 16 y / H at the left edge.
TEST_F(FilterTest, GradientBottomPatchesSkipTheZeroBin) {
    At(0, 1039) = 100;  // b = 16 x 1,039 / 1,040 = 15.98
    At(0, 520) = 100;   // b = 8
    GradientFilter(frames, host);
    EXPECT_EQ(At(0, 1039), 84);
    EXPECT_EQ(At(0, 520), 92);
}

// Each filter keeps the first ten rows of a labelled image and changes them otherwise.
TEST_F(FilterTest, LabelledImagesKeepTheirLabelBand) {
    const std::vector<std::pair<const char*, void (*)(FrameStore&, Host&)>> filters = {
        {"unsharp", [](FrameStore& f, Host& h) { UnsharpMask(f, h, 1, 3); }},
        {"median", [](FrameStore& f, Host& h) { MedianFilter(f, h, 1, 1); }},
        {"gradient", [](FrameStore& f, Host& h) { GradientFilter(f, h); }},
    };
    constexpr std::size_t kBand = 10 * kFullWidth;
    for (const auto& [name, run] : filters) {
        for (const bool labelled : {true, false}) {
            Texture();
            if (labelled) {
                frames.ImageFrame()[4] = 30;
                frames.ImageFrame()[5] = 4;
            }
            const std::vector<uint16_t> before = Copy();
            run(frames, host);
            const bool bandKept =
                std::equal(before.begin(), before.begin() + kBand, frames.ImageFrame());
            EXPECT_EQ(bandKept, labelled) << name;
            EXPECT_FALSE(std::equal(before.begin() + kBand, before.begin() + 2 * kBand,
                                    frames.ImageFrame() + kBand))
                << name;
        }
    }
}

TEST(UnsharpMaskDialog, StartsAtRadius3Power1AndStepsWithinOneToSeven) {
    ScriptHost host;
    UnsharpMaskDialog dialog(host);
    EXPECT_EQ(dialog.Caption(), "Unsharp Mask Filter");
    EXPECT_EQ(dialog.radius(), 3);
    EXPECT_EQ(dialog.power(), 1);
    dialog.Arrow(UnsharpMaskDialog::Bar::Power, -1);
    EXPECT_EQ(dialog.power(), 1);
    for (int i = 0; i < 10; ++i)
        dialog.Arrow(UnsharpMaskDialog::Bar::Radius, 1);
    EXPECT_EQ(dialog.radius(), 7);
    EXPECT_EQ(dialog.Get("radius"), "7");
    std::string error;
    EXPECT_FALSE(dialog.Set("power", "8", error));
    EXPECT_FALSE(dialog.Set("radius", "0", error));
    EXPECT_TRUE(dialog.Set("power", "5", error));
    EXPECT_EQ(dialog.power(), 5);
    EXPECT_TRUE(dialog.Set("help", "", error));
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find(
                  "Use controls to vary the radius from 1 to 7, and the power from 1 to 7."),
              std::string::npos);
}

TEST(MedianFilterDialog, StartsAtRadius1Power06AndShowsTenths) {
    ScriptHost host;
    MedianFilterDialog dialog(host);
    EXPECT_EQ(dialog.Caption(), "Median Filter");
    EXPECT_EQ(dialog.Get("radius"), "1");
    EXPECT_EQ(dialog.Get("power"), "0.6");
    for (int i = 0; i < 10; ++i) {
        dialog.Arrow(MedianFilterDialog::Bar::Power, 1);
        dialog.Arrow(MedianFilterDialog::Bar::Radius, 1);
    }
    EXPECT_EQ(dialog.Get("power"), "1.0");
    EXPECT_EQ(dialog.radius(), 3);
    std::string error;
    EXPECT_FALSE(dialog.Set("radius", "4", error));
    EXPECT_FALSE(dialog.Set("power", "11", error));
    EXPECT_TRUE(dialog.Set("power", "1", error));
    EXPECT_EQ(dialog.Get("power"), "0.1");
    EXPECT_TRUE(dialog.Set("help", "", error));
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0],
              "Use controls to vary the radius from 1 to 3, and the power from 0.1 to 1.");
}

class FilterCommandsTest : public test::StateFixture {
  protected:
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
    std::string LastHistory() {
        const int n = HistoryCount(state->frames);
        return n > 0 ? std::string(state->frames.ProcessingHistory[n - 1]) : std::string();
    }
};

TEST_F(FilterCommandsTest, UnsharpMaskTakesItsDialogRecordsItsLineAndUndoes) {
    state->frames.ImageFrame()[500 * kFullWidth + 500] = 60000;
    const std::vector<uint16_t> before(state->frames.ImageFrame(),
                                       state->frames.ImageFrame() + kFrameSamples);
    const int n = HistoryCount(state->frames);
    host.QueueDialog({{"radius", "2"}, {"power", "3"}}, false);
    EXPECT_EQ(Run(CommandId::UnsharpMasking), CommandResult::Cancelled);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), state->frames.ImageFrame()));
    EXPECT_EQ(HistoryCount(state->frames), n);

    host.QueueDialog({{"radius", "2"}, {"power", "3"}});
    EXPECT_EQ(Run(CommandId::UnsharpMasking), CommandResult::Done);
    EXPECT_EQ(LastHistory(), "Unsharp Mask : rad 2 ,power 3");
    EXPECT_NE(state->frames.ImageFrame()[500 * kFullWidth + 502], before[500 * kFullWidth + 502]);
    EXPECT_EQ(Run(CommandId::UndoLastFilter), CommandResult::Done);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), state->frames.ImageFrame()));
}

TEST_F(FilterCommandsTest, MedianTakesItsDialogRecordsItsLineAndUndoes) {
    state->frames.ImageFrame()[500 * kFullWidth + 500] = 60000;
    const std::vector<uint16_t> before(state->frames.ImageFrame(),
                                       state->frames.ImageFrame() + kFrameSamples);
    host.QueueDialog({{"radius", "2"}, {"power", "3"}});
    EXPECT_EQ(Run(CommandId::MedianFilter), CommandResult::Done);
    EXPECT_EQ(LastHistory(), "Median Filter : rad 2 ,power 0.3");
    EXPECT_NE(state->frames.ImageFrame()[500 * kFullWidth + 500], 60000);
    EXPECT_EQ(Run(CommandId::UndoLastFilter), CommandResult::Done);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), state->frames.ImageFrame()));
}

TEST_F(FilterCommandsTest, GradientRecordsItsLineAndUndoes) {
    const std::vector<uint16_t> before(state->frames.ImageFrame(),
                                       state->frames.ImageFrame() + kFrameSamples);
    EXPECT_EQ(Run(CommandId::GradientFilter), CommandResult::Done);
    EXPECT_EQ(LastHistory(), "Gradient Filter");
    EXPECT_EQ(Run(CommandId::UndoLastFilter), CommandResult::Done);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), state->frames.ImageFrame()));
}

}  // namespace
}  // namespace qdm
