// The measuring windows: each command opens its modeless window once, the mouse modes feed it,
// and its own buttons close it. The drawings and the measurements come from analysis/.

#include "commands/analysis_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/photometry.h"
#include "analysis/pixel_values.h"
#include "analysis/plots.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/field_parse.h"
#include "core/messages.h"

namespace qdm {
namespace {

// Length of the pause between the two beeps that refuse a second histogram window; a key or button
// press ends it sooner.
constexpr uint32_t kSecondBeepWaitMs = 1000;
// How often the wait between the two beeps looks for a key or button press.
constexpr uint32_t kPressPollMs = 10;

// Mask radius that every photometry session starts with; the help listing shows this radius's
// caption as the starting mask.
constexpr int32_t kPhotometryStartRadius = 4;

using SetFn = std::function<bool(std::string_view, std::string_view, std::string&)>;

// Sets the error text for a control name the window does not know and returns false, so a set
// function can end with return UnknownField(...).
bool UnknownField(std::string_view caption, std::string_view name, std::string& error) {
    error = std::string(caption) + " has no field " + std::string(name);
    return false;
}

// The drawing's own fields stand; the window's controls add the values the drawing does not
// carry, so the batch tool prints everything the window shows once.
void Publish(AppState& state, ToolReport report, ToolControls* controls) {
    // Without controls the report is published as given. With them, each current value whose name
    // the report lacks is appended to this copy, so a drawing's own field of the same name wins.
    if (controls != nullptr) {
        for (auto& field : controls->CurrentValues()) {
            const bool given =
                std::any_of(report.fields.begin(), report.fields.end(),
                            [&field](const auto& f) { return f.first == field.first; });
            if (!given)
                report.fields.push_back(std::move(field));
        }
        // The report keeps a raw pointer to the controls, which stay owned by the unique_ptr in
        // state.analysisWindows.
        report.controls = controls;
    }
    state.host.Reports().Publish(report);
}

// ---- Histogram ----

void PublishHistogram(AppState& state) {
    Publish(state, HistogramReport(state.frames.DisplayHistogram),
            state.analysisWindows.histogram.get());
}

// The window is open already: two beeps a second apart say so. A key or button press ends the
// wait early, as it ends any wait of the program.
CommandResult RefuseSecondHistogram(AppState& state) {
    Host& host = state.host;
    Clock& clock = state.clock;
    host.Beep();
    const uint32_t deadline = clock.Milliseconds() + kSecondBeepWaitMs;
    // PumpEvents returning true ends the wait. Otherwise the loop sleeps in steps of kPressPollMs,
    // and the last step is clipped to the deadline: at 4 ms before the deadline, next lies past
    // it, so the wait ends at the deadline. The deadline is an unsigned 32-bit sum that can wrap,
    // so every comparison with it goes through Reached.
    while (!host.PumpEvents()) {
        const uint32_t now = clock.Milliseconds();
        if (Reached(now, deadline))
            break;
        const uint32_t next = now + kPressPollMs;
        clock.WaitUntil(Reached(next, deadline) ? deadline : next);
    }
    // The second beep sounds whether the wait ran out or was cut short; the command still fails,
    // so no second window opens.
    host.Beep();
    return CommandResult::Failed;
}

CommandResult OpenHistogram(AppState& state) {
    AnalysisState& a = state.analysis;
    if (a.HistogramOpen)
        return RefuseSecondHistogram(state);
    // The flag is set before the window exists. The close lambda clears it, and
    // RefreshHistogramWindow republishes only while it is set.
    a.HistogramOpen = 1;
    auto close = [&state] {
        state.analysis.HistogramOpen = 0;
        state.host.Reports().Close(kHistogramWindow);
    };
    // Only the close and help buttons are known, and both ignore the value. The lambda holds a
    // copy of close, which captures state by reference, so state must outlive these controls.
    SetFn set = [&state, close](std::string_view name, std::string_view, std::string& error) {
        if (name == "close") {
            close();
            return true;
        }
        if (name == "help") {
            state.host.ShowMessageBox(
                "NimT_2 - Display Histogram",
                "This shows a histogram of the values in the current main window. The horizontal "
                "scale represents values from black (0) to white (256), whilst the vertical scale "
                "shows the number of pixels with a particular value. The vertical scale goes from "
                "0 to 1000, where there are more than 1000 pixels with the same value the line is "
                "truncated and shown in red.\n\nThe first 15 values where the pixel count exceeds "
                "1000 are also listed next to the Histogram\n\nShort key - CTL+H");
            return true;
        }
        return UnknownField(kHistogramWindow, name, error);
    };
    // Assigning the unique_ptr destroys any earlier histogram controls; this window has no values
    // besides its buttons.
    state.analysisWindows.histogram = std::make_unique<ToolControls>(
        std::string(kHistogramWindow),
        std::vector<DialogField>{ControlButton("close", "Close"), ControlButton("help", "Help")},
        [] { return ToolControls::Values{}; }, set, close);
    PublishHistogram(state);
    return CommandResult::Done;
}

// ---- Row profile ----

int32_t ProfileRow(const AppState& state) {
    // The profile row is the y of the last picked point; OpenRowProfile seeds it with 250 and
    // PickProfileRow changes it.
    return state.analysis.LastPicked.y;
}

void PublishRowProfile(AppState& state) {
    Publish(state, RowProfileReport(state.frames, ProfileRow(state)),
            state.analysisWindows.rowProfile.get());
}

CommandResult OpenRowProfile(AppState& state) {
    MouseModes& mouse = state.mouse;
    // Merge and photometry block the row profile, and the shown message is the one that names the
    // measuring modes as exclusive.
    if (mouse.MergeActive || mouse.PhotometryMode) {
        ShowMessage(state.host, kMsgMeasuringModesExclusive);
        return CommandResult::Failed;
    }
    // An open 3-D plot or a row profile already running fails silently, with no message.
    if (state.analysis.ThreeDOpen || mouse.RowProfileMode)
        return CommandResult::Failed;
    // A fit-to-window or centred display is refused with the standard-geometry message.
    if (state.display.FitToWindow || state.display.CentreImage) {
        ShowMessage(state.host, kMsgRowPlotNeedsStandardGeometry);
        return CommandResult::Failed;
    }
    state.host.SetCursor(CursorShape::UpArrow);
    // Row 250 is the starting row until the first pick replaces it.
    state.analysis.LastPicked.y = 250;
    mouse.RowProfileMode = 1;
    // Closing undoes what opening set: the mode flag off, the cursor back to the arrow, and the
    // report window closed.
    auto close = [&state] {
        state.mouse.RowProfileMode = 0;
        state.host.SetCursor(CursorShape::Arrow);
        state.host.Reports().Close(kRowProfileWindow);
    };
    SetFn set = [&state, close](std::string_view name, std::string_view, std::string& error) {
        if (name == "finished") {
            close();
            return true;
        }
        if (name == "help") {
            state.host.ShowMessageBox("Nim_T6 - Intensity Profile",
                                      "Select the row you wish to see an intensity plot of by "
                                      "pressing the left mouse button");
            return true;
        }
        return UnknownField(kRowProfileWindow, name, error);
    };
    // The window's one value is the current row, read from state when the controls ask, so it
    // follows PickProfileRow.
    auto values = [&state] {
        return ToolControls::Values{{"row", std::to_string(ProfileRow(state))}};
    };
    state.analysisWindows.rowProfile = std::make_unique<ToolControls>(
        std::string(kRowProfileWindow),
        std::vector<DialogField>{ControlValue("row", "Row"), ControlButton("finished", "Finished"),
                                 ControlButton("help", "Help")},
        values, set, close);
    PublishRowProfile(state);
    return CommandResult::Done;
}

// ---- 3-D plot ----

CommandResult OpenThreeDPlot(AppState& state) {
    // The plot refuses while it is open or while a row profile runs, with no message; in turn, the
    // row profile refuses while the plot is open.
    if (state.analysis.ThreeDOpen || state.mouse.RowProfileMode)
        return CommandResult::Failed;
    state.analysis.ThreeDOpen = 1;
    auto close = [&state] {
        state.analysis.ThreeDOpen = 0;
        state.host.Reports().Close(kThreeDWindow);
    };
    SetFn set = [&state, close](std::string_view name, std::string_view, std::string& error) {
        if (name == "finished") {
            close();
            return true;
        }
        if (name == "help") {
            state.host.ShowMessageBox(
                "QDM_R4_USB - 3-D Plot",
                "This shows a 3-D Intensity Plot of the values in the current main window.");
            return true;
        }
        return UnknownField(kThreeDWindow, name, error);
    };
    state.analysisWindows.threeD = std::make_unique<ToolControls>(
        std::string(kThreeDWindow),
        std::vector<DialogField>{ControlButton("finished", "Finished"),
                                 ControlButton("help", "Help")},
        [] { return ToolControls::Values{}; }, set, close);
    // All reports below share these controls, so each one also carries the buttons.
    ToolControls* controls = state.analysisWindows.threeD.get();
    // The white picture first, then one trace at a time, each shown as soon as it is drawn.
    ToolReport blank;
    blank.window = std::string(kThreeDWindow);
    blank.canvasWidth = kThreeDWidth;
    blank.canvasHeight = kThreeDHeight;
    Publish(state, blank, controls);
    // Each trace from kThreeDFirstLine through kThreeDLastLine is published on its own. lastHeight
    // starts at 0 and is handed to every ThreeDTrace call.
    int32_t lastHeight = 0;
    for (int line = kThreeDFirstLine; line <= kThreeDLastLine; ++line)
        Publish(state, ThreeDTrace(state.frames, line, lastHeight), controls);
    return CommandResult::Done;
}

// ---- Photometry ----

std::vector<std::string> MaskCaptions() {
    std::vector<std::string> captions;
    for (const MaskChoice& m : kMaskChoices)
        captions.emplace_back(m.caption);
    return captions;
}

// Returns the caption of the mask choice with this radius, or the first choice's caption when no
// choice has that radius.
std::string MaskCaption(int32_t radius) {
    for (const MaskChoice& m : kMaskChoices) {
        if (m.radius == radius)
            return std::string(m.caption);
    }
    return std::string(kMaskChoices[0].caption);
}

const char* SelectionCaption(char selection) {
    // 'o' gives Object, 'c' gives Comparison, and any other character gives Background.
    return selection == 'o' ? "Object" : selection == 'c' ? "Comparison" : "Background";
}

void PublishPhotometry(AppState& state) {
    // The report carries no drawing fields, so Publish fills every field from the window's current
    // values.
    ToolReport report;
    report.window = std::string(kPhotometryWindow);
    Publish(state, report, state.analysisWindows.photometry.get());
}

// The order matters: SetPhotometry parses select with fields[0] and the mask with fields[1]. The
// select captions line up with the letters of "ocb".
std::vector<DialogField> PhotometryControls() {
    return {
        ControlChoice("select", "Select", {"Object", "Comparison", "Background"}),
        ControlChoice("diameter-of-mask", "Diameter of Mask", MaskCaptions()),
        ControlValue("object-x", "Object x"),
        ControlValue("object-y", "Object y"),
        ControlValue("object-value", "Object Value"),
        ControlValue("comparison-x", "Comparison x"),
        ControlValue("comparison-y", "Comparison y"),
        ControlValue("comparison-value", "Comparison Value"),
        ControlValue("background-x", "Background x"),
        ControlValue("background-y", "Background y"),
        ControlValue("background-value", "Background Value"),
        ControlValue("magnitude-difference", "Magnitude difference"),
        ControlValue("cursor-x", "Cursor Position x"),
        ControlValue("cursor-y", "Cursor Position y"),
        ControlValue("cursor-value", "Cursor Position value"),
        ControlButton("finished", "Finished"),
        ControlButton("help", "Help"),
    };
}

// "X,Y": the image position a batch pick names.
bool ParsePosition(std::string_view text, IntPair& at) {
    // Both parts must be whole numbers from 0 up to kFullWidth and kFullHeight inclusive, and a
    // missing comma fails. For example, "120,45" gives {120, 45}, while "120" or "-1,3" fails.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    const auto x = ParseWholeNumber(text.substr(0, comma));
    const auto y = ParseWholeNumber(text.substr(comma + 1));
    if (!x || !y || *x < 0 || *y < 0 || *x > kFullWidth || *y > kFullHeight)
        return false;
    at = {static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
    return true;
}

bool SetPhotometry(AppState& state, std::string_view name, std::string_view value,
                   std::string& error) {
    AnalysisState& a = state.analysis;
    const std::vector<DialogField> fields = PhotometryControls();
    if (name == "select") {
        // ParseChoiceField yields the choice's index, which picks a letter from "ocb"; index 1,
        // Comparison, gives 'c'.
        const auto i = ParseChoiceField(fields[0], value, error);
        if (!i)
            return false;
        a.Selection = "ocb"[*i];
        // Choosing Background also marks the background as picked, before any click.
        if (a.Selection == 'b')
            a.BackgroundPicked = 1;
        PublishPhotometry(state);
        return true;
    }
    if (name == "diameter-of-mask") {
        const auto i = ParseChoiceField(fields[1], value, error);
        if (!i)
            return false;
        // ChangeMask gets the current radius and the new radius from the chosen table entry.
        ChangeMask(a, state.mouse.StarMaskRadius, kMaskChoices[*i].radius);
        PublishPhotometry(state);
        return true;
    }
    // The batch tool's stand-in for a click: the slot is selected, then measured at X,Y.
    for (const char* slot : {"object", "comparison", "background"}) {
        // pick-object, pick-comparison and pick-background each select their slot by recursing
        // through select with the slot's name as the value, and then measure at X,Y. The select
        // step publishes even when the measurement then fails.
        if (name != std::string("pick-") + slot)
            continue;
        IntPair at{};
        if (!ParsePosition(value, at)) {
            error = std::string(name) + ": give the position as X,Y on the image";
            return false;
        }
        if (!SetPhotometry(state, "select", slot, error))
            return false;
        // Any false from PickPhotometryAt is reported to the batch caller as the mask not fitting
        // at that position.
        if (!PickPhotometryAt(state, at)) {
            error = std::string(name) + ": the mask does not fit on the image there";
            return false;
        }
        return true;
    }
    if (name == "help") {
        state.host.ShowMessageBox(
            "QDM_R4_USB - Control Photometry",
            "Select the value you wish to record when you next press the left mouse button");
        return true;
    }
    if (name == "finished") {
        // Finished accepts the window instead of calling the close lambda directly.
        state.analysisWindows.photometry->Accept();
        return true;
    }
    return UnknownField(kPhotometryWindow, name, error);
}

CommandResult StartPhotometryCommand(AppState& state) {
    MouseModes& mouse = state.mouse;
    if (mouse.MergeActive || mouse.RowProfileMode) {
        ShowMessage(state.host, kMsgMeasuringModesExclusive);
        return CommandResult::Failed;
    }
    if (state.display.FitToWindow || state.display.CentreImage) {
        ShowMessage(state.host, kMsgPhotometryNeedsStandardGeometry);
        return CommandResult::Failed;
    }
    if (mouse.PhotometryMode) {
        ShowMessage(state.host, kMsgAlreadyInPhotometry);
        return CommandResult::Failed;
    }
    // Each start sets the mask radius back to kPhotometryStartRadius and calls StartPhotometry on
    // the analysis state before the mode flag goes on.
    mouse.StarMaskRadius = kPhotometryStartRadius;
    StartPhotometry(state.analysis);
    mouse.PhotometryMode = 1;
    // Besides clearing the mode flag, the cursor and the window, closing also repaints the main
    // view.
    auto close = [&state] {
        state.mouse.PhotometryMode = 0;
        state.host.SetCursor(CursorShape::Arrow);
        state.host.Reports().Close(kPhotometryWindow);
        state.host.Repaint();
    };
    // The values are the select caption and the mask caption first, then the fields
    // PhotometryFields derives from the analysis state, the mask radius and the display's
    // background level.
    auto values = [&state] {
        const AnalysisState& a = state.analysis;
        const int32_t r = state.mouse.StarMaskRadius;
        ToolControls::Values v = {{"select", SelectionCaption(a.Selection)},
                                  {"diameter-of-mask", MaskCaption(r)}};
        for (auto& field : PhotometryFields(a, r, state.display.BackgroundLevel))
            v.push_back(std::move(field));
        return v;
    };
    SetFn set = [&state](std::string_view name, std::string_view value, std::string& error) {
        return SetPhotometry(state, name, value, error);
    };
    state.analysisWindows.photometry = std::make_unique<ToolControls>(
        std::string(kPhotometryWindow), PhotometryControls(), values, set, close);
    PublishPhotometry(state);
    // The cross cursor is set only after the window has been published.
    state.host.SetCursor(CursorShape::Cross);
    return CommandResult::Done;
}

// ---- Pixel values ----

void PublishPixelValues(AppState& state) {
    ToolReport report;
    report.window = std::string(kPixelValuesWindow);
    Publish(state, report, state.analysisWindows.pixelValues.get());
}

// The picture is shown again in the chosen channel.
void ShowChannel(AppState& state, char channel) {
    // The channel letter goes to the analysis state and, through PlaneViewOfChannel, to the
    // display. Then the window is republished and the display is rebuilt and repainted, in that
    // order.
    state.analysis.DisplayChannel = channel;
    state.display.PlaneView = PlaneViewOfChannel(channel);
    PublishPixelValues(state);
    RebuildDisplay(state);
    state.host.Repaint();
}

struct ChannelButton {
    const char* name;
    const char* caption;
    char channel;
};
// Each entry gives a control name, its label and the channel letter ShowChannel receives; 'N' is
// the channel that closing restores.
constexpr ChannelButton kChannelButtons[] = {
    {"red", "Red", 'R'},       {"green", "Green", 'G'},   {"blue", "Blue", 'B'},
    {"lumens", "Lumens", 'L'}, {"normal", "Normal", 'N'},
};

// Six value fields come first, then one button per channel in table order, then Finished.
std::vector<DialogField> PixelValueControls() {
    std::vector<DialogField> fields = {ControlValue("x", "x"), ControlValue("y", "y"),
                                       ControlValue("r", "R"), ControlValue("g", "G"),
                                       ControlValue("b", "B"), ControlValue("lum", "Lum")};
    for (const ChannelButton& b : kChannelButtons)
        fields.push_back(ControlButton(b.name, b.caption));
    fields.push_back(ControlButton("finished", "Finished"));
    return fields;
}

// What the batch tool's help lists for a tool window: its controls, with no window behind them.
std::unique_ptr<DialogModel> ControlsForHelp(std::string_view caption,
                                             std::vector<DialogField> fields,
                                             ToolControls::Values start = {}) {
    // These controls are for help only: their values are fixed at start, every set succeeds and
    // close does nothing, so listing them changes no state.
    return std::make_unique<ToolControls>(
        std::string(caption), std::move(fields), [start] { return start; },
        [](std::string_view, std::string_view, std::string&) { return true; }, [] {});
}

CommandResult OpenPixelValues(AppState& state) {
    // Only fit-to-window is refused here; unlike photometry and the row profile, a centred image
    // is allowed.
    if (state.display.FitToWindow) {
        ShowMessage(state.host, kMsgOwnText,
                    "Sorry, Show Values only available in standard Geometry. Ensure Image is not "
                    "stretched to fit window.");
        return CommandResult::Failed;
    }
    // A second open fails silently, with no message.
    if (state.mouse.PixelValuesOpen)
        return CommandResult::Failed;
    state.mouse.PixelValuesOpen = 1;
    auto close = [&state] {
        state.mouse.PixelValuesOpen = 0;
        state.host.Reports().Close(kPixelValuesWindow);
        // Closing puts the view back to channel 'N' and plane view 0, then rebuilds the display
        // and repaints.
        state.analysis.DisplayChannel = 'N';
        state.display.PlaneView = 0;
        RebuildDisplay(state);
        state.host.Repaint();
    };
    auto values = [&state] {
        // PixelValueFields is told whether the frames hold a colour image.
        return PixelValueFields(state.analysis, state.frames.ColourImage != 0);
    };
    SetFn set = [&state](std::string_view name, std::string_view value, std::string& error) {
        for (const ChannelButton& b : kChannelButtons) {
            if (name == b.name) {
                ShowChannel(state, b.channel);
                return true;
            }
        }
        if (name == "finished") {
            state.analysisWindows.pixelValues->Accept();
            return true;
        }
        // The batch tool's stand-in for the pointer resting on X,Y.
        if (name == "point-at") {
            IntPair at{};
            const FrameGeometry& g = state.frames.Geometry;
            // Besides ParsePosition's full-frame limits, the point must lie within the current
            // geometry's last column and last row.
            if (!ParsePosition(value, at) || at.x > g.LastColumn || at.y > g.LastRow) {
                error = "point-at: give a position X,Y on the image";
                return false;
            }
            // The index is row-major: with Width 640, the point 10,2 gives 2*640+10 = 1290. The
            // same index reads the image frame and all three colour planes.
            const std::size_t i = static_cast<std::size_t>(at.y) * g.Width + at.x;
            const auto& planes = state.frames.ColourPlanes();
            // After the image value, the probe gets plane 0, then plane 2, then plane 1.
            TrackPixelValues(state, {at, state.frames.ImageFrame()[i], planes[0][i], planes[2][i],
                                     planes[1][i]});
            return true;
        }
        return UnknownField(kPixelValuesWindow, name, error);
    };
    state.analysisWindows.pixelValues = std::make_unique<ToolControls>(
        std::string(kPixelValuesWindow), PixelValueControls(), values, set, close);
    PublishPixelValues(state);
    return CommandResult::Done;
}

}  // namespace

void PickProfileRow(AppState& state, int32_t row) {
    // The pick is ignored unless the row profile mode is on and the row lies from 0 to LastRow; a
    // valid row is stored and the profile is republished for it.
    if (!state.mouse.RowProfileMode || row < 0 || row > state.frames.Geometry.LastRow)
        return;
    state.analysis.LastPicked.y = row;
    PublishRowProfile(state);
}

// The pick fails outside photometry mode or when PickPhotometry fails; only a successful pick
// republishes the window.
bool PickPhotometryAt(AppState& state, IntPair at) {
    if (!state.mouse.PhotometryMode ||
        !PickPhotometry(state.analysis, state.frames, state.host, at, state.mouse.StarMaskRadius))
        return false;
    PublishPhotometry(state);
    return true;
}

// Cursor moves update the cursor position and value only while photometry runs, and each move
// republishes the window.
void TrackPhotometry(AppState& state, IntPair at, uint16_t value) {
    if (!state.mouse.PhotometryMode)
        return;
    state.analysis.Cursor = at;
    state.analysis.CursorValue = value;
    PublishPhotometry(state);
}

// The probe is stored and shown only while the pixel values window is open; otherwise the call
// does nothing.
void TrackPixelValues(AppState& state, const PixelProbe& probe) {
    if (!state.mouse.PixelValuesOpen)
        return;
    state.analysis.Probe = probe;
    PublishPixelValues(state);
}

// Rebuilds the histogram report from the current display histogram, but only while its window is
// open.
void RefreshHistogramWindow(AppState& state) {
    if (state.analysis.HistogramOpen)
        PublishHistogram(state);
}

// The histogram, row profile and 3-D plot take no batch arguments. Photometry and show-values list
// theirs and get help dialogs from ControlsForHelp; photometry's dialog also shows its starting
// selection and mask.
void BindAnalysisCommands(CommandTable& table) {
    table.Bind(CommandId::Histogram, OpenHistogram);
    table.Bind(CommandId::RowIntensityPlot, OpenRowProfile);
    table.Bind(CommandId::IntensityPlot3d, OpenThreeDPlot);
    table.Bind(CommandId::Photometry, StartPhotometryCommand,
               "[pick-object=X,Y] [pick-comparison=X,Y] [pick-background=X,Y]");
    table.SetDialog(CommandId::Photometry, [](AppState&) {
        return ControlsForHelp(
            kPhotometryWindow, PhotometryControls(),
            {{"select", "Object"}, {"diameter-of-mask", MaskCaption(kPhotometryStartRadius)}});
    });
    table.Bind(CommandId::ShowValues, OpenPixelValues, "[point-at=X,Y]");
    table.SetDialog(CommandId::ShowValues, [](AppState&) {
        return ControlsForHelp(kPixelValuesWindow, PixelValueControls());
    });
}

}  // namespace qdm
