/*
 * Tests photometry picking and the fields it reports. The fixture zeroes a full-geometry frame and
 * starts a fresh photometry state. Each test writes a few pixels with `Put`, then picks the object
 * ('o'), comparison ('c') or background ('b') slot through `Pick` with a square mask of half-width
 * `radius`. It then reads the formatted text back with `Field`. `StartPhotometry` must run before
 * any pick, and a case that reuses the fixture calls it again to clear every slot.
 */
#include "analysis/photometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/script_host.h"

namespace qdm {
namespace {

class PhotometryTest : public ::testing::Test {
  protected:
    // The order matters. `BinnedMode` must be set before `SetGeometry` so the full geometry is
    // chosen. Geometry must exist before the fill, because `PixelCount` sizes it. Zeroing leaves
    // only the pixels a test `Put`s.
    PhotometryTest() {
        frames.BinnedMode = 0;
        SetGeometry(frames);
        std::fill_n(frames.ImageFrame(), frames.Geometry.PixelCount, uint16_t{0});
        StartPhotometry(a);
    }
    // Row-major index `y * Width + x`, widened to `size_t` before the multiply so large frames
    // cannot overflow `int32_t`.
    void Put(int32_t x, int32_t y, uint16_t v) {
        frames.ImageFrame()[static_cast<std::size_t>(y) * frames.Geometry.Width + x] = v;
    }
    // A background pick also raises `BackgroundPicked`, which switches `background-value` from the
    // sky estimate to the picked mean.
    bool Pick(char slot, int32_t x, int32_t y) {
        a.Selection = slot;
        if (slot == 'b')
            a.BackgroundPicked = 1;
        return PickPhotometry(a, frames, host, {x, y}, radius);
    }
    // An unknown name gives "(none)", so a test can tell a missing field from an empty magnitude
    // "".
    std::string Field(const std::string& name, int32_t backgroundLevel = 0) const {
        for (const auto& [n, v] : PhotometryFields(a, radius, backgroundLevel)) {
            if (n == name)
                return v;
        }
        return "(none)";
    }

    FrameStore frames;
    ScriptHost host;
    AnalysisState a;
    // Radius 0 makes the mask a single pixel, so a value equals that pixel's sum.
    int32_t radius = 0;
};

TEST_F(PhotometryTest, SinglePixelsOf400And100DifferBy151Magnitudes) {
    Put(300, 200, 400);
    Put(500, 600, 100);
    ASSERT_TRUE(Pick('o', 300, 200));
    ASSERT_TRUE(Pick('c', 500, 600));
    EXPECT_EQ(Field("object-value"), "    400");
    EXPECT_EQ(Field("comparison-value"), "    100");
    // -2.5 × log10(400 / 100) = -1.505, shown to two places as -1.51.
    EXPECT_EQ(Field("magnitude-difference"), "-1.51");
    EXPECT_EQ(Field("object-x"), "300");
    EXPECT_EQ(Field("object-y"), "200");
    EXPECT_EQ(Field("comparison-y"), "600");
    // The object is the point the row profile draws its row from.
    EXPECT_EQ(a.LastPicked.y, 200);
}

TEST_F(PhotometryTest, MaskSumsTheWholeSquareAndMeansDivideByItsArea) {
    // Radius 4 gives a 9 × 9 mask of 81 pixels, from 196..204 and 96..104.
    radius = 4;
    // A 9 x 9 square of 7 with one bright pixel at each corner inside and one just outside.
    for (int32_t y = 96; y <= 104; ++y)
        for (int32_t x = 196; x <= 204; ++x)
            Put(x, y, 7);
    Put(196, 96, 1007);
    Put(204, 104, 1007);
    Put(205, 100, 60000);
    Put(200, 95, 60000);
    ASSERT_TRUE(Pick('o', 200, 100));
    // Only the two corner pixels add 1000 each; the pixels at x 205 and y 95 lie one step outside
    // and are not summed.
    EXPECT_EQ(a.ObjectSum, 81 * 7 + 2000);
    // 2567 / 81 = 31.69, truncated to 31.
    EXPECT_EQ(Field("object-value"), "     31");  // 2567 / 81
}

TEST_F(PhotometryTest, MagnitudeIsEmptyUnlessBothSumsStandAboveTheBackground) {
    struct Case {
        const char* what;
        uint16_t object, comparison, background;
        bool pickBackground;
        const char* magnitude;
    };
    // A picked background is taken off both sums. For "background below both", 500 - 100 = 400 and
    // 200 - 100 = 100, giving -1.51. A difference that is not above zero leaves the field empty.
    const Case cases[] = {
        {"no object", 0, 100, 0, false, ""},
        {"no comparison", 400, 0, 0, false, ""},
        {"background equals comparison", 400, 100, 100, true, ""},
        {"background above object", 400, 1000, 500, true, ""},
        {"background below both", 500, 200, 100, true, "-1.51"},
        {"equal stars", 250, 250, 0, false, "-0.00"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the same three pixels, so values from the previous case cannot leak
        // into this one.
        StartPhotometry(a);
        Put(10, 10, c.object);
        Put(20, 20, c.comparison);
        Put(30, 30, c.background);
        Pick('o', 10, 10);
        Pick('c', 20, 20);
        if (c.pickBackground)
            Pick('b', 30, 30);
        EXPECT_EQ(Field("magnitude-difference"), c.magnitude) << c.what;
    }
}

TEST_F(PhotometryTest, BackgroundMeanIsTheSkyEstimateUntilOneIsPicked) {
    radius = 2;
    // With no background picked, 1792 equals the level 7 × 256.
    EXPECT_EQ(Field("background-value", 7), "   1792");
    for (int32_t y = 48; y <= 52; ++y)
        for (int32_t x = 48; x <= 52; ++x)
            Put(x, y, 40);
    // The picked 5 × 5 square, all 40, has mean 40.
    ASSERT_TRUE(Pick('b', 50, 50));
    EXPECT_EQ(Field("background-value", 7), "     40");
}

TEST_F(PhotometryTest, AMaskChangeClearsEverySlot) {
    Put(300, 200, 400);
    Put(500, 600, 100);
    Pick('o', 300, 200);
    Pick('c', 500, 600);
    Pick('b', 10, 10);
    // `ChangeMask` writes the new radius back through the reference and empties every slot.
    ChangeMask(a, radius, 6);
    EXPECT_EQ(radius, 6);
    EXPECT_EQ(Field("magnitude-difference"), "");
    for (const char* f :
         {"object-x", "object-y", "comparison-x", "comparison-y", "background-x", "background-y"})
        EXPECT_EQ(Field(f), "0") << f;
    EXPECT_EQ(Field("object-value"), "      0");
}

TEST_F(PhotometryTest, AMaskReachingOffTheFrameIsRefused) {
    // Radius 8 at (8, 8) just fits inside the frame. Each refused point sits 7 pixels from an
    // edge, so its mask would reach off the frame.
    radius = 8;
    Put(8, 8, 50);
    ASSERT_TRUE(Pick('o', 8, 8));
    const int32_t right = frames.Geometry.LastColumn;
    const int32_t bottom = frames.Geometry.LastRow;
    const IntPair refused[] = {
        {7, 100}, {100, 7}, {right - 7, 100}, {100, bottom - 7}, {right, bottom}};
    for (const IntPair p : refused) {
        // Clearing the record lets each refusal be checked for exactly one message.
        host.ClearRecord();
        EXPECT_FALSE(Pick('o', p.x, p.y)) << p.x << "," << p.y;
        ASSERT_EQ(host.messages().size(), 1u);
        EXPECT_EQ(host.messages()[0], "Sorry, outside Image area - try again");
        // A refused pick leaves the earlier object's point and sum unchanged.
        EXPECT_EQ(a.LastPicked.x, 8);
        EXPECT_EQ(a.ObjectSum, 50);
    }
    EXPECT_TRUE(Pick('c', right - 8, bottom - 8));
}

}  // namespace
}  // namespace qdm
