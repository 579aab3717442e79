// The commands of the main window itself: picking the focus frame and the sub-frame, the label,
// the processing history, the clipboard, help, about, printing and leaving the program.

#include <cstring>
#include <memory>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/about_dialog.h"
#include "core/label.h"
#include "core/messages.h"
#include "core/sub_frame_dialog.h"
#include "core/ut_time.h"

namespace qdm {
namespace {

// The sensor's centre in full-resolution pixels, whatever the geometry.
constexpr IntPair kSensorCentre{696, 520};

// A pick arms its mode; the click that uses it disarms it. The snap onto a star is for stars.
CommandResult ArmPick(AppState& state, int32_t MouseModes::*pick) {
    state.mouse.*pick = 1;
    state.mouse.SnapToStar = 0;
    state.host.SetCursor(CursorShape::Arrow);
    return CommandResult::Done;
}

// The pick needs image pixels under the pointer one for one, which a fitted or centred picture
// does not give. A second use disarms it.
CommandResult PickGuideStar(AppState& state) {
    if (state.display.FitToWindow || state.display.CentreImage) {
        ShowMessage(state.host, kMsgCannotPickStarInView);
        return CommandResult::Failed;
    }
    MouseModes& modes = state.mouse;
    modes.PickGuideStar = !modes.PickGuideStar;
    if (modes.PickGuideStar) {
        modes.SnapToStar = 1;
        modes.StarMaskRadius = state.settings.GuideMaskRadius;
        state.host.SetCursor(CursorShape::Arrow);
    }
    return CommandResult::Done;
}

CommandResult DefaultFocusFrameCentre(AppState& state) {
    FrameStore& f = state.frames;
    f.FocusOrigin = {f.Geometry.Width / 2 - f.FocusHalfSize.x,
                     f.Geometry.Height / 2 - f.FocusHalfSize.y};
    return CommandResult::Done;
}

CommandResult DefaultSubFrameCentre(AppState& state) {
    state.frames.SubFrameCentre = kSensorCentre;
    return CommandResult::Done;
}

CommandResult SubFrameSelection(AppState& state) {
    state.frames.SubFrameCentre = kSensorCentre;
    SubFrameDialog dialog(state.frames, state.exposure, state.host);
    const bool confirmed = state.host.RunDialog(dialog);
    state.host.Repaint();
    return confirmed ? CommandResult::Done : CommandResult::Cancelled;
}

CommandResult LabelImage(AppState& state) {
    state.label.LabelText.clear();
    LabelDialog dialog(state.label);
    if (!state.host.RunDialog(dialog))
        return CommandResult::Cancelled;
    // The computer's clock keeps local time; the label shows its reading.
    const std::tm wallClock = UtFromWallClock(WallClockSeconds(state.clock.Now()), 0);
    StampLabel(state.frames,
               LabelLine(state.label.LabelText, state.label.LabelWithDate != 0, wallClock));
    RebuildDisplay(state);
    state.host.Repaint();
    return CommandResult::Done;
}

// Entry 0 always, then the entries that follow for as long as they hold more than one character.
std::string HistoryText(const FrameStore& frames) {
    std::string text = std::string(frames.ProcessingHistory[0]) + " \n";
    for (int i = 1; i < kHistoryEntries; ++i) {
        const char* entry = frames.ProcessingHistory[i];
        if (std::strlen(entry) <= 1)
            break;
        text += std::string(entry) + " \n";
    }
    return text;
}

CommandResult ShowProcessingHistory(AppState& state) {
    state.host.ShowMessageBox("QDM_R4 - PROCESSING HISTORY", HistoryText(state.frames));
    return CommandResult::Done;
}

CommandResult Copy(AppState& state) {
    return state.host.CopyPictureToClipboard(state.display.DisplayBitmapFile)
               ? CommandResult::Done
               : CommandResult::Failed;
}

CommandResult Help(AppState& state) {
    if (state.host.ShowHelp())
        return CommandResult::Done;
    state.host.ShowMessageBox("QDM_R4", "WinHelp failed!");
    return CommandResult::Failed;
}

CommandResult About(AppState& state) {
    AboutDialog dialog;
    state.host.RunDialog(dialog);
    return CommandResult::Done;
}

// The printing program runs on its own; whether it printed is its business.
CommandResult Print(AppState& state) {
    state.host.PrintPicture(state.root.Map(kDisplayBitmapPath));
    return CommandResult::Done;
}

CommandResult PrintSetup(AppState& state) {
    state.host.PrintSetup();
    return CommandResult::Done;
}

CommandResult Exit(AppState& state) {
    state.host.Quit();
    return CommandResult::Done;
}

}  // namespace

void BindWindowCommands(CommandTable& table) {
    table.Bind(CommandId::FocusFrameCentre,
               [](AppState& state) { return ArmPick(state, &MouseModes::PickFocusCentre); });
    table.Bind(CommandId::DefaultFocusFrameCentre, DefaultFocusFrameCentre);
    table.Bind(CommandId::PickSubFrame,
               [](AppState& state) { return ArmPick(state, &MouseModes::PickSubFrame); });
    table.Bind(CommandId::DefaultSubFrameCentre, DefaultSubFrameCentre);
    table.Bind(CommandId::SubFrameSelection, SubFrameSelection);
    table.SetDialog(
        CommandId::SubFrameSelection, [](AppState& state) -> std::unique_ptr<DialogModel> {
            return std::make_unique<SubFrameDialog>(state.frames, state.exposure, state.host);
        });
    table.Bind(CommandId::PickGuideStar, PickGuideStar);

    table.Bind(CommandId::Label, LabelImage);
    table.SetDialog(CommandId::Label, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return std::make_unique<LabelDialog>(state.label);
    });
    table.Bind(CommandId::ProcessingHistory, ShowProcessingHistory);

    table.Bind(CommandId::Copy, Copy);
    table.SetEnabler(CommandId::Copy,
                     [](const AppState& state) { return state.display.HaveDisplayBitmap != 0; });
    table.Bind(CommandId::Help, Help);
    table.Bind(CommandId::About, About);
    table.SetDialog(CommandId::About, [](AppState&) -> std::unique_ptr<DialogModel> {
        return std::make_unique<AboutDialog>();
    });
    table.Bind(CommandId::PrintSetup, PrintSetup);
    table.Bind(CommandId::Print, Print);
    table.Bind(CommandId::Exit, Exit);

    // Guiding and the telescope need a telescope interface. Their handlers come with guiding;
    // until then they are disabled anyway.
    const auto haveTelescope = [](const AppState& state) {
        return state.settings.TelescopeInterface != 'n';
    };
    table.SetEnabler(CommandId::StartAutoGuiding, haveTelescope);
    table.SetEnabler(CommandId::TrainAutoGuiding, haveTelescope);
    table.SetEnabler(CommandId::TelescopeControl, haveTelescope);
}

}  // namespace qdm
