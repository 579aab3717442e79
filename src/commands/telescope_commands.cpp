// "Telescope Control" (moving the mount by hand, focusing, go-to) and "Auto Guider Camera
// Control" (the guider camera, its training and calibration choices).

#include "camera/camera_link.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/telescope_link.h"
#include "commands/telescope_panel.h"
#include "core/messages.h"

namespace qdm {
namespace {

CommandResult TelescopeControl(AppState& state) {
    if (!ReadyForTelescope(state, kMsgSettingsUnreadableForGuiding))
        return CommandResult::Failed;
    const auto panel = MakeTelescopePanel(state);
    state.host.RunDialog(*panel);
    return CommandResult::Done;
}

CommandResult AutoGuiderCamera(AppState& state) {
    if (!ReadyForTelescope(state, kMsgSettingsUnreadableForGuiding))
        return CommandResult::Failed;
    GuiderDialog dialog(state);
    state.host.RunDialog(dialog);
    return dialog.Failed() ? CommandResult::Failed : CommandResult::Done;
}

// "Start AutoGuiding" from the guider's menu: guiding with the guider as the dialog last left
// it, without the dialog.
CommandResult StartAutoGuidingFromGuider(AppState& state) {
    if (state.run.GuiderStarPicked == 0) {
        ShowMessage(state.host, kMsgNoGuideStarSelected);
        return CommandResult::Failed;
    }
    if (state.settings.TelescopeInterface != 'n' &&
        !GuideRouteAnswers(state, state.settings.GuidingMode == 'A'))
        return CommandResult::Failed;
    const GuideLoopResult r = RunGuiderGuiding(state, GuiderGuidingFromState(state));
    return r.end == GuideEnd::Stopped ? CommandResult::Done : CommandResult::Failed;
}

}  // namespace

void BindTelescopeCommands(CommandTable& table) {
    table.Bind(CommandId::StartAutoGuidingFromGuider, StartAutoGuidingFromGuider);
    table.Bind(CommandId::TelescopeControl, TelescopeControl);
    table.SetDialog(CommandId::TelescopeControl, MakeTelescopePanel);
    table.Bind(CommandId::AutoGuiderCamera, AutoGuiderCamera);
    table.SetDialog(CommandId::AutoGuiderCamera, MakeGuiderDialog);
}

}  // namespace qdm
