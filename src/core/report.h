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

class DialogModel;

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
// A filled rectangle is outlined in black, as a window's default pen draws it; right and bottom
// are outside it, as in the window's own rectangles.
struct ReportRect {
    int32_t left, top, right, bottom;
    ReportColour colour;
    bool filled = false;
};
struct ReportText {
    int32_t x, y;
    std::string text;
    ReportColour colour;
    // When given, the text is laid out in this box, line by line ("\n" breaks a line).
    int32_t width = 0;
    int32_t height = 0;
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
    // The window's buttons, radio buttons and fields, which it binds its controls to; none for a
    // window that only shows a picture. The model outlives the window: the core closes the window
    // (ReportSink::Close) before it lets the model go. A window closed by its own frame calls the
    // model's Reject().
    DialogModel* controls = nullptr;
    // A picture of this size kept off the screen (white at first): the drawing goes into it and
    // every paint copies it, so a plot built in steps is drawn only once.
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    // The lines, rectangles and texts add to what the window already shows (the next step of a
    // plot that grows) instead of replacing it.
    bool append = false;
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
