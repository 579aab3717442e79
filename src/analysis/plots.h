#pragma once
// The drawings of the histogram, row-profile and 3-D windows, in window pixels. They read the
// frame and the histogram counters and change nothing.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/frame_store.h"
#include "core/report.h"

namespace qdm {

constexpr std::string_view kHistogramWindow = "Histogram of Current Image";
constexpr std::string_view kRowProfileWindow = "INTENSITY PROFILE OF ONE ROW";
constexpr std::string_view kThreeDWindow = "3-D Intensity Plot";

constexpr ReportColour kAxisBlue{0, 0, 255};
constexpr ReportColour kPlotGrey{128, 128, 128};
constexpr ReportColour kCappedRed{255, 0, 0};
constexpr ReportColour kRisingGrey{192, 192, 192};
constexpr ReportColour kPanelWhite{255, 255, 255};

// The bars scale 5 pixels to a count and stop at this height; a taller bar is red.
constexpr int32_t kHistogramBarCap = 210;
// How many capped values the listing names.
constexpr int kHistogramListed = 15;

// Axes, ticks, one bar per display level 0..255 and the listing of the first capped levels
// (the field "listing" holds the same text).
ToolReport HistogramReport(const std::array<uint32_t, 257>& counts);

// The panel and the trace of one image row (field "row"). A row outside the frame draws the
// empty panel.
ToolReport RowProfileReport(const FrameStore& frames, int32_t row);

// The 3-D plot has this many traces, drawn into a picture of this size.
constexpr int kThreeDFirstLine = 2;
constexpr int kThreeDLastLine = 129;
constexpr int32_t kThreeDWidth = 794;
constexpr int32_t kThreeDHeight = 384;

// One trace of the 3-D plot (line 2..129), appended to the picture. `lastHeight` carries the
// height of the previous trace's last point into the first segment's colour and is left at this
// trace's last height.
ToolReport ThreeDTrace(const FrameStore& frames, int line, int32_t& lastHeight);

}  // namespace qdm
