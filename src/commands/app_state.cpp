#include "commands/app_state.h"

namespace qdm {

void StartUp(AppState& state) {
    // As the main window does when it is created; a missing or bad file leaves the initial values,
    // and the commands that need the settings read them again and report.
    LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host);
}

}  // namespace qdm
