// The "Set Program Defaults" command.

#include <memory>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/messages.h"
#include "core/program_defaults_dialog.h"

namespace qdm {
namespace {

std::unique_ptr<DialogModel> MakeProgramDefaultsDialog(AppState& state) {
    return std::make_unique<ProgramDefaultsDialog>(state.settings, state.display, state.root,
                                                   state.host);
}

CommandResult SetProgramDefaults(AppState& state) {
    // The file may have been edited since start-up; a bad one still leaves the values in memory.
    if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
        ShowMessage(state.host, 23);
    // The controls change the settings as they are clicked; Cancel puts them all back, or a later
    // save (a quick save's counter, say) would store what the person threw away.
    const ProgramSettings before = state.settings;
    ProgramDefaultsDialog dialog(state.settings, state.display, state.root, state.host);
    const bool confirmed = state.host.RunDialog(dialog);
    if (!confirmed)
        state.settings = before;
    bool saved = true;
    if (confirmed && SaveSettings(state.SettingsFile(), state.settings, state.fits) != 0) {
        ShowMessage(state.host, 24);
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
