// The "Set Program Defaults" command.

#include <functional>
#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/messages.h"
#include "core/program_defaults_dialog.h"

namespace qdm {
namespace {

// The window makes its background brush again at its next background erase.
std::function<void()> MarkBackgroundChanged(AppState& state) {
    return [&state] { state.display.BackgroundChanged = 1; };
}

std::unique_ptr<DialogModel> MakeProgramDefaultsDialog(AppState& state) {
    return std::make_unique<ProgramDefaultsDialog>(state.settings, MarkBackgroundChanged(state),
                                                   state.root, state.host);
}

CommandResult SetProgramDefaults(AppState& state) {
    // The file may have been edited since start-up; a bad one still leaves the values in memory.
    if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
        ShowMessage(state.host, kMsgSettingsUnreadable);
    // The controls change the settings as they are clicked; Cancel has the dialog put them all
    // back, or a later save (a quick save's counter, say) would store what the person threw away.
    ProgramDefaultsDialog dialog(state.settings, MarkBackgroundChanged(state), state.root,
                                 state.host);
    const bool confirmed = state.host.RunDialog(dialog);
    bool saved = true;
    if (confirmed && SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
        ShowMessage(state.host, kMsgSettingsUnsaved);
        saved = false;
    }
    // The telescope button and the background follow the settings at the next repaint.
    state.host.Repaint();
    if (!confirmed)
        return CommandResult::Cancelled;
    return saved ? CommandResult::Done : CommandResult::Failed;
}

}  // namespace

void BindSettingsCommands(CommandTable& table) {
    table.Bind(CommandId::SetProgramDefaults, SetProgramDefaults);
    table.SetDialog(CommandId::SetProgramDefaults, MakeProgramDefaultsDialog);
}

}  // namespace qdm
