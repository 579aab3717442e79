// The measuring windows as the person drives them: commands, the mouse, the windows' buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/dialog_model.h"
#include "core/mouse_modes.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// The same refusal is expected from both the row plot and photometry whenever another of the three
// modes is active.
constexpr const char* kExclusive =
    "Sorry, you cannot run Photometry, Row Plot and Merging at the same time";

class AnalysisCommandsTest : public test::StateFixture {
  protected:
    // The host record is cleared first, so beeps, messages and cursors seen afterwards come from
    // this command alone. Find's result is dereferenced, so the id must be in the table.
    CommandResult Run(CommandId id) {
        host.ClearRecord();
        return program.commands().Find(id)->handler(*state);
    }
    // Points into the host's map of open windows, keyed by title; nullptr means the window is
    // closed. The pointer is only good until the map changes.
    const ToolReport* Window(const std::string& title) const {
        const auto& open = host.openReports();
        const auto it = open.find(title);
        return it == open.end() ? nullptr : &it->second;
    }
    // "(closed)" and "(none)" keep a missing window or field apart from a field whose value really
    // is empty; the first field with the name wins.
    std::string Field(const std::string& title, const std::string& name) const {
        const ToolReport* r = Window(title);
        if (r == nullptr)
            return "(closed)";
        for (const auto& [n, v] : r->fields) {
            if (n == name)
                return v;
        }
        return "(none)";
    }
    // Presses a button (or sets a control) of an open tool window.
    void Press(const std::string& title, const std::string& name, const std::string& value = "1") {
        // These ASSERTs end only this helper on failure, not the calling test, so later checks
        // still run against whatever state is left.
        const ToolReport* r = Window(title);
        ASSERT_NE(r, nullptr) << title;
        ASSERT_NE(r->controls, nullptr);
        std::string error;
        ASSERT_TRUE(r->controls->Set(name, value, error)) << error;
    }
    void FillFrame(uint16_t value) {
        // Fills exactly PixelCount samples of the current geometry, which is the part of the frame
        // the measuring windows read.
        std::fill_n(state->frames.ImageFrame(), state->frames.Geometry.PixelCount, value);
    }
};

TEST_F(AnalysisCommandsTest, ASecondHistogramBeepsTwiceASecondApart) {
    // The first histogram opens the window without a beep; a second while it is open fails with
    // two beeps, and the virtual clock shows exactly 1000 ms between them.
    EXPECT_EQ(Run(CommandId::Histogram), CommandResult::Done);
    ASSERT_NE(Window("Histogram of Current Image"), nullptr);
    EXPECT_EQ(host.beeps(), 0);
    const uint32_t before = clock.Milliseconds();
    EXPECT_EQ(Run(CommandId::Histogram), CommandResult::Failed);
    EXPECT_EQ(host.beeps(), 2);
    EXPECT_EQ(clock.Milliseconds() - before, 1000u);
    EXPECT_TRUE(host.publishedReports().empty());
    // A press during the wait ends it at once; the second beep still comes.
    host.RequestAbort();
    const uint32_t early = clock.Milliseconds();
    Run(CommandId::Histogram);
    EXPECT_EQ(host.beeps(), 2);  // each command starts a fresh record
    EXPECT_EQ(clock.Milliseconds(), early);

    // Closing through the window's own button is what makes the command available again.
    Press("Histogram of Current Image", "close");
    EXPECT_EQ(Window("Histogram of Current Image"), nullptr);
    EXPECT_EQ(Run(CommandId::Histogram), CommandResult::Done);
}

TEST_F(AnalysisCommandsTest, HistogramShowsTheCountersAsTheyWereLeft) {
    // Only bin 3 is non-zero, and the listing has one row under its header. The text pins the
    // exact layout: a four-digit zero-padded value, the count, and trailing spaces.
    state->frames.DisplayHistogram.fill(0);
    state->frames.DisplayHistogram[3] = 1057;
    Run(CommandId::Histogram);
    EXPECT_EQ(Field("Histogram of Current Image", "listing"),
              "val         count \n0003       1055 \n");
    Press("Histogram of Current Image", "help");
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].substr(0, 40), "This shows a histogram of the values in ");
}

TEST_F(AnalysisCommandsTest, RowProfileRefusalsInTheirOrder) {
    struct Case {
        const char* what;
        int32_t merge, photometry, threeD, fit, centre;
        const char* message;  // nullptr: silent
    };
    // The cases fix the order of the checks. Merging with fit set gives the exclusive message, so
    // merging is tested before geometry. Photometry with the 3-D window open also gives it, so
    // photometry comes first. The 3-D case with fit set is silent, so the 3-D check precedes the
    // geometry check.
    const Case cases[] = {
        {"merging", 1, 0, 0, 1, 0, kExclusive},
        {"photometry", 0, 1, 1, 0, 0, kExclusive},
        {"3-D open", 0, 0, 1, 1, 0, nullptr},
        {"fitted", 0, 0, 0, 1, 0,
         "Sorry, Row Plot only available in standard Geometry. Ensure Image is not stretched to "
         "fit window or in KD geometry."},
        {"centred", 0, 0, 0, 0, 1,
         "Sorry, Row Plot only available in standard Geometry. Ensure Image is not stretched to "
         "fit window or in KD geometry."},
    };
    for (const Case& c : cases) {
        // All five flags are set in every case, so nothing carries over from the case before.
        state->mouse.MergeActive = c.merge;
        state->mouse.PhotometryMode = c.photometry;
        state->analysis.ThreeDOpen = c.threeD;
        state->display.FitToWindow = c.fit;
        state->display.CentreImage = c.centre;
        EXPECT_EQ(Run(CommandId::RowIntensityPlot), CommandResult::Failed) << c.what;
        EXPECT_EQ(state->mouse.RowProfileMode, 0) << c.what;
        EXPECT_EQ(Window("INTENSITY PROFILE OF ONE ROW"), nullptr) << c.what;
        if (c.message == nullptr) {
            EXPECT_TRUE(host.messages().empty()) << c.what;
        } else {
            ASSERT_EQ(host.messages().size(), 1u) << c.what;
            EXPECT_EQ(host.messages()[0], c.message) << c.what;
        }
    }
}

TEST_F(AnalysisCommandsTest, RowProfileFollowsLeftClicksUntilFinished) {
    // With the command on, the pointer becomes an up arrow and the window starts at row 250.
    FillFrame(65535);
    ASSERT_EQ(Run(CommandId::RowIntensityPlot), CommandResult::Done);
    EXPECT_EQ(state->mouse.RowProfileMode, 1);
    EXPECT_EQ(host.cursors().back(), CursorShape::UpArrow);
    EXPECT_EQ(Field("INTENSITY PROFILE OF ONE ROW", "row"), "250");
    // A second choice of the command does nothing; nor does the 3-D plot meanwhile.
    EXPECT_EQ(Run(CommandId::RowIntensityPlot), CommandResult::Failed);
    EXPECT_EQ(Run(CommandId::IntensityPlot3d), CommandResult::Failed);
    EXPECT_EQ(Window("3-D Intensity Plot"), nullptr);
    EXPECT_TRUE(host.messages().empty());

    // The arguments are the click point and the scroll offset: row = 300 + 40 = 340.
    LeftButtonUp(state->mouse, state->frames, host, {100, 300}, {0, 40});
    EXPECT_EQ(Field("INTENSITY PROFILE OF ONE ROW", "row"), "340");
    EXPECT_EQ(Window("INTENSITY PROFILE OF ONE ROW")->lines.back().y1, 28);

    // "finished" undoes everything the command set: the mode, the cursor and the window. Only then
    // may the 3-D plot run.
    Press("INTENSITY PROFILE OF ONE ROW", "finished");
    EXPECT_EQ(state->mouse.RowProfileMode, 0);
    EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);
    EXPECT_EQ(Window("INTENSITY PROFILE OF ONE ROW"), nullptr);
    EXPECT_EQ(Run(CommandId::IntensityPlot3d), CommandResult::Done);
}

TEST_F(AnalysisCommandsTest, ThreeDPlotIsDrawnOnceTraceByTrace) {
    FillFrame(0);
    // The exact number of plot lines and the canvas size are pinned. A second run while the plot
    // is open fails.
    ASSERT_EQ(Run(CommandId::IntensityPlot3d), CommandResult::Done);
    const ToolReport* plot = Window("3-D Intensity Plot");
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->lines.size(), 128u * 696u);
    EXPECT_EQ(plot->canvasWidth, 794);
    EXPECT_EQ(plot->canvasHeight, 384);
    EXPECT_EQ(Run(CommandId::IntensityPlot3d), CommandResult::Failed);
    Press("3-D Intensity Plot", "finished");
    EXPECT_EQ(Window("3-D Intensity Plot"), nullptr);
    // Closing with "finished" also clears ThreeDOpen, the flag that blocks the row plot.
    EXPECT_EQ(state->analysis.ThreeDOpen, 0);
}

TEST_F(AnalysisCommandsTest, PhotometryStartChecksInTheirOrder) {
    struct Case {
        const char* what;
        int32_t merge, rowProfile, fit, photometry;
        const char* message;
    };
    const char* geometry =
        "Sorry, Photometry only available in standard Geometry. Ensure Image is not stretched to "
        "fit window or in KD geometry.";
    // The order of the checks is merging, then row profile, then geometry, then already running.
    // The row-profile case also has fit and photometry set, yet gets the exclusive text. The
    // fitted case is also running, yet gets the geometry text.
    const Case cases[] = {
        {"merging", 1, 0, 1, 1, kExclusive},
        {"row profile", 0, 1, 1, 1, kExclusive},
        {"fitted", 0, 0, 1, 1, geometry},
        {"running", 0, 0, 0, 1,
         "Sorry, you are already in Photometry mode. Click left Mouse button when on object you "
         "wish to measure"},
    };
    for (const Case& c : cases) {
        state->mouse.MergeActive = c.merge;
        state->mouse.RowProfileMode = c.rowProfile;
        state->display.FitToWindow = c.fit;
        state->mouse.PhotometryMode = c.photometry;
        EXPECT_EQ(Run(CommandId::Photometry), CommandResult::Failed) << c.what;
        ASSERT_EQ(host.messages().size(), 1u) << c.what;
        EXPECT_EQ(host.messages()[0], c.message) << c.what;
        EXPECT_EQ(Window("PHOTOMETRY"), nullptr) << c.what;
    }
}

// The mask radius of 8 is reset to 4 on start, shown as 2 × 4 + 1 = 9 pixels; "single-pixel" then
// makes each reading one sample.
TEST_F(AnalysisCommandsTest, PhotometryMeasuresClicksIntoTheSelectedSlot) {
    FillFrame(0);
    const int32_t w = state->frames.Geometry.Width;
    state->frames.ImageFrame()[200 * w + 300] = 400;
    state->frames.ImageFrame()[220 * w + 310] = 100;
    state->mouse.StarMaskRadius = 8;
    ASSERT_EQ(Run(CommandId::Photometry), CommandResult::Done);
    EXPECT_EQ(state->mouse.StarMaskRadius, 4);
    EXPECT_EQ(state->mouse.PhotometryMode, 1);
    EXPECT_EQ(host.cursors().back(), CursorShape::Cross);
    EXPECT_EQ(Field("PHOTOMETRY", "diameter-of-mask"), "9 Pixels");
    Press("PHOTOMETRY", "diameter-of-mask", "single-pixel");
    // Scrolled by (100, 150): the click at (200, 50) is image pixel (300, 200).
    LeftButtonUp(state->mouse, state->frames, host, {200, 50}, {100, 150});
    Press("PHOTOMETRY", "select", "Comparison");
    // Scrolled (210, 70) is pixel (310, 220), value 100, measured into the comparison slot. The
    // difference -1.51 matches -2.5 × log10(400 / 100) ≈ -1.505.
    LeftButtonUp(state->mouse, state->frames, host, {210, 70}, {100, 150});
    EXPECT_EQ(Field("PHOTOMETRY", "object-value"), "    400");
    EXPECT_EQ(Field("PHOTOMETRY", "comparison-x"), "310");
    EXPECT_EQ(Field("PHOTOMETRY", "magnitude-difference"), "-1.51");
    // The pointer is followed inside the picture only.
    PointerMove(state->mouse, state->frames, host, {200, 50}, {100, 150});
    EXPECT_EQ(Field("PHOTOMETRY", "cursor-value"), "   400");
    // x = 1 is outside the picture, so cursor-x keeps the 300 from the previous move.
    PointerMove(state->mouse, state->frames, host, {1, 70}, {100, 150});
    EXPECT_EQ(Field("PHOTOMETRY", "cursor-x"), "300");

    // Changing the mask clears the measurement: an empty difference and the object position back
    // to 0.
    Press("PHOTOMETRY", "diameter-of-mask", "5-pixels");
    EXPECT_EQ(Field("PHOTOMETRY", "magnitude-difference"), "");
    EXPECT_EQ(Field("PHOTOMETRY", "object-x"), "0");

    Press("PHOTOMETRY", "finished");
    EXPECT_EQ(state->mouse.PhotometryMode, 0);
    EXPECT_EQ(Window("PHOTOMETRY"), nullptr);
    EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);
}

TEST_F(AnalysisCommandsTest, PixelValuesOfARawFrameShowNoColour) {
    // Plane 0 holds 9 everywhere, but with ColourImage at 0 the r, g and b fields show 0. Only lum
    // shows the frame value.
    FillFrame(65535);
    std::fill_n(state->frames.ColourPlanes()[0], state->frames.Geometry.PixelCount, uint16_t{9});
    state->frames.ColourImage = 0;
    ASSERT_EQ(Run(CommandId::ShowValues), CommandResult::Done);
    PointerMove(state->mouse, state->frames, host, {40, 30}, {0, 0});
    EXPECT_EQ(Field("Pixel Value", "x"), "40");
    EXPECT_EQ(Field("Pixel Value", "r"), "0");
    EXPECT_EQ(Field("Pixel Value", "g"), "0");
    EXPECT_EQ(Field("Pixel Value", "b"), "0");
    EXPECT_EQ(Field("Pixel Value", "lum"), " 65535");
    // The flag is read again on each pointer move, so flipping it without rerunning the command
    // makes the next move show red.
    state->frames.ColourImage = 1;
    PointerMove(state->mouse, state->frames, host, {41, 30}, {0, 0});
    EXPECT_EQ(Field("Pixel Value", "r"), "9");
}

TEST_F(AnalysisCommandsTest, PixelValueButtonsChooseTheChannelShown) {
    // With fit-to-window on, the command is refused with one message and no window opens.
    state->display.FitToWindow = 1;
    EXPECT_EQ(Run(CommandId::ShowValues), CommandResult::Failed);
    EXPECT_EQ(host.messages().size(), 1u);
    state->display.FitToWindow = 0;
    ASSERT_EQ(Run(CommandId::ShowValues), CommandResult::Done);
    struct Case {
        const char* button;
        char channel;
        int32_t planeView;
    };
    const Case cases[] = {{"red", 'R', 1},
                          {"green", 'G', 3},
                          {"blue", 'B', 2},
                          {"lumens", 'L', 4},
                          {"normal", 'N', 0}};
    for (const Case& c : cases) {
        // Cleared for each press, so each button alone must install exactly one new bitmap.
        host.ClearRecord();
        Press("Pixel Value", c.button);
        EXPECT_EQ(state->analysis.DisplayChannel, c.channel) << c.button;
        EXPECT_EQ(state->display.PlaneView, c.planeView) << c.button;
        EXPECT_EQ(host.installedBitmaps().size(), 1u) << c.button;
    }
    // "finished" restores the normal channel and plane view even straight after a channel button.
    Press("Pixel Value", "blue");
    Press("Pixel Value", "finished");
    EXPECT_EQ(state->analysis.DisplayChannel, 'N');
    EXPECT_EQ(state->display.PlaneView, 0);
    EXPECT_EQ(state->mouse.PixelValuesOpen, 0);
    EXPECT_EQ(Window("Pixel Value"), nullptr);
}

}  // namespace
}  // namespace qdm
