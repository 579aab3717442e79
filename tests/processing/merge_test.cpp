/*
 * Checks MergeImages in the binned geometry, which combines each base sample in WorkFrame with a
 * shifted partner from the loaded image in ImageFrame and writes the result back into ImageFrame.
 * The shift comes from the two marks unless superimposing. The tests cover where partners exist,
 * adding held at 65,535, averaging, the special mode, the colour planes and the label band. Each
 * test fills both frames before calling MergeImages.
 */
#include "processing/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/frame_store.h"

namespace qdm {
namespace {

// Merges in the binned geometry: base B in WorkFrame, loaded M in ImageFrame.
class MergeImagesTest : public ::testing::Test {
  protected:
    static constexpr int32_t W = kBinnedWidth;
    static constexpr int32_t H = kBinnedHeight;
    static constexpr std::size_t N = static_cast<std::size_t>(W) * H;
    // BinnedMode is set before SetGeometry so the frames take the binned size that N assumes.
    MergeImagesTest() {
        frames.BinnedMode = 1;
        SetGeometry(frames);
    }
    uint16_t* Base() { return frames.WorkFrame(); }
    uint16_t* Loaded() { return frames.ImageFrame(); }
    // The merge writes its output over the loaded image, so the result is read from ImageFrame.
    std::vector<uint16_t> Result() { return {Loaded(), Loaded() + N}; }
    FrameStore frames;
    ImageMergeState merge;
};

TEST_F(MergeImagesTest, ShiftedPartnersInsideTheLoadedImageOnly) {
    // The star at (200, 300) in the base is at (205, 297) in the loaded image.
    merge.OriginalMark = {200, 300};
    merge.MergeMark = {205, 297};
    std::vector<uint16_t> loaded(N);
    // Loaded values run from 1 to 1,000 and are never 0, so every partnered sum (101 to 1,100)
    // differs from the unpartnered 100.
    for (std::size_t i = 0; i < N; ++i)
        loaded[i] = static_cast<uint16_t>(1 + (i * 7) % 1000);
    std::copy(loaded.begin(), loaded.end(), Loaded());
    std::fill_n(Base(), N, uint16_t{100});
    MergeImages(frames, merge, false);

    const std::vector<uint16_t> got = Result();
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            // The base star at (200, 300) sits at (205, 297) in the loaded image, so base (x, y)
            // pairs with loaded (x + 5, y - 3). The strict bounds mean loaded row 0 and column 0
            // are never partners.
            const int32_t yp = y - 3;
            const int32_t xp = x + 5;
            const bool partnered = yp > 0 && yp < H && xp > 0 && xp < W;
            const uint16_t want =
                partnered
                    ? static_cast<uint16_t>(100 + loaded[static_cast<std::size_t>(yp * W + xp)])
                    : uint16_t{100};
            ASSERT_EQ(got[static_cast<std::size_t>(y * W + x)], want) << x << ", " << y;
        }
    }
    // Rows 0..3 would pair with rows -3..0 of the loaded image; row 0 is never used.
    EXPECT_EQ(got[3 * W + 10], 100);
    EXPECT_EQ(got[4 * W + 10], 100 + loaded[1 * W + 15]);
    // Columns W-5.. pair beyond the right edge.
    EXPECT_EQ(got[100 * W + W - 5], 100);
}

TEST_F(MergeImagesTest, AddingHoldsAtTheTopAndAveragingHalves) {
    // Doubling 32,767 gives 65,534, but 32,768 and 40,000 exceed 65,535 and are held there.
    const uint16_t values[] = {0, 1, 3, 1000, 32767, 32768, 40000, 65535};
    struct Case {
        bool average;
        bool superimpose;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        for (std::size_t i = 0; i < N; ++i)
            Base()[i] = Loaded()[i] = values[i % 8];
        // The start of row 8 is column 0, given a value that is unchanged only if it stays
        // unpartnered.
        Base()[8 * W] = Loaded()[8 * W] = 1000;
        merge.MergeAverage = c.average ? 1 : 0;
        // With Superimpose the marks' shift is ignored.
        merge.MergeSuperimpose = c.superimpose ? 1 : 0;
        merge.OriginalMark = {0, 0};
        merge.MergeMark = c.superimpose ? IntPair{40, 9} : IntPair{0, 0};
        MergeImages(frames, merge, false);
        // W is 696, a multiple of 8, so this index lands on values[0] and the next eight samples
        // follow the table in order.
        const std::size_t inside = 5 * W + 16;  // a multiple of 8: values[0] onwards
        for (std::size_t k = 0; k < 8; ++k) {
            const uint32_t v = values[k];
            const uint32_t want = c.average ? v : std::min<uint32_t>(2 * v, 65535);
            EXPECT_EQ(Loaded()[inside + k], want) << v << (c.average ? " averaged" : " added");
        }
        // Row 0 and column 0 have no partner.
        EXPECT_EQ(Loaded()[3], values[3]);
        EXPECT_EQ(Loaded()[8 * W], 1000);
    }
}

TEST_F(MergeImagesTest, SpecialAverageKeepsTheBrighterWhenOneDominates) {
    struct Case {
        uint16_t base, partner, want;
    };
    // 1,000 beside 400 keeps the brighter either way round, while 600 beside 1,000 is added to
    // give 1,600.
    const Case cases[] = {{1000, 400, 1000}, {400, 1000, 1000}, {600, 1000, 1600}};
    merge.MergeSpecial = 1;
    for (const Case& c : cases) {
        std::fill_n(Base(), N, c.base);
        std::fill_n(Loaded(), N, c.partner);
        MergeImages(frames, merge, false);
        EXPECT_EQ(Loaded()[200 * W + 200], c.want) << c.base << " with " << c.partner;
    }
}

TEST_F(MergeImagesTest, ColourPlanesAreAveragedAndALabelKeepsItsBand) {
    std::fill_n(Base(), N, uint16_t{100});
    std::fill_n(Loaded(), N, uint16_t{300});
    std::fill_n(Base(), 6, uint16_t{17});  // the label mark
    for (std::size_t k = 0; k < 3; ++k) {
        std::fill_n(frames.ColourWorkPlanes()[k], N, static_cast<uint16_t>(100 * (k + 1)));
        std::fill_n(frames.ColourPlanes()[k], N, static_cast<uint16_t>(101 * (k + 1) + 200));
    }
    MergeImages(frames, merge, true);
    EXPECT_EQ(Loaded()[10 * W + 50], 100) << "row 10 pairs with row 10, which is not above 10";
    // Row 11 is past the label band, so the base 100 and the loaded 300 add to 400.
    EXPECT_EQ(Loaded()[11 * W + 50], 400);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto base = static_cast<uint16_t>(100 * (k + 1));
        const auto loaded = static_cast<uint16_t>(101 * (k + 1) + 200);
        // For example, plane 0 gives (100 + 301) / 2 = 200 after truncation.
        EXPECT_EQ(frames.ColourPlanes()[k][11 * W + 50], (base + loaded) / 2) << k;
        EXPECT_EQ(frames.ColourPlanes()[k][10 * W + 50], base) << k;
    }
}

}  // namespace
}  // namespace qdm
