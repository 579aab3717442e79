#include "processing/stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"

namespace qdm {
namespace {

using Builder = std::function<void(uint16_t*)>;

class StretchTest : public ::testing::Test {
  protected:
    // Lays `samples` into row 20 from column 0, applies the table `build` makes, and returns what
    // became of them.
    std::vector<uint16_t> Stretch(const Builder& build, const std::vector<uint16_t>& samples) {
        uint16_t* row = frames.ImageFrame() + 20 * kFullWidth;
        std::copy(samples.begin(), samples.end(), row);
        build(frames.StretchLut());
        ApplyStretchLut(frames, host);
        return {row, row + samples.size()};
    }

    FrameStore frames;
    ScriptHost host;
};

// The samples in and out are worked out by hand from each table's formula (2 x entry[s / 2]).
TEST_F(StretchTest, TablesMapSamplesAsTheirFormulasGive) {
    struct Case {
        const char* name;
        Builder build;
        std::vector<std::pair<uint16_t, uint16_t>> samples;
    };
    const std::vector<Case> cases = {
        // Odd values lose their lowest bit; 65,280 and up is the top of the table.
        {"normal 0..255",
         [](uint16_t* t) { BuildNormalTable(t, 0, 255); },
         {{0, 0}, {1, 0}, {1001, 1000}, {65279, 65278}, {65280, 65534}, {65535, 65534}}},
        // 32,767 x 255 / 300 = 27,851.95.
        {"normal 0..300", [](uint16_t* t) { BuildNormalTable(t, 0, 300); }, {{65535, 55702}}},
        // lo 1280, hi 25600, k 255 / 190: 24,319 x k = 32,638.66 and 720 x k = 966.3.
        {"normal 10..200",
         [](uint16_t* t) { BuildNormalTable(t, 10, 200); },
         {{2561, 0}, {4000, 1932}, {51198, 65276}, {51200, 65534}}},
        {"invert", BuildInvertTable, {{0, 65534}, {1, 65534}, {2, 65532}, {65535, 0}}},
        // ln 2 x 3151 = 2184.1; ln 32,768 x 3151 = 32,761.6.
        {"log", BuildLogTable, {{0, 0}, {2, 4368}, {65535, 65522}}},
        // e^(32,761 k) - 1 = 32,760.x; from entry 32,762 the curve passes the top.
        {"antilog",
         BuildAntilogTable,
         {{0, 0}, {40000, 1138}, {65522, 65520}, {65524, 65534}, {65535, 65534}}},
        // sin 0 + 1 at the middle; the table ends at 32,765.
        {"sine", BuildSineTable, {{0, 0}, {16000, 9176}, {32768, 32766}, {65535, 65530}}},
        // i^2 / 32,768.
        {"power 2.0",
         [](uint16_t* t) { BuildPowerTable(t, 2.0); },
         {{32768, 16384}, {65535, 65532}}},
        // sqrt(i) x sqrt(32,768): 128 x 181.02 = 23,170.5.
        {"power 0.5", [](uint16_t* t) { BuildPowerTable(t, 0.5); }, {{32768, 46340}}},
        // 25 x 16,384 / 13 = 31,507.7; 2 x 16,384 / 1.5 = 21,845.3.
        {"non-linear 25", [](uint16_t* t) { BuildNonLinearTable(t, 25); }, {{32768, 63014}}},
        {"non-linear 2", [](uint16_t* t) { BuildNonLinearTable(t, 2); }, {{32768, 43690}}},
        // lo 128, k 255 / 254: 372 x k = 373.5; the top 32,639 x k = 32,767.5 is held.
        {"remove background 3",
         [](uint16_t* t) { BuildRemoveBackgroundTable(t, 3); },
         {{255, 0}, {256, 0}, {1000, 746}, {65535, 65534}}},
        // lo 12,544, k 255 / 157: 2456 x k = 3989.04.
        {"remove background 100",
         [](uint16_t* t) { BuildRemoveBackgroundTable(t, 100); },
         {{25087, 0}, {30000, 7978}, {65535, 65534}}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> in;
        std::vector<uint16_t> expected;
        for (const auto& [from, to] : c.samples) {
            in.push_back(from);
            expected.push_back(to);
        }
        EXPECT_EQ(Stretch(c.build, in), expected) << c.name;
    }
}

TEST_F(StretchTest, TablesThatWouldChangeNothingAreNotBuilt) {
    uint16_t* lut = frames.StretchLut();
    std::fill_n(lut, kStretchEntries, uint16_t{7});
    EXPECT_FALSE(BuildNormalTable(lut, 200, 200));
    EXPECT_FALSE(BuildNormalTable(lut, 201, 200));
    EXPECT_FALSE(BuildPowerTable(lut, 1.0));
    EXPECT_FALSE(BuildRemoveBackgroundTable(lut, 2));
    EXPECT_TRUE(std::all_of(lut, lut + kStretchEntries, [](uint16_t v) { return v == 7; }));

    // Below 3 the whole command does nothing: no undo copy, no progress.
    const uint16_t before = frames.ImageFrame()[500 * kFullWidth];
    frames.UndoFrame()[0] = 4321;
    EXPECT_FALSE(RemoveBackgroundStretch(frames, host, 2, true));
    EXPECT_EQ(frames.ImageFrame()[500 * kFullWidth], before);
    EXPECT_EQ(frames.UndoFrame()[0], 4321);
    EXPECT_EQ(host.progressSteps(), 0);
}

// Every stretch leaves the first ten rows of a labelled image alone and remaps them otherwise.
// The start-up ramp's rows 1 and 10 (62 and 620) change under each of these tables.
TEST_F(StretchTest, LabelledImagesKeepTheirLabelBandUnderEveryStretch) {
    const std::vector<std::pair<const char*, Builder>> stretches = {
        {"normal", [](uint16_t* t) { BuildNormalTable(t, 10, 200); }},
        {"power", [](uint16_t* t) { BuildPowerTable(t, 2.0); }},
        {"sine", BuildSineTable},
        {"log", BuildLogTable},
        {"antilog", BuildAntilogTable},
        {"non-linear", [](uint16_t* t) { BuildNonLinearTable(t, 25); }},
        {"remove background", [](uint16_t* t) { BuildRemoveBackgroundTable(t, 3); }},
        {"invert", BuildInvertTable},
    };
    constexpr std::size_t kBand = 10 * kFullWidth;
    for (const auto& [name, build] : stretches) {
        for (const bool labelled : {true, false}) {
            FrameStore store;
            uint16_t* image = store.ImageFrame();
            if (labelled) {
                image[4] = 30;
                image[5] = 4;
            }
            const std::vector<uint16_t> before(image, image + kFrameSamples);
            build(store.StretchLut());
            ApplyStretchLut(store, host);

            const bool bandKept = std::equal(image, image + kBand, before.begin());
            EXPECT_EQ(bandKept, labelled) << name << (labelled ? " labelled" : "");
            EXPECT_NE(image[kBand + 3], before[kBand + 3]) << name;
            if (!labelled) {
                EXPECT_NE(image[kFullWidth + 3], 62) << name;
            }
            // The undo copy is the whole image as it was.
            EXPECT_TRUE(std::equal(before.begin(), before.end(), store.UndoFrame())) << name;
        }
    }
}

TEST_F(StretchTest, ApplyingShowsTwentyStepsOfTheContrastProgress) {
    BuildInvertTable(frames.StretchLut());
    ApplyStretchLut(frames, host);
    EXPECT_EQ(host.progressCaption(), "CONTRAST STRETCH");
    EXPECT_EQ(host.progressSteps(), 20);
    EXPECT_FALSE(host.progressOpen());
    ASSERT_FALSE(host.cursors().empty());
    EXPECT_EQ(host.cursors().front(), CursorShape::Wait);
    EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);
}

// In the binned geometry the frame is the first 723,840 samples; the rest is not looked at.
TEST_F(StretchTest, BinnedFramesAreStretchedUpToTheirLastSample) {
    frames.BinnedMode = 1;
    SetGeometry(frames);
    const std::size_t count = static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight;
    uint16_t* image = frames.ImageFrame();
    image[count - 1] = 1000;
    image[count] = 1000;
    BuildInvertTable(frames.StretchLut());
    ApplyStretchLut(frames, host);
    EXPECT_EQ(image[count - 1], 64534);
    EXPECT_EQ(image[count], 1000);
}

}  // namespace
}  // namespace qdm
