#include "processing/convolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class ConvolveTest : public ::testing::Test {
  protected:
    ConvolveTest() { std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{0}); }
    uint16_t& At(int32_t x, int32_t y) {
        return frames
            .ImageFrame()[static_cast<std::size_t>(y) * kFullWidth + static_cast<std::size_t>(x)];
    }
    // Fills the square of side 2 r + 1 around (x, y) with `value`.
    void Square(int32_t x, int32_t y, int32_t r, uint16_t value) {
        for (int32_t j = y - r; j <= y + r; ++j)
            for (int32_t i = x - r; i <= x + r; ++i)
                At(i, j) = value;
    }

    FrameStore frames;
    ScriptHost host;
};

// Results worked out by hand: on a flat ground g, a lone sample v at P gives, at Q,
// (g x the sum of the weights + (v - g) x weight[d + P - Q]) / divisor, per axis.
TEST_F(ConvolveTest, EachKernelGivesItsHandWorkedSums) {
    struct Probe {
        int32_t dx, dy;  // from the lone sample
        uint16_t want;
    };
    struct Case {
        const ConvolutionKernel* kernel;
        uint16_t ground, lone;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {&kLowPassKernel, 0, 1600, {{0, 0, 400}, {1, 0, 200}, {1, 1, 100}, {2, 0, 0}}},
        {&kGaussianKernel,
         0,
         800,
         {{0, 0, 160}, {1, 0, 80}, {2, 0, 20}, {1, 1, 40}, {2, 1, 10}, {2, 2, 0}}},
        // 5 x 60,000 - 4 x 20,000 is held to 65,535; a neighbour's -20,000 to 0.
        {&kHighPassLowKernel, 20000, 60000, {{0, 0, 65535}, {1, 0, 0}, {1, 1, 20000}}},
        // 5 x 13,057 - 4 = 65,281 is over the limit.
        {&kHighPassLowKernel, 1, 13057, {{0, 0, 65535}}},
        {&kHighPassLowKernel, 0, 13056, {{0, 0, 65280}}},
        // 25 x 3000 - 24 x 1000; a neighbour 25 x 1000 - 23 x 1000 - 3000 < 0.
        {&kHighPassHighKernel, 1000, 3000, {{0, 0, 51000}, {2, 2, 0}, {3, 0, 1000}}},
        {&kSmootherSharperKernel, 0, 1000, {{0, 0, 5000}, {1, 1, 1000}, {2, 0, 0}, {2, 2, 0}}},
        // The relief is lit from below right: its weights are not symmetric. The lone sample
        // stands 4000 above the ground, whose weights add up to 1.
        {&kBasReliefKernel,
         5000,
         9000,
         {{0, 0, 9000}, {0, -1, 9000}, {0, 1, 1000}, {-2, 0, 9000}, {2, 0, 1000}, {3, 0, 5000}}},
    };
    constexpr int32_t kX = 300;
    constexpr int32_t kY = 400;
    for (const auto& c : cases) {
        std::fill_n(frames.ImageFrame(), kFrameSamples, c.ground);
        At(kX, kY) = c.lone;
        Convolve(frames, host, *c.kernel);
        for (const auto& p : c.probes)
            EXPECT_EQ(At(kX + p.dx, kY + p.dy), p.want)
                << c.kernel->history << " at " << p.dx << "," << p.dy;
    }
}

TEST_F(ConvolveTest, BordersNarrowerThanTheKernelKeepTheirValues) {
    for (const ConvolutionKernel* kernel : {&kLowPassKernel, &kGaussianKernel}) {
        std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{0});
        const int32_t d = kernel->halfSize;
        // A bright sample just outside the filtered area at each edge, and one just inside.
        At(500, d - 1) = 9000;
        At(500, kFullHeight - d) = 9000;
        At(d - 1, 500) = 9000;
        At(kFullWidth - d, 500) = 9000;
        At(d, 600) = 9000;
        Convolve(frames, host, *kernel);
        EXPECT_EQ(At(500, d - 1), 9000) << kernel->history;
        EXPECT_EQ(At(500, kFullHeight - d), 9000) << kernel->history;
        EXPECT_EQ(At(d - 1, 500), 9000) << kernel->history;
        EXPECT_EQ(At(kFullWidth - d, 500), 9000) << kernel->history;
        EXPECT_LT(At(d, 600), 9000) << kernel->history;
        // The border's neighbours inside were filtered from it.
        EXPECT_GT(At(500, d), 0) << kernel->history;
    }
    EXPECT_EQ(host.progressCaption(), "FILTER PROGRESS");
    EXPECT_FALSE(host.progressOpen());
}

// Every kernel keeps the first ten rows of a labelled image and filters them otherwise.
TEST_F(ConvolveTest, LabelledImagesKeepTheirLabelBandUnderEveryKernel) {
    constexpr std::size_t kBand = 10 * kFullWidth;
    for (const ConvolutionKernel* kernel :
         {&kLowPassKernel, &kGaussianKernel, &kHighPassLowKernel, &kHighPassHighKernel,
          &kSmootherSharperKernel, &kBasReliefKernel}) {
        for (const bool labelled : {true, false}) {
            uint32_t seed = 7;
            for (std::size_t i = 0; i < 30 * kFullWidth; ++i) {
                seed = seed * 1664525u + 1013904223u;
                frames.ImageFrame()[i] = static_cast<uint16_t>(1000 + (seed >> 20));
            }
            if (labelled) {
                frames.ImageFrame()[4] = 30;
                frames.ImageFrame()[5] = 4;
            }
            const std::vector<uint16_t> before(frames.ImageFrame(),
                                               frames.ImageFrame() + kFrameSamples);
            Convolve(frames, host, *kernel);
            const uint16_t* image = frames.ImageFrame();
            EXPECT_EQ(std::equal(image, image + kBand, before.begin()), labelled)
                << kernel->history << (labelled ? " labelled" : "");
            EXPECT_FALSE(std::equal(image + kBand + 2 * kFullWidth, image + kBand + 3 * kFullWidth,
                                    before.begin() + kBand + 2 * kFullWidth))
                << kernel->history;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), frames.UndoFrame()));
        }
    }
}

class KernelCommandsTest : public test::StateFixture {
  protected:
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
};

TEST_F(KernelCommandsTest, EachFilterRecordsItsLineAndUndoes) {
    const std::vector<std::pair<CommandId, std::string>> commands = {
        {CommandId::WeightedMeanSmoother, "Lowpass Smoother Filter"},
        {CommandId::GaussianSmoother, "Gaussian Filter"},
        {CommandId::HighPassLowPower, "High Pass Low Power Filter"},
        {CommandId::HighPassHighPower, "High Pass High Power Filter"},
        {CommandId::SmootherSharperFilter, "Smoother/Sharper Filter"},
        {CommandId::BasRelief, "Bas Relief Filter"},
    };
    for (const auto& [id, history] : commands) {
        // A bright dot on the ramp, so each filter has something to change.
        state->frames.ImageFrame()[500 * kFullWidth + 500] = 60000;
        const std::vector<uint16_t> before(state->frames.ImageFrame(),
                                           state->frames.ImageFrame() + kFrameSamples);
        EXPECT_EQ(Run(id), CommandResult::Done);
        const int n = HistoryCount(state->frames);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(state->frames.ProcessingHistory[n - 1]), history);
        EXPECT_NE(state->frames.ImageFrame()[500 * kFullWidth + 501],
                  before[500 * kFullWidth + 501])
            << history;
        EXPECT_EQ(Run(CommandId::UndoLastFilter), CommandResult::Done);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), state->frames.ImageFrame()))
            << history;
        EXPECT_EQ(HistoryCount(state->frames), n - 1);
    }
    EXPECT_EQ(host.installedBitmaps().size(), 12u);
}

}  // namespace
}  // namespace qdm
