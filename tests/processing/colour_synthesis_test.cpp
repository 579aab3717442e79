// Colour synthesis, single-colour extraction, the mono image from one cell site, and the
// anti-alias, each on the full frame of the store.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/frame_store.h"
#include "core/quiet_host.h"
#include "processing/colour/anti_alias.h"
#include "processing/colour/colour_synthesis.h"

namespace qdm {
namespace {

class RecordingHost : public QuietHost {
  public:
    void OpenProgress(std::string_view caption) override { caption_ = caption; }
    void SetProgress(int position) override { positions_.push_back(position); }
    const std::string& caption() const { return caption_; }
    const std::vector<int>& positions() const { return positions_; }

  private:
    std::string caption_;
    std::vector<int> positions_;
};

class ColourSynthesisTest : public ::testing::Test {
  protected:
    ColourSynthesisTest() { SetGeometry(frames); }
    int32_t W() const { return frames.Geometry.Width; }
    int32_t H() const { return frames.Geometry.Height; }
    uint16_t& Image(int32_t x, int32_t y) { return frames.ImageFrame()[y * W() + x]; }
    uint16_t Plane(std::size_t p, int32_t x, int32_t y) const {
        return frames.ColourPlanes()[p][y * W() + x];
    }
    uint16_t Work(int32_t x, int32_t y) const { return frames.WorkFrame()[y * W() + x]; }
    // A mosaic with red at column parity px and row parity py, blue diagonally from it.
    void Mosaic(int px, int py, uint16_t red, uint16_t green, uint16_t blue) {
        for (int32_t y = 0; y < H(); ++y)
            for (int32_t x = 0; x < W(); ++x) {
                const bool redColumn = (x & 1) == px;
                const bool redRow = (y & 1) == py;
                Image(x, y) = redColumn && redRow ? red : !redColumn && !redRow ? blue : green;
            }
    }
    void FillPlanes(uint16_t value) {
        for (auto* plane : frames.ColourPlanes())
            std::fill_n(plane, kFrameSamples, value);
    }

    FrameStore frames;
    RecordingHost host;
};

struct Phase {
    int pixelOffset;
    int lineOffset;
};

// Red sits where the phase says at every matrix phase, so the same sky gives the same colours.
TEST_F(ColourSynthesisTest, EveryMatrixPhaseGivesTheSameColoursOfTheSameSky) {
    for (const Phase phase : {Phase{0, 0}, Phase{1, 0}, Phase{0, 1}, Phase{1, 1}}) {
        SCOPED_TRACE(std::to_string(phase.pixelOffset) + std::to_string(phase.lineOffset));
        Mosaic(phase.pixelOffset, phase.lineOffset, 1000, 2000, 3000);
        SynthesizeColour(frames, host, phase.pixelOffset, phase.lineOffset, 45);
        for (const auto& [x, y] :
             {std::pair{0, 0}, {1, 0}, {0, 1}, {701, 513}, {W() - 2, H() - 2}}) {
            EXPECT_EQ(Plane(0, x, y), 1333);
            EXPECT_EQ(Plane(1, x, y), 6000);
            EXPECT_EQ(Plane(2, x, y), 3076);
            EXPECT_EQ(Work(x, y), 2132);
        }
        // No window for the last column or row: no colour, the raw sample as luminance.
        for (const auto& [x, y] : {std::pair{W() - 1, 5}, {9, H() - 1}, {W() - 1, H() - 1}}) {
            EXPECT_EQ(Plane(0, x, y), 0);
            EXPECT_EQ(Plane(1, x, y), 0);
            EXPECT_EQ(Plane(2, x, y), 0);
            EXPECT_EQ(Work(x, y), Image(x, y));
        }
    }
}

// Each window on a random sky against the site table: which corner is red depends on the
// column and row flags, toggled per sample and per row from the two offsets.
TEST_F(ColourSynthesisTest, WindowsTakeTheirSitesFromTheFlagTable) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(0, 65535);
    for (int32_t i = 0; i < W() * H(); ++i)
        frames.ImageFrame()[i] = static_cast<uint16_t>(sample(random));
    for (const Phase phase : {Phase{0, 0}, Phase{1, 0}, Phase{0, 1}, Phase{1, 1}}) {
        SynthesizeColour(frames, host, phase.pixelOffset, phase.lineOffset, 37);
        for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {800, 601}, {3, 998}}) {
            const int r = phase.lineOffset ^ (y & 1);
            const int c = phase.pixelOffset ^ (x & 1);
            const int32_t a = Image(x, y), b = Image(x + 1, y), cc = Image(x, y + 1),
                          d = Image(x + 1, y + 1);
            const int32_t red = r == 0 ? (c == 0 ? a : b) : (c == 0 ? cc : d);
            const int32_t blue = r == 0 ? (c == 0 ? d : cc) : (c == 0 ? b : a);
            const int32_t greens = a + b + cc + d - red - blue;
            EXPECT_EQ(Plane(0, x, y), std::min(red * 60 / 37, 65535)) << x << "," << y;
            EXPECT_EQ(Plane(1, x, y), std::min(blue * 60 / 30, 65535));
            EXPECT_EQ(Plane(2, x, y), std::min((greens / 2) * 60 / 39, 65535));
            const double l = (red + blue + greens / 3) / 3;
            EXPECT_EQ(Work(x, y), std::min(static_cast<int32_t>(l * 1.2), 65535));
        }
    }
}

TEST_F(ColourSynthesisTest, RedGainFollowsDaylightAndTheInfraredFilter) {
    struct Case {
        bool daylight, ir;
        uint16_t red;
    };
    for (const Case c : {Case{false, false, 1333}, Case{true, false, 1621}, Case{false, true, 1500},
                         Case{true, true, 1538}}) {
        Mosaic(0, 0, 1000, 2000, 3000);
        SynthesizeColour(frames, host, 0, 0, RedGainDivisor(c.daylight, c.ir));
        EXPECT_EQ(Plane(0, 10, 10), c.red) << c.daylight << c.ir;
        EXPECT_EQ(Plane(1, 10, 10), 6000);
    }
}

// The gains take samples past the 16-bit range: they stop at 65,535 and never wrap.
TEST_F(ColourSynthesisTest, SaturatedSitesStopAtTheTop) {
    Mosaic(0, 0, 65535, 65535, 65535);
    SynthesizeColour(frames, host, 0, 0, 37);
    EXPECT_EQ(Plane(0, 4, 4), 65535);
    EXPECT_EQ(Plane(1, 4, 4), 65535);
    EXPECT_EQ(Plane(2, 4, 4), 65535);
    EXPECT_EQ(Work(4, 4), 65535);
    Mosaic(0, 0, 40000, 40000, 40000);
    SynthesizeColour(frames, host, 0, 0, 45);
    EXPECT_EQ(Plane(0, 4, 4), 53333);
    EXPECT_EQ(Plane(1, 4, 4), 65535);
    EXPECT_EQ(Plane(2, 4, 4), 61538);
}

// Every sample value 0..65,535 at a red, a blue and a green site, against plain integer
// arithmetic: no rounding on the way may move a quotient across a whole number.
TEST_F(ColourSynthesisTest, GainsAndLuminanceAreExactForEverySampleValue) {
    for (const int32_t divisor : {45, 37, 40, 39}) {
        // Windows at even columns of even rows with offsets 0: a red, b and c green, d blue.
        // Each window gets its own value v at every site but one green, which is v with its
        // lowest bit flipped, so that odd sums of greens come too.
        int32_t v = 0;
        for (int32_t y = 0; y + 1 < H() && v <= 65535; y += 2)
            for (int32_t x = 0; x + 1 < W() - 1 && v <= 65535; x += 2, ++v) {
                Image(x, y) = static_cast<uint16_t>(v);
                Image(x + 1, y) = static_cast<uint16_t>(v);
                Image(x, y + 1) = static_cast<uint16_t>(v ^ 1);
                Image(x + 1, y + 1) = static_cast<uint16_t>(v);
            }
        SynthesizeColour(frames, host, 0, 0, divisor);
        v = 0;
        for (int32_t y = 0; y + 1 < H() && v <= 65535; y += 2)
            for (int32_t x = 0; x + 1 < W() - 1 && v <= 65535; x += 2, ++v) {
                const int64_t greens = v + (v ^ 1);
                ASSERT_EQ(Plane(0, x, y), std::min<int64_t>(int64_t{v} * 60 / divisor, 65535))
                    << v << " / " << divisor;
                ASSERT_EQ(Plane(1, x, y), std::min(v * 2, 65535)) << v;
                ASSERT_EQ(Plane(2, x, y), std::min<int64_t>((greens / 2) * 60 / 39, 65535)) << v;
                const int64_t l = (v + v + greens / 3) / 3;
                ASSERT_EQ(Work(x, y), std::min<int64_t>(l * 12 / 10, 65535)) << v;
            }
    }
}

TEST_F(ColourSynthesisTest, TheLabelBandKeepsItsRowsAndPlanes) {
    Mosaic(0, 0, 1000, 2000, 3000);
    Image(4, 0) = 17;
    Image(5, 0) = 17;
    FillPlanes(77);
    SynthesizeColour(frames, host, 0, 0, 45);
    EXPECT_EQ(Plane(0, 4, 9), 77);
    EXPECT_EQ(Plane(2, 300, 0), 77);
    EXPECT_EQ(Work(4, 0), 17);
    EXPECT_EQ(Work(6, 9), Image(6, 9));
    // Row 10 begins the colour with the row flag at its start value.
    EXPECT_EQ(Plane(0, 4, 10), 1333);
    EXPECT_EQ(Plane(1, 4, 10), 6000);
}

TEST_F(ColourSynthesisTest, ProgressFollowsTheRowsByQuarters) {
    Mosaic(0, 0, 1, 2, 3);
    SynthesizeColour(frames, host, 0, 0, 45);
    EXPECT_EQ(host.caption(), "COLOUR CALCULATION IN PROGRESS");
    ASSERT_EQ(host.positions().size(), static_cast<std::size_t>(H() - 1));
    EXPECT_EQ(host.positions()[0], 0);
    EXPECT_EQ(host.positions()[5], 1);
    EXPECT_EQ(host.positions().back(), (H() - 2) / 4);
}

// A ramp of even steps: every mean of two ramp samples symmetric about a site is the ramp's value
// at that site, so a filled cell reads the ramp wherever the chosen colour lies.
uint16_t Ramp(int32_t x, int32_t y) {
    return static_cast<uint16_t>(2 * x + 20 * y);
}

TEST_F(ColourSynthesisTest, ExtractionFillsEveryCellFromTheChosenColour) {
    struct Case {
        SiteColour colour;
        const char* name;
    };
    for (const Case c : {Case{SiteColour::Red, "red"}, Case{SiteColour::Green, "green"},
                         Case{SiteColour::Blue, "blue"}}) {
        for (const Phase phase : {Phase{0, 0}, Phase{1, 0}, Phase{0, 1}, Phase{1, 1}}) {
            SCOPED_TRACE(std::string(c.name) + std::to_string(phase.pixelOffset) +
                         std::to_string(phase.lineOffset));
            // Cells start at column 1 and at row 0: the table's red site is at column parity
            // PixelOffset but row parity 1 - LineOffset, a row away from synthesis's.
            const int px = phase.pixelOffset;
            const int py = phase.lineOffset;
            for (int32_t y = 0; y < H(); ++y)
                for (int32_t x = 0; x < W(); ++x) {
                    const bool red = (x & 1) == px && (y & 1) != py;
                    const bool blue = (x & 1) != px && (y & 1) == py;
                    const bool chosen = c.colour == SiteColour::Red    ? red
                                        : c.colour == SiteColour::Blue ? blue
                                                                       : !red && !blue;
                    Image(x, y) = chosen ? Ramp(x, y) : 60000;
                }
            ExtractColour(frames, host, c.colour, px, py);
            // The chosen site sits in the cells' bottom row: the first row has nothing above it
            // and takes the chosen sample of its cell.
            const bool bottomChosen = c.colour == SiteColour::Red    ? py == 0
                                      : c.colour == SiteColour::Blue ? py == 1
                                                                     : false;
            for (const int32_t y : {0, 1, 2, 517, H() - 3})
                for (const int32_t x : {1, 2, 3, 700, W() - 2}) {
                    if (y == 0 && bottomChosen) {
                        const int32_t chosenX =
                            (x & 1) == (c.colour == SiteColour::Red ? px : 1 - px) ? x
                            : (x & 1) == 1                                         ? x + 1
                                                                                   : x - 1;
                        EXPECT_EQ(Image(x, 0), Ramp(chosenX, 1)) << x;
                    } else {
                        EXPECT_EQ(Image(x, y), Ramp(x, y)) << x << "," << y;
                    }
                }
            // Outside the cells: column 0, the last column and the last two rows.
            for (const auto& [x, y] : {std::pair{0, 5}, {W() - 1, 6}, {8, H() - 2}, {9, H() - 1}}) {
                const bool red = (x & 1) == px && (y & 1) != py;
                const bool blue = (x & 1) != px && (y & 1) == py;
                const bool chosen = c.colour == SiteColour::Red    ? red
                                    : c.colour == SiteColour::Blue ? blue
                                                                   : !red && !blue;
                EXPECT_EQ(Image(x, y), chosen ? Ramp(x, y) : 60000) << x << "," << y;
            }
        }
    }
}

TEST_F(ColourSynthesisTest, ExtractionLeavesTheLabelBand) {
    Mosaic(0, 0, 100, 200, 300);
    Image(4, 0) = 17;
    Image(5, 0) = 17;
    const std::vector<uint16_t> band(frames.ImageFrame(), frames.ImageFrame() + 10 * W());
    ExtractColour(frames, host, SiteColour::Red, 0, 0);
    EXPECT_TRUE(std::equal(band.begin(), band.end(), frames.ImageFrame()));
    // Red of the table at (0, 0) sits at even columns of odd rows: here the mosaic's greens.
    // Row 10 begins the cells: its odd columns are blue sites, filled from the greens.
    EXPECT_EQ(Image(3, 10), 200);
    EXPECT_EQ(Image(3, 11), 200);
    EXPECT_EQ(host.caption(), "MONOCHROME COLOUR CALCULATION IN PROGRESS");
}

TEST_F(ColourSynthesisTest, MonoImageKeepsTheChosenSiteAndFillsTheRest) {
    struct Case {
        MonoSite site;
        int rp, cp;
    };
    for (const Case c :
         {Case{MonoSite::TopLeftRed, 1, 0}, Case{MonoSite::TopRightGreen, 1, 1},
          Case{MonoSite::BottomLeftGreen, 0, 0}, Case{MonoSite::BottomRightBlue, 0, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.site));
        for (int32_t y = 0; y < H(); ++y)
            for (int32_t x = 0; x < W(); ++x)
                Image(x, y) = (y & 1) == c.rp && (x & 1) == c.cp ? 2 * Ramp(x, y) : 9;
        BuildMonoImage(frames, host, c.site);
        for (const int32_t y : {1, 2, 401, H() - 2})
            for (const int32_t x : {1, 2, 600, W() - 2})
                EXPECT_EQ(Image(x, y), 2 * Ramp(x, y)) << x << "," << y;
        // The last pair of a chosen row has no right partner: the chosen sample is copied.
        const int32_t chosenRow = c.rp + 2;
        EXPECT_EQ(Image(W() - 1, chosenRow),
                  c.cp == 0 ? 2 * Ramp(W() - 2, chosenRow) : 2 * Ramp(W() - 1, chosenRow));
        // The row of the other parity at the frame's edge has no pair of rows around it.
        const int32_t edgeRow = c.rp == 1 ? 0 : H() - 1;
        EXPECT_EQ(Image(c.cp == 1 ? 2 : 3, edgeRow), 9);
    }
    EXPECT_EQ(host.positions(), (std::vector<int>{20, 100, 20, 100, 20, 100, 20, 100}));
    EXPECT_EQ(host.caption(), "BUILDING SINGLE FILTER IMAGE");
}

// Red has one bright sample on a flat sky: its smoothing leaves a residual of 1,440 there, whose
// mean over the planes, 480, gives the detail 480 mod 256 = 224 to every plane; the median drops
// the spike. Blue, near the top, stops at 65,535. The neighbours' residuals are all 0.
TEST_F(ColourSynthesisTest, AntiAliasLaysTheDetailOverTheMedians) {
    std::fill_n(frames.ColourPlanes()[0], kFrameSamples, uint16_t{1000});
    std::fill_n(frames.ColourPlanes()[1], kFrameSamples, uint16_t{65500});
    std::fill_n(frames.ColourPlanes()[2], kFrameSamples, uint16_t{1000});
    frames.ColourPlanes()[0][200 * W() + 300] = 2560;
    // Within three of the edge: kept as it is.
    frames.ColourPlanes()[0][1 * W() + 1] = 2560;
    AntiAlias(frames, host);
    EXPECT_EQ(Plane(0, 300, 200), 1224);
    EXPECT_EQ(Plane(2, 300, 200), 1224);
    EXPECT_EQ(Plane(1, 300, 200), 65535);
    for (const auto& [x, y] : {std::pair{301, 200}, {300, 197}, {303, 203}, {297, 201}}) {
        EXPECT_EQ(Plane(0, x, y), 1000) << x << "," << y;
        EXPECT_EQ(Plane(1, x, y), 65500);
    }
    EXPECT_EQ(Plane(0, 1, 1), 2560);
    EXPECT_EQ(Plane(0, 3, 3), 1000);
    EXPECT_EQ(host.caption(), "ANTI-ALIAS PROGRESS");
    // The undo copy holds the planes as they were.
    EXPECT_EQ(frames.ColourUndoPlanes()[0][200 * W() + 300], 2560);
}

// The median of a window with a bright corner block: 10 of 25 samples are high, so the 13th
// largest is low; with 13 high ones it is high.
TEST_F(ColourSynthesisTest, AntiAliasMedianIsTheThirteenthLargest) {
    for (auto* plane : frames.ColourPlanes())
        std::fill_n(plane, kFrameSamples, uint16_t{100});
    auto set = [&](int32_t x, int32_t y, uint16_t v) {
        for (auto* plane : frames.ColourPlanes())
            plane[y * W() + x] = v;
    };
    // Rows 48..49 bright over columns 0..W: the window centred on row 50 holds 10 of them.
    for (int32_t x = 0; x < W(); ++x) {
        set(x, 48, 5000);
        set(x, 49, 5000);
    }
    // A third bright row elsewhere, centred on 300 with 13 bright: rows 298..300, less 2.
    for (int32_t x = 0; x < W(); ++x)
        for (const int32_t y : {298, 299, 300})
            set(x, y, 5000);
    set(500, 298, 100);
    set(501, 298, 100);
    AntiAlias(frames, host);
    // Row 50: 10 bright samples in the window, median 100, plus the smoothing's detail there.
    const int32_t row50 = Plane(0, 500, 50);
    EXPECT_GE(row50, 100);
    EXPECT_LT(row50, 100 + 256);
    // Row 300 at column 500: 13 of 25 bright, the median is bright.
    EXPECT_GE(Plane(0, 500, 300), 5000);
}

}  // namespace
}  // namespace qdm
