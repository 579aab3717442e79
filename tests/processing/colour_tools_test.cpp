// The colour correction algorithms on small frames whose results are worked out by hand.

#include "processing/colour/colour_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"
#include "processing/colour/colour_undo.h"

namespace qdm {
namespace {

class ColourToolsTest : public ::testing::Test {
  protected:
    // A frame of w x h samples (the buffers stay full-size).
    void Shape(int32_t w, int32_t h) {
        frames.Geometry.Width = w;
        frames.Geometry.Height = h;
        frames.Geometry.RowBlock = 10 * w;
        frames.Geometry.PixelCount = w * h;
    }
    uint16_t& At(std::size_t plane, int32_t x, int32_t y) {
        return frames
            .ColourPlanes()[plane][static_cast<std::size_t>(y * frames.Geometry.Width + x)];
    }
    uint16_t& Lum(int32_t x, int32_t y) {
        return frames.ImageFrame()[static_cast<std::size_t>(y * frames.Geometry.Width + x)];
    }
    void FillPlane(std::size_t plane, uint16_t value) {
        std::fill_n(frames.ColourPlanes()[plane], frames.Geometry.PixelCount, value);
    }

    FrameStore frames;
    ScriptHost host;
};

TEST(ColourBalance, OnePlaneByStartMinAndMax) {
    struct Case {
        PlaneBalance balance;
        std::vector<uint16_t> in, want;
    };
    const Case cases[] = {
        // A positive Start darkens by Start x 256, keeps saturated samples, ignores Min and Max.
        {{4, 50, 100}, {0, 1000, 1024, 1025, 5000, 65534, 65535}, {0, 0, 0, 1, 3976, 64510, 65535}},
        // Min -2 lifts by 512 below 62720, then 0..65279 spreads over the full scale: v + v/256.
        {{0, -2, 255},
         {0, 100, 62719, 62720, 65279, 65280, 65535},
         {514, 614, 63477, 62965, 65533, 65535, 65535}},
        // Min 10, Max 20: below 2560 black, from 5120 white, a straight ramp between.
        {{0, 10, 20},
         {0, 2559, 2560, 3840, 5119, 5120, 65535},
         {0, 0, 0, 32767, 65509, 65535, 65535}},
        // A Max above 255 spreads the range past full scale: 65535 x 65535 / 76800.
        {{0, 0, 300}, {0, 65535}, {0, 55922}},
        // A Max not above Min would divide by nothing: Min up is all white.
        {{0, 40, 40}, {10239, 10240, 65535}, {0, 65535, 65535}},
    };
    std::vector<uint16_t> table(65536, 7);
    for (const Case& c : cases) {
        std::vector<uint16_t> plane = c.in;
        BalancePlane(plane.data(), plane.size(), c.balance, table.data());
        EXPECT_EQ(plane, c.want) << c.balance.start << " " << c.balance.min << " " << c.balance.max;
    }
}

TEST_F(ColourToolsTest, BalanceGoesBlueRedGreenWithItsProgress) {
    Shape(4, 2);
    FillPlane(kRedPlane, 2000);
    FillPlane(kBluePlane, 3000);
    FillPlane(kGreenPlane, 4000);
    std::array<PlaneBalance, 3> balance{};
    balance[kRedPlane] = {4, 0, 255};
    balance[kBluePlane] = {1, 0, 255};
    balance[kGreenPlane] = {0, 0, 255};
    host.OpenProgress("x");
    BalanceColours(frames, host, balance);
    EXPECT_EQ(At(kRedPlane, 3, 1), 2000 - 1024);
    EXPECT_EQ(At(kBluePlane, 3, 1), 3000 - 256);
    EXPECT_EQ(At(kGreenPlane, 3, 1), 4000 + 4000 / 256);
    EXPECT_EQ(host.progressSteps(), 3);
}

TEST_F(ColourToolsTest, HistogramSkipsTheLabelRowsAndFindsTheFoot) {
    Shape(500, 20);  // ten label rows of 5000 samples, then 5000 more
    FillPlane(kRedPlane, 3 * 512 + 7);
    std::fill_n(frames.ColourPlanes()[kRedPlane], 5000, uint16_t{512});
    PlaneHistogram h;
    CountPlaneHistogram(frames, kRedPlane, h);
    EXPECT_EQ(h[1], 0u);
    EXPECT_EQ(h[3], 5000u);
    EXPECT_EQ(HistogramFoot(h), 3);

    PlaneHistogram feet{};
    EXPECT_EQ(HistogramFoot(feet), 1);  // none above 4000
    feet[0] = 9000;
    feet[127] = 9000;
    feet[126] = 4000;
    EXPECT_EQ(HistogramFoot(feet), 1);  // bins 0 and 127 never count, and 4000 is not enough
    feet[126] = 4001;
    EXPECT_EQ(HistogramFoot(feet), 126);
}

TEST(HistogramBalance, OnlyTheLowestPlaneIsRaisedAndTiesGoToBlue) {
    struct Case {
        int32_t red, green, blue;
        std::size_t plane;
        uint16_t offset;
    };
    const Case cases[] = {
        {2, 5, 5, kRedPlane, 921},    // 3 x 307.2
        {5, 4, 5, kGreenPlane, 307},  // 307.2
        {5, 5, 1, kBluePlane, 1228},  // 4 x 307.2
        {3, 3, 5, kBluePlane, 0},     // red and green tie: blue, which needs nothing
        {5, 3, 3, kBluePlane, 614},   // green and blue tie
        {4, 4, 4, kBluePlane, 0},    {1, 126, 126, kRedPlane, 38400},
    };
    for (const Case& c : cases) {
        const HistogramRaise r = ChooseHistogramRaise(c.red, c.green, c.blue);
        EXPECT_EQ(r.plane, c.plane) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(r.offset, c.offset) << c.red << " " << c.green << " " << c.blue;
    }
}

TEST_F(ColourToolsTest, HistogramBalanceRaisesBlueBelowItsCeiling) {
    Shape(500, 20);
    FillPlane(kRedPlane, 5 * 512);
    FillPlane(kGreenPlane, 5 * 512);
    FillPlane(kBluePlane, 3 * 512);
    // Near the top: 65535 - 614 = 64921 stays, one below it is raised.
    At(kBluePlane, 0, 0) = 64921;
    At(kBluePlane, 1, 0) = 64920;
    At(kBluePlane, 2, 0) = 65535;
    const HistogramRaise r = BalanceColourHistogram(frames);
    EXPECT_EQ(r.plane, kBluePlane);
    EXPECT_EQ(r.offset, 614);
    EXPECT_EQ(At(kBluePlane, 0, 0), 64921);
    EXPECT_EQ(At(kBluePlane, 1, 0), 65534);
    EXPECT_EQ(At(kBluePlane, 2, 0), 65535);
    EXPECT_EQ(At(kBluePlane, 499, 19), 3 * 512 + 614);
    EXPECT_EQ(At(kRedPlane, 499, 19), 5 * 512);
    EXPECT_EQ(At(kGreenPlane, 499, 19), 5 * 512);
}

class ChromatismTest : public ColourToolsTest {
  protected:
    // Every sample says where it came from: 100 x row + column (+ 50 in blue, + 70 in green).
    void Mark(int32_t w, int32_t h) {
        Shape(w, h);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                At(kRedPlane, x, y) = static_cast<uint16_t>(100 * y + x);
                At(kBluePlane, x, y) = static_cast<uint16_t>(100 * y + x + 50);
                At(kGreenPlane, x, y) = static_cast<uint16_t>(100 * y + x + 70);
            }
        }
        TakeColourUndoCopy(frames);
    }
};

TEST_F(ChromatismTest, RedTwoLeftKeepsItsLastTwoColumnsAndBlueMovesDown) {
    Mark(8, 6);
    ShiftChromatism(frames, {2, 0, 0, -1});
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t redFrom = x + 2 < 8 ? x + 2 : x;
            const int32_t blueRow = y >= 1 ? y - 1 : y;
            EXPECT_EQ(At(kRedPlane, x, y), 100 * y + redFrom) << x << "," << y;
            EXPECT_EQ(At(kBluePlane, x, y), 100 * blueRow + x + 50) << x << "," << y;
            EXPECT_EQ(At(kGreenPlane, x, y), 100 * y + x + 70) << x << "," << y;
        }
    }
}

TEST_F(ChromatismTest, BothDirectionsAndTheLabelRowsStay) {
    Mark(6, 14);
    Lum(4, 0) = 30;  // samples 4 and 5 add up to 34: a labelled frame
    Lum(5, 0) = 4;
    ShiftChromatism(frames, {-1, 3, 0, 0});
    for (int32_t y = 0; y < 14; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            int32_t row = y;
            int32_t column = x;
            if (y >= 10) {
                row = y + 3 < 14 ? y + 3 : y;
                column = x >= 1 ? x - 1 : x;
            }
            EXPECT_EQ(At(kRedPlane, x, y), 100 * row + column) << x << "," << y;
            EXPECT_EQ(At(kBluePlane, x, y), 100 * y + x + 50) << x << "," << y;
        }
    }
    // Rows above the label line are never a source either: row 10 moved up by 3 stays.
    Mark(6, 14);
    Lum(4, 0) = 30;
    Lum(5, 0) = 4;
    ShiftChromatism(frames, {0, -3, 0, 0});
    EXPECT_EQ(At(kRedPlane, 2, 10), 1002);
    EXPECT_EQ(At(kRedPlane, 2, 13), 1002);
}

// A plain low-pass with the same kernels, edges kept, for checking against.
std::vector<int32_t> Reference(const std::vector<int32_t>& in, int w, int h, int r) {
    static const int k3[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    static const int k5[5][5] = {
        {0, 1, 2, 1, 0}, {1, 4, 8, 4, 1}, {2, 8, 16, 8, 2}, {1, 4, 8, 4, 1}, {0, 1, 2, 1, 0}};
    std::vector<int32_t> out = in;
    for (int y = r; y < h - r; ++y) {
        for (int x = r; x < w - r; ++x) {
            int sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += (r == 1 ? k3[dy + 1][dx + 1] : k5[dy + 2][dx + 2]) *
                           in[static_cast<std::size_t>((y + dy) * w + x + dx)];
            out[static_cast<std::size_t>(y * w + x)] = sum / (r == 1 ? 16 : 80);
        }
    }
    return out;
}

TEST_F(ColourToolsTest, LowPassSpreadsAnImpulseAndKeepsTheEdges) {
    Shape(7, 7);
    for (std::size_t plane = 0; plane < 3; ++plane) {
        FillPlane(plane, 0);
        std::fill_n(frames.ColourWorkPlanes()[plane], 49, uint16_t{9999});  // stale contents
    }
    At(kRedPlane, 3, 3) = 1600;
    At(kRedPlane, 0, 0) = 777;
    At(kRedPlane, 6, 4) = 555;
    LowPassColour(frames, LowPassKernel::Small3x3);
    EXPECT_EQ(At(kRedPlane, 3, 3), 400);
    EXPECT_EQ(At(kRedPlane, 3, 2), 200);
    EXPECT_EQ(At(kRedPlane, 2, 2), 100);
    EXPECT_EQ(At(kRedPlane, 1, 1), 777 / 16);
    EXPECT_EQ(At(kRedPlane, 5, 4), 555 * 2 / 16);
    EXPECT_EQ(At(kRedPlane, 0, 0), 777);
    EXPECT_EQ(At(kRedPlane, 6, 4), 555);
    EXPECT_EQ(At(kBluePlane, 0, 6), 0);

    Shape(9, 9);
    FillPlane(kRedPlane, 0);
    At(kRedPlane, 4, 4) = 800;
    At(kRedPlane, 0, 4) = 700;
    LowPassColour(frames, LowPassKernel::Large5x5);
    EXPECT_EQ(At(kRedPlane, 4, 4), 160);
    EXPECT_EQ(At(kRedPlane, 5, 4), 80);
    EXPECT_EQ(At(kRedPlane, 3, 5), 40);
    EXPECT_EQ(At(kRedPlane, 4, 2), 20);
    EXPECT_EQ(At(kRedPlane, 2, 2), 0);  // a corner of the kernel weighs nothing
    EXPECT_EQ(At(kRedPlane, 2, 4), (700 * 2 + 800 * 2) / 80);
    EXPECT_EQ(At(kRedPlane, 1, 4), 0);  // within reach of the edge: kept
    EXPECT_EQ(At(kRedPlane, 0, 4), 700);
}

TEST_F(ColourToolsTest, OverloadSmoothingOnASaturatedStar) {
    constexpr int32_t w = 24;
    constexpr int32_t h = 7;
    Shape(w, h);
    const uint16_t base[3] = {1000, 2000, 3000};  // red, blue, green
    for (std::size_t plane = 0; plane < 3; ++plane)
        FillPlane(plane, base[plane]);
    std::fill_n(frames.ImageFrame(), w * h, uint16_t{20000});
    // A star saturated in two samples of row 3, and one in row 0, which is never looked at.
    for (const auto& [x, y] : {std::pair{10, 3}, std::pair{11, 3}, std::pair{10, 0}}) {
        Lum(x, y) = 65535;
        for (std::size_t plane = 0; plane < 3; ++plane)
            At(plane, x, y) = 65535;
    }
    // A bright but unsaturated sample: neither pass touches it.
    Lum(16, 5) = 50000;

    SmoothColourOverload(frames);

    // x = 10: four unsaturated samples on the right, so the run ends at 1 - 4 and the luminance,
    // with a saturated neighbour, stays full. x = 11: the colour of its neighbours, and its
    // luminance falls by ((65535 - 20000) x 3 mod 65536) / 6 = 5533 / 6.
    EXPECT_EQ(Lum(10, 3), 65535);
    EXPECT_EQ(Lum(11, 3), 65535 - 922);
    EXPECT_EQ(Lum(10, 0), 65535);
    EXPECT_EQ(Lum(16, 5), 50000);

    // The planes before the low-pass, by hand: the two samples on each side of x = 10 fade
    // halfway to white, x = 10 is white, x = 11 took its neighbours' colour before it faded.
    for (std::size_t plane = 0; plane < 3; ++plane) {
        std::vector<int32_t> want(static_cast<std::size_t>(w * h), base[plane]);
        const auto fade = static_cast<int32_t>(base[plane] + (65535 - base[plane]) / 2);
        for (int32_t x : {8, 9, 11, 12})
            want[static_cast<std::size_t>(3 * w + x)] = fade;
        want[static_cast<std::size_t>(3 * w + 10)] = 65535;
        want[10] = 65535;  // row 0 is not smoothed
        want = Reference(Reference(Reference(want, w, h, 2), w, h, 1), w, h, 1);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(At(plane, x, y), want[static_cast<std::size_t>(y * w + x)])
                    << plane << ": " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace qdm
