// The colour correction tools of the Colour menu. Each refuses an image that is not colour, takes
// the colour undo copy before it changes the planes and rebuilds the picture under the wait
// cursor.

#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"
#include "core/settings.h"
#include "processing/colour/colour_tool_dialogs.h"
#include "processing/colour/colour_tools.h"
#include "processing/colour/colour_undo.h"

namespace qdm {
namespace {

bool RefusedUnlessColour(AppState& state) {
    if (state.frames.ColourImage)
        return false;
    ShowMessage(state.host, kMsgNotColour);
    return true;
}

CommandResult Cancelled(AppState& state) {
    state.host.Repaint();
    return CommandResult::Cancelled;
}

// Runs `filter` on the planes, after the undo copy unless the filter takes it itself, and shows
// the result.
enum class Undo { Taken, ByFilter };
template <typename Filter>
void FilterPlanes(AppState& state, Filter&& filter, Undo undo = Undo::Taken) {
    WaitCursor wait(state.host);
    if (undo == Undo::Taken)
        TakeColourUndoCopy(state.frames);
    filter();
    RebuildDisplay(state);
}

CommandResult ColourBalance(AppState& state) {
    if (RefusedUnlessColour(state))
        return CommandResult::Failed;
    ColourBalanceDialog dialog(state.frames, state.host, state.settings.ColourSaturation);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    if (dialog.Unchanged())
        return CommandResult::Done;
    CommandResult result = CommandResult::Done;
    if (dialog.saturationChanged()) {
        state.settings.ColourSaturation = dialog.saturation();
        if (SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
            ShowMessage(state.host, kMsgSettingsUnsaved);
            result = CommandResult::Failed;
        }
    }
    FilterPlanes(state, [&] {
        state.host.OpenProgress("COLOUR BALANCE IN PROGRESS");
        BalanceColours(state.frames, state.host, dialog.balance());
        state.host.CloseProgress();
    });
    return result;
}

CommandResult AdjustChromatism(AppState& state) {
    if (RefusedUnlessColour(state))
        return CommandResult::Failed;
    ChromatismDialog dialog(state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    FilterPlanes(state, [&] { ShiftChromatism(state.frames, dialog.shifts()); });
    return CommandResult::Done;
}

// Refused on a raw image too: its colour planes are left over from an earlier image, and the
// smoothing would write their overloads into the raw luminance.
CommandResult ColourOverloadSmoothing(AppState& state) {
    if (RefusedUnlessColour(state))
        return CommandResult::Failed;
    FilterPlanes(state, [&] {
        SmoothColourOverload(state.frames);
        AddHistory(state.frames, "Colour Overload Filter");
    });
    return CommandResult::Done;
}

CommandResult LowPassColourFilter(AppState& state) {
    if (RefusedUnlessColour(state))
        return CommandResult::Failed;
    FilterPlanes(state, [&] { LowPassColour(state.frames, LowPassKernel::Small3x3); });
    return CommandResult::Done;
}

CommandResult BalanceColourHistogramCommand(AppState& state) {
    if (RefusedUnlessColour(state))
        return CommandResult::Failed;
    FilterPlanes(
        state, [&] { BalanceColourHistogram(state.frames); }, Undo::ByFilter);
    return CommandResult::Done;
}

}  // namespace

void BindColourToolCommands(CommandTable& table) {
    table.Bind(CommandId::ColourBalance, ColourBalance);
    table.SetDialog(CommandId::ColourBalance, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return std::make_unique<ColourBalanceDialog>(state.frames, state.host,
                                                     state.settings.ColourSaturation);
    });
    table.Bind(CommandId::AdjustChromatism, AdjustChromatism);
    table.SetDialog(CommandId::AdjustChromatism,
                    [](AppState& state) -> std::unique_ptr<DialogModel> {
                        return std::make_unique<ChromatismDialog>(state.host);
                    });
    table.Bind(CommandId::ColourOverloadSmoothing, ColourOverloadSmoothing);
    table.Bind(CommandId::LowPassColourFilter, LowPassColourFilter);
    table.Bind(CommandId::BalanceColourHistogram, BalanceColourHistogramCommand);
}

}  // namespace qdm
