/*
 * Tests the plot reports. The histogram is built from a 257-entry count array. The row profile
 * reads one frame row. The 3-D trace draws one trace per call and passes the previous height on
 * through `last`. Tests find lines by coordinates and colour, and read fields by name.
 */
#include "analysis/plots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qdm {
namespace {

constexpr ReportColour kBlue{0, 0, 255};
constexpr ReportColour kGrey{128, 128, 128};
constexpr ReportColour kRed{255, 0, 0};
constexpr ReportColour kLightGrey{192, 192, 192};

// The bar of display level `level`: the vertical line standing at x = level + 8 on y = 210.
const ReportLine* Bar(const ToolReport& r, int level) {
    // Returns the first vertical line at x = level + 8 with its base on y = 210, or `nullptr` when
    // there is none.
    for (const ReportLine& l : r.lines) {
        if (l.x0 == level + 8 && l.x1 == level + 8 && l.y0 == 210)
            return &l;
    }
    return nullptr;
}

std::string Field(const ToolReport& r, const std::string& name) {
    for (const auto& [n, v] : r.fields) {
        if (n == name)
            return v;
    }
    return "(none)";
}

// The blue lines are the y axis, the x axis, and ticks every 32 pixels from x 40. Tick lengths are
// 4, 7 or 11 pixels, and the longest is at 136. The vector compare also checks their order.
TEST(HistogramPlot, AxesAndTicksInBlue) {
    const ToolReport r = HistogramReport({});
    std::vector<std::vector<int>> blue;
    for (const ReportLine& l : r.lines) {
        if (l.colour == kBlue)
            blue.push_back({l.x0, l.y0, l.x1, l.y1});
    }
    const std::vector<std::vector<int>> expected = {
        {5, 5, 5, 213},       {5, 213, 263, 213},   {40, 213, 40, 217},   {72, 213, 72, 220},
        {104, 213, 104, 217}, {136, 213, 136, 224}, {168, 213, 168, 217}, {200, 213, 200, 220},
        {232, 213, 232, 217}, {264, 213, 264, 217},
    };
    EXPECT_EQ(blue, expected);
    EXPECT_EQ(r.window, "Histogram of Current Image");
}

// A bar's top is 210 - count / 5, with integer division, clamped at 0. For example, 4 gives 210
// and 5 gives 209. A count of 1054 reaches exactly 0 and stays grey. From 1055 the uncut height
// 211 passes 210, so the bar is red.
TEST(HistogramPlot, BarsAreCountOverFiveCappedAt210InRed) {
    struct Case {
        int level;
        uint32_t count;
        int top;  // y of the bar's upper end
        ReportColour colour;
    };
    const Case cases[] = {
        {0, 0, 210, kGrey}, {1, 4, 210, kGrey}, {2, 5, 209, kGrey},    {3, 1054, 0, kGrey},
        {4, 1057, 0, kRed}, {5, 1055, 0, kRed}, {255, 70000, 0, kRed}, {6, 100000000, 0, kRed},
    };
    // Levels not named in the cases stay at zero.
    std::array<uint32_t, 257> counts{};
    for (const Case& c : cases)
        counts[static_cast<std::size_t>(c.level)] = c.count;
    const ToolReport r = HistogramReport(counts);
    for (const Case& c : cases) {
        const ReportLine* bar = Bar(r, c.level);
        ASSERT_NE(bar, nullptr) << c.level;
        EXPECT_EQ(bar->y1, c.top) << c.level;
        EXPECT_EQ(bar->colour, c.colour) << c.level;
    }
    // Listed with the count the bar stands for: its uncut height times five.
    EXPECT_EQ(Field(r, "listing"),
              "val         count \n"
              "0004       1055 \n"
              "0005       1055 \n"
              "0006  100000000 \n"
              "0255      70000 \n");
    // The same listing is also drawn as one text at (270, 2).
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].text, Field(r, "listing"));
    EXPECT_EQ(r.texts[0].x, 270);
    EXPECT_EQ(r.texts[0].y, 2);
}

TEST(HistogramPlot, OnlyTheFirstFifteenCappedLevelsAreListed) {
    std::array<uint32_t, 257> counts{};
    for (int level = 100; level < 120; ++level)
        counts[static_cast<std::size_t>(level)] = 2000;
    const ToolReport r = HistogramReport(counts);
    const std::string listing = Field(r, "listing");
    // There is one header line plus 15 listed levels, although all 20 levels are capped.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 16);
    EXPECT_NE(listing.find("0100       2000 \n"), std::string::npos);
    EXPECT_NE(listing.find("0114       2000 \n"), std::string::npos);
    EXPECT_EQ(listing.find("0115"), std::string::npos);
    for (int level = 100; level < 120; ++level)
        EXPECT_EQ(Bar(r, level)->colour, kRed) << level;
}

class PlotFrame : public ::testing::Test {
  protected:
    // Must run before `FillRow` or `FillFrame`, since both use the `Width` and `PixelCount` that
    // `SetGeometry` sets.
    void UseGeometry(bool binned) {
        frames.BinnedMode = binned ? 1 : 0;
        SetGeometry(frames);
    }
    void FillRow(int32_t row, uint16_t (*value)(int32_t column)) {
        uint16_t* at = frames.ImageFrame() + static_cast<std::size_t>(row) * frames.Geometry.Width;
        for (int32_t x = 0; x < frames.Geometry.Width; ++x)
            at[x] = value(x);
    }
    void FillFrame(uint16_t value) {
        std::fill_n(frames.ImageFrame(), frames.Geometry.PixelCount, value);
    }
    FrameStore frames;
};

// Heights drop one pixel per 384 counts from a base of 198. For example, 65535 / 384 = 170, so the
// line sits at 198 - 170 = 28. Both geometries give 696 segments from x 4 to 700.
TEST_F(PlotFrame, RowProfileOfFullScaleIsFlatAt28AndSpans5To700) {
    for (const bool binned : {false, true}) {
        UseGeometry(binned);
        FillFrame(65535);
        const ToolReport r = RowProfileReport(frames, 250);
        ASSERT_EQ(r.lines.size(), 696u) << binned;
        EXPECT_EQ(r.lines.front().x0, 4);
        EXPECT_EQ(r.lines.front().y0, 198);
        EXPECT_EQ(r.lines.front().x1, 5);
        EXPECT_EQ(r.lines.back().x1, 700);
        for (const ReportLine& l : r.lines) {
            EXPECT_EQ(l.y1, 28);
            EXPECT_EQ(l.colour, kGrey);
        }
        ASSERT_EQ(r.rects.size(), 1u);
        EXPECT_EQ(r.rects[0].left, 2);
        EXPECT_EQ(r.rects[0].right, 668);
        EXPECT_EQ(r.rects[0].bottom, 200);
        EXPECT_TRUE(r.rects[0].filled);
        EXPECT_EQ(Field(r, "row"), "250");
    }
}

// The full geometry samples only the even columns, so every point stays at the base. Binned reads
// each column: 38400 / 384 = 100, putting segment 1 at y 98 and ending it at x 6.
TEST_F(PlotFrame, FullGeometryPlotsEverySecondColumnBinnedEveryOne) {
    // Odd columns bright, even columns dark: the full frame's trace never sees the bright ones.
    auto oddBright = [](int32_t x) -> uint16_t { return x % 2 ? 38400 : 0; };
    UseGeometry(false);
    FillRow(17, oddBright);
    for (const ReportLine& l : RowProfileReport(frames, 17).lines)
        EXPECT_EQ(l.y1, 198);
    UseGeometry(true);
    FillRow(17, oddBright);
    const ToolReport binned = RowProfileReport(frames, 17);
    EXPECT_EQ(binned.lines[0].y1, 198);
    EXPECT_EQ(binned.lines[1].y1, 98);
    EXPECT_EQ(binned.lines[1].x1, 6);
}

TEST_F(PlotFrame, RowProfileOffTheFrameDrawsOnlyThePanel) {
    UseGeometry(true);
    // These rows lie outside the binned frame, so only the panel rectangle is drawn.
    for (const int32_t row : {-1, 520, 1039}) {
        const ToolReport r = RowProfileReport(frames, row);
        EXPECT_TRUE(r.lines.empty()) << row;
        EXPECT_EQ(r.rects.size(), 1u);
    }
}

// Trace n starts at x 137 - n on base y n + 186 and reads row n × every. That row holds n × 384,
// which rises n pixels, so every segment ends at y 186.
TEST_F(PlotFrame, ThreeDTracesStartOnePixelFurtherLeftAndReadEveryEighthOrFourthRow) {
    for (const bool binned : {false, true}) {
        UseGeometry(binned);
        // Rows that are plotted carry their own trace number as height; all others are full
        // scale, so a trace from the wrong row stands out.
        const int32_t every = binned ? 4 : 8;
        uint16_t* image = frames.ImageFrame();
        for (int32_t y = 0; y < frames.Geometry.Height; ++y) {
            // Rows that no trace reads are full scale, so a wrong row would lift its segments far
            // from 186.
            const auto v = static_cast<uint16_t>(y % every == 0 ? (y / every) * 384 : 65535);
            std::fill_n(image + static_cast<std::size_t>(y) * frames.Geometry.Width,
                        frames.Geometry.Width, v);
        }
        int32_t last = 0;
        for (int line = 2; line <= 129; ++line) {
            const ToolReport r = ThreeDTrace(frames, line, last);
            ASSERT_EQ(r.lines.size(), 696u);
            const int x0 = 137 - line;
            EXPECT_EQ(r.lines.front().x0, x0) << line;
            EXPECT_EQ(r.lines.front().y0, line + 186);
            EXPECT_EQ(r.lines.front().x1, x0);
            EXPECT_EQ(r.lines.back().x1, x0 + 695);
            for (const ReportLine& l : r.lines)
                ASSERT_EQ(l.y1, 186) << "line " << line << (binned ? " binned" : " full");
            EXPECT_TRUE(r.append);
            EXPECT_EQ(r.canvasWidth, 794);
            EXPECT_EQ(r.canvasHeight, 384);
        }
        // `last` holds the height of the trace's final segment, here 129.
        EXPECT_EQ(last, 129);
    }
}

// In binned mode, trace 2 reads row 8 (2 × 4) and trace 3 reads row 12. A segment is light grey
// only when it rises above the height before it. The first segment compares against the `last`
// passed in.
TEST_F(PlotFrame, ThreeDRisingSegmentsAreLightGreyAcrossTraces) {
    UseGeometry(true);
    FillFrame(0);
    uint16_t* row2 = frames.ImageFrame() + 8 * 696;
    row2[0] = 384 * 2;
    row2[1] = 384 * 2;
    row2[2] = 384 * 5;
    row2[695] = 384 * 3;
    uint16_t* row3 = frames.ImageFrame() + 12 * 696;
    row3[0] = 384 * 4;
    int32_t last = 0;
    const ToolReport first = ThreeDTrace(frames, 2, last);
    EXPECT_EQ(first.lines[0].colour, kLightGrey);  // 2 over the starting 0
    EXPECT_EQ(first.lines[1].colour, kGrey);       // level
    EXPECT_EQ(first.lines[2].colour, kLightGrey);
    EXPECT_EQ(first.lines[3].colour, kGrey);  // falling
    EXPECT_EQ(last, 3);
    const ToolReport second = ThreeDTrace(frames, 3, last);
    EXPECT_EQ(second.lines[0].colour, kLightGrey);  // 4 over the last trace's 3
    int32_t low = 5;
    // Starting from 5, a height of 4 does not rise, so the segment is grey.
    EXPECT_EQ(ThreeDTrace(frames, 3, low).lines[0].colour, kGrey);
}

}  // namespace
}  // namespace qdm
