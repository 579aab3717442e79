/*
 * Builds the line segments, rectangles and text of the histogram, row-profile and 3-D windows,
 * each call into a fresh ToolReport. SampleStep picks the column step so full and binned frames
 * give traces of one width. ThreeDTrace marks its report to be appended, and lastHeight carries
 * colour state from one of its calls to the next.
 */
#include "analysis/plots.h"

#include <cstdio>
#include <string>

namespace qdm {
namespace {

// A full-scale sample rises 170 pixels.
constexpr int32_t kLevelsPerPixel = 384;

// The binned geometry plots every sample of its 696-sample rows; the full geometry every second
// one of its 1392, at half its column: both traces are 696 points wide.
int32_t SampleStep(const FrameStore& frames) {
    return frames.BinnedMode ? 1 : 2;
}

}  // namespace

ToolReport HistogramReport(const std::array<uint32_t, 257>& counts) {
    ToolReport r;
    r.window = std::string(kHistogramWindow);
    r.lines.push_back({5, 5, 5, 213, kAxisBlue});
    r.lines.push_back({5, 213, 263, 213, kAxisBlue});
    for (int32_t x = 40; x <= 264; x += 32) {
        // Ticks fall at 40, 72, ..., 264: those at 72 and 200 reach 220, the one at 136 reaches
        // 224, the rest 217.
        const int32_t end = (x == 72 || x == 200) ? 220 : x == 136 ? 224 : 217;
        r.lines.push_back({x, 213, x, end, kAxisBlue});
    }
    std::string listing = "val         count \n";
    int listed = 0;
    // Only levels 0..255 get a bar; the 257th counter is not drawn.
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t height = counts[static_cast<std::size_t>(i)] / 5;
        ReportColour colour = kPlotGrey;
        // A count of 1234 gives height 246, above the cap: the bar is red and 210 high, and the
        // listing shows 1230, the height times 5.
        if (height > static_cast<uint32_t>(kHistogramBarCap)) {
            colour = kCappedRed;
            if (listed < kHistogramListed) {
                char line[48];
                std::snprintf(line, sizeof line, "%04d  %9u \n", i, height * 5);
                listing += line;
                ++listed;
            }
            height = kHistogramBarCap;
        }
        const auto h = static_cast<int32_t>(height);
        r.lines.push_back({i + 8, 210, i + 8, 210 - h, colour});
    }
    r.texts.push_back({270, 2, listing, {0, 0, 0}, 120, 268});
    r.fields.emplace_back("listing", listing);
    return r;
}

ToolReport RowProfileReport(const FrameStore& frames, int32_t row) {
    ToolReport r;
    r.window = std::string(kRowProfileWindow);
    r.fields.emplace_back("row", std::to_string(row));
    r.rects.push_back({2, 2, 668, 200, kPanelWhite, true});
    const FrameGeometry& g = frames.Geometry;
    // The row field and the panel are already in the report, so a row off the frame still names
    // itself.
    if (row < 0 || row > g.LastRow)
        return r;
    const uint16_t* samples = frames.ImageFrame() + static_cast<std::size_t>(row) * g.Width;
    const int32_t step = SampleStep(frames);
    int32_t x = 4;
    int32_t y = 198;
    r.lines.reserve(static_cast<std::size_t>(g.Width / step));
    for (int32_t column = 0; column < g.Width; column += step) {
        // Points start at x 5 after a first segment from (4, 198); a sample of 38400 plots at y
        // 198 - 100 = 98.
        const int32_t nx = column / step + 5;
        const int32_t ny = 198 - samples[column] / kLevelsPerPixel;
        r.lines.push_back({x, y, nx, ny, kPlotGrey});
        x = nx;
        y = ny;
    }
    return r;
}

ToolReport ThreeDTrace(const FrameStore& frames, int line, int32_t& lastHeight) {
    ToolReport r;
    r.window = std::string(kThreeDWindow);
    r.canvasWidth = kThreeDWidth;
    r.canvasHeight = kThreeDHeight;
    r.append = true;
    const FrameGeometry& g = frames.Geometry;
    const int32_t step = SampleStep(frames);
    // Every eighth row of the full frame, every fourth of the binned one: the same rows of sky.
    const int32_t row = line * 4 * step;
    if (line < kThreeDFirstLine || line > kThreeDLastLine || row > g.LastRow)
        return r;
    const int32_t x0 = 135 - (line - kThreeDFirstLine);
    const int32_t base = line + 186;
    const uint16_t* samples = frames.ImageFrame() + static_cast<std::size_t>(row) * g.Width;
    int32_t x = x0;
    int32_t y = base;
    r.lines.reserve(static_cast<std::size_t>(g.Width / step));
    for (int32_t column = 0; column < g.Width; column += step) {
        const int32_t height = samples[column] / kLevelsPerPixel;
        const int32_t nx = x0 + column / step;
        const int32_t ny = line - height + 186;
        // A point higher than the one before is drawn lighter; the first comparison uses the
        // previous trace's last height.
        r.lines.push_back({x, y, nx, ny, height > lastHeight ? kRisingGrey : kPlotGrey});
        lastHeight = height;
        x = nx;
        y = ny;
    }
    return r;
}

}  // namespace qdm
