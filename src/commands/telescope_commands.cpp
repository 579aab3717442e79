// "Telescope Control": the panel for moving the mount by hand, focusing and go-to.

#include "camera/camera_link.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/telescope_panel.h"
#include "core/messages.h"

namespace qdm {
namespace {

CommandResult TelescopeControl(AppState& state) {
    SerialLinkState& link = state.serialLink;
    if (!link.firstUseDone) {
        link.firstUseDone = true;
        if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0) {
            ShowMessage(state.host, kMsgSettingsUnreadableForGuiding);
            SaveSettings(state.SettingsFile(), state.settings, state.fits);
        }
    }
    // The camera's serial and guide ports carry the commands.
    if (!state.cameraLink.CameraPresent()) {
        DeviceTable table;
        state.cameraLink.Discover(
            state.host,
            {state.settings.IgnoreVidPid != 0, state.settings.ShowInterfaceDetails != 0}, table);
        if (!state.cameraLink.CameraPresent()) {
            ShowMessage(state.host, kMsgOwnText, "Sorry, Camera not found");
            return CommandResult::Failed;
        }
    }
    const auto panel = MakeTelescopePanel(state);
    state.host.RunDialog(*panel);
    return CommandResult::Done;
}

}  // namespace

void BindTelescopeCommands(CommandTable& table) {
    table.Bind(CommandId::TelescopeControl, TelescopeControl);
    table.SetDialog(CommandId::TelescopeControl, MakeTelescopePanel);
}

}  // namespace qdm
