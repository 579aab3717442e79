// The view commands that change only display state and rebuild the picture, mirror and flip, and
// the display stretch with its window.

#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "commands/stretch_display_dialog.h"
#include "display/mirror_flip.h"

namespace qdm {
namespace {

void BindToggle(CommandTable& table, CommandId id, int32_t FrameStore::*flag) {
    table.Bind(id, [flag](AppState& state) {
        state.frames.*flag = state.frames.*flag ? 0 : 1;
        RebuildDisplay(state);
        return CommandResult::Done;
    });
    table.SetChecked(id, [flag](const AppState& state) { return state.frames.*flag != 0; });
}

void BindTurn(CommandTable& table, CommandId id, void (*turn)(FrameStore&), int32_t matrixShift) {
    table.Bind(id, [turn, matrixShift](AppState& state) {
        WaitCursor wait(state.host);
        turn(state.frames);
        if (state.fits.MosaicPhase != kNoMosaic)
            state.fits.MosaicPhase ^= matrixShift;
        RebuildDisplay(state);
        return CommandResult::Done;
    });
}

// Fit to window and Centre Image: at most one of them is on. Photometry measures at window
// positions, so the view stays as it is while it runs.
void BindViewMode(CommandTable& table, CommandId id, int32_t DisplayState::*flag,
                  int32_t DisplayState::*other) {
    table.Bind(id, [flag, other](AppState& state) {
        if (state.mouse.PhotometryMode)
            return CommandResult::Done;
        DisplayState& d = state.display;
        d.*flag = d.*flag ? 0 : 1;
        if (d.*flag)
            d.*other = 0;
        // The window sets its scroll range for the new view and repaints.
        state.host.Repaint();
        return CommandResult::Done;
    });
    table.SetChecked(id, [flag](const AppState& state) { return state.display.*flag != 0; });
}

// The window swaps its tool-bar button for the new state when it repaints.
CommandResult ToggleDisplayStretch(AppState& state) {
    state.display.DisplayStretch = state.display.DisplayStretch ? 0 : 1;
    state.host.Repaint();
    RebuildDisplay(state);
    state.host.Repaint();
    return CommandResult::Done;
}

CommandResult RefreshDisplayStretch(AppState& state) {
    state.host.Repaint();
    RebuildDisplay(state);
    state.host.Repaint();
    return CommandResult::Done;
}

std::unique_ptr<StretchDisplayDialog> MakeStretchDisplayDialog(AppState& state) {
    return std::make_unique<StretchDisplayDialog>(
        state.display, state.frames, state.host, [&state] { ToggleDisplayStretch(state); },
        [&state] { RefreshDisplayStretch(state); });
}

CommandResult OpenStretchDisplay(AppState& state) {
    if (!state.stretchDisplay)
        state.stretchDisplay = MakeStretchDisplayDialog(state);
    // Opening paints the window, which refreshes the picture.
    state.stretchDisplay->Refresh();
    state.host.OpenModeless(*state.stretchDisplay);
    return CommandResult::Done;
}

}  // namespace

void BindDisplayCommands(CommandTable& table) {
    BindToggle(table, CommandId::FalseColourPalette, &FrameStore::FalseColour);
    BindToggle(table, CommandId::AutoContrastStretch, &FrameStore::AutoContrast);
    // Both frame sides are even, so a turn moves the colour matrix by one column or one row.
    BindTurn(table, CommandId::MirrorImage, MirrorImage, 1);
    BindTurn(table, CommandId::FlipImage, FlipImage, 2);
    BindViewMode(table, CommandId::FitToWindow, &DisplayState::FitToWindow,
                 &DisplayState::CentreImage);
    BindViewMode(table, CommandId::CentreImage, &DisplayState::CentreImage,
                 &DisplayState::FitToWindow);

    // The tool bar sends 1901 while the stretch is off and 1902 while it is on; the Stretch
    // Display window sends 1906. All three toggle.
    table.Bind(CommandId::UseDisplayStretch, ToggleDisplayStretch);
    table.Bind(CommandId::DontUseDisplayStretch, ToggleDisplayStretch);
    table.Bind(CommandId::ToggleDisplayStretch, ToggleDisplayStretch);
    table.Bind(CommandId::RefreshDisplayStretch, RefreshDisplayStretch);
    table.Bind(CommandId::StretchDisplay, OpenStretchDisplay);
    table.SetDialog(CommandId::StretchDisplay, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return MakeStretchDisplayDialog(state);
    });

    // Sent by other parts of the program: the window shows its picture again (891), or the
    // display bytes they filled become the picture (899).
    table.Bind(CommandId::RefreshWindow, [](AppState& state) {
        state.host.Repaint();
        return CommandResult::Done;
    });
    table.Bind(CommandId::RebuildFromDisplayBytes, [](AppState& state) {
        RebuildFromDisplayBytes(state);
        state.host.Repaint();
        return CommandResult::Done;
    });
}

}  // namespace qdm
