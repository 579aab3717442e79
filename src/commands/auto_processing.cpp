// Auto-processing and its "Set Auto Processing" command.

#include "commands/auto_processing.h"

#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/messages.h"
#include "display/display_map.h"
#include "processing/auto_processing_dialog.h"
#include "processing/convolve.h"
#include "processing/filters.h"
#include "processing/stretch.h"

namespace qdm {
namespace {

// The sky level from a middle band of the frame: rows 100 to 299.
int32_t AutoBackgroundLevel(FrameStore& frames) {
    // Both bounds handed to RangeBackgroundLevel are halved for any frame narrower than
    // kFullWidth: 69'500 to 139'000 instead of 139'000 to 278'000.
    const bool full = frames.Geometry.Width == kFullWidth;
    return RangeBackgroundLevel(frames, full ? 139'000 : 69'500, full ? 278'000 : 139'000);
}

std::unique_ptr<DialogModel> MakeAutoProcessingDialog(AppState& state) {
    return std::make_unique<AutoProcessingDialog>(state.settings, state.host);
}

// RunDialog returns true when the person saved. A settings file that cannot be written turns Done
// into Failed after the message. The repaint happens on every path, cancel included.
CommandResult SetAutoProcessing(AppState& state) {
    AutoProcessingDialog dialog(state.settings, state.host);
    const bool saved = state.host.RunDialog(dialog);
    CommandResult result = saved ? CommandResult::Done : CommandResult::Cancelled;
    if (saved && SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
        ShowMessage(state.host, kMsgSettingsUnsaved);
        result = CommandResult::Failed;
    }
    state.host.Repaint();
    return result;
}

}  // namespace

// The sky level is measured only when some stretch is chosen, and it is stored in BackgroundLevel
// even with RemoveBackground off. Its history line is added only when RemoveBackgroundStretch
// reports success.
void ApplyProcessingChoices(AppState& state, int32_t (*backgroundLevel)(FrameStore&)) {
    const ProgramSettings& s = state.settings;
    FrameStore& frames = state.frames;
    if (s.AutoWeakStretch || s.AutoStrongStretch || s.AutoUserStretch) {
        const int32_t level = backgroundLevel(frames);
        state.display.BackgroundLevel = level;
        if (s.RemoveBackground && RemoveBackgroundStretch(frames, state.host, level, true))
            AddHistory(frames, RemoveBackgroundHistory(level));
        // Only one power is used: weak wins over strong, and strong over the user's. With weak and
        // strong both set, power is 2.
        const int32_t power = s.AutoWeakStretch ? 2 : s.AutoStrongStretch ? 18 : s.UserStretchPower;
        BuildNonLinearTable(frames.StretchLut(), power);
        AddHistory(frames, NonLinearStretchHistory(power));
        ApplyStretchLut(frames, state.host);
    }
    // The high pass and the unsharp mask run whether or not a stretch ran, and always after it.
    if (s.HighPassAfter) {
        Convolve(frames, state.host, kHighPassLowKernel);
        AddHistory(frames, kHighPassLowKernel.history);
    }
    if (s.UnsharpAfter) {
        UnsharpMask(frames, state.host, s.UnsharpAfterDiameter, s.UnsharpAfterPower);
        AddHistory(frames, UnsharpMaskHistory(s.UnsharpAfterDiameter, s.UnsharpAfterPower));
    }
}

void AutoProcess(AppState& state) {
    WaitCursor wait(state.host);
    // The wait cursor stays up until the display has been rebuilt, because `wait` lives to the end
    // of this function.
    ApplyProcessingChoices(state, AutoBackgroundLevel);
    RebuildDisplay(state);
}

// The table gets both a handler that runs the dialog itself and a factory that builds the same
// dialog's model on its own.
void BindAutoProcessingCommands(CommandTable& table) {
    table.Bind(CommandId::SetAutoProcessing, SetAutoProcessing);
    table.SetDialog(CommandId::SetAutoProcessing, MakeAutoProcessingDialog);
}

}  // namespace qdm
