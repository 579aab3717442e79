#pragma once
// What the modeless tool windows show (histogram, plots, photometry, pixel values, guiding
// information), as data: the core computes a report and pushes it to a sink; the window side
// draws it. The core never owns a window.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdm {

struct ReportColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const ReportColour&) const = default;
};

struct ReportLine {
    int32_t x0, y0, x1, y1;
    ReportColour colour;
};
struct ReportRect {
    int32_t left, top, right, bottom;
    ReportColour colour;
    bool filled = false;
};
struct ReportText {
    int32_t x, y;
    std::string text;
    ReportColour colour;
};

struct ToolReport {
    // The tool window this report is for, by its title ("Histogram of Current Image"); one
    // window of each title exists at a time.
    std::string window;
    std::vector<ReportLine> lines;
    std::vector<ReportRect> rects;
    std::vector<ReportText> texts;
    // Named values a window shows in its fields ("Lum" = "  1234").
    std::vector<std::pair<std::string, std::string>> fields;
};

class ReportSink {
  public:
    virtual ~ReportSink() = default;
    // Shows the report in its window, opening the window when it is not open yet.
    virtual void Publish(const ToolReport& report) = 0;
    virtual void Close(std::string_view window) = 0;
};

// For a host without tool windows: reports go nowhere.
class NullReportSink final : public ReportSink {
  public:
    void Publish(const ToolReport&) override {}
    void Close(std::string_view) override {}
};

}  // namespace qdm
