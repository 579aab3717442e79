#include "commands/app_state.h"

#include "core/extra_settings.h"
#include "core/messages.h"

namespace qdm {

void AppState::InstallMouseTools() {
    mouse.hooks.centroid = [this](IntPair centre, int32_t radius) {
        return FindCentreOnCurrentFrame(host, frames, mouse, settings, stars, centre, radius,
                                        guide.GuideFrameMode != 0);
    };
    mouse.hooks.rowProfileRow = [this](int32_t row) { PickProfileRow(*this, row); };
    mouse.hooks.photometryClick = [this](IntPair at) { PickPhotometryAt(*this, at); };
    mouse.hooks.photometryPointer = [this](IntPair at, uint16_t value) {
        TrackPhotometry(*this, at, value);
    };
    mouse.hooks.pixelValues = [this](const PixelProbe& probe) { TrackPixelValues(*this, probe); };
    mouse.hooks.mergeMark = [this](IntPair at) {
        if (mergeDialog)
            mergeDialog->Mark(at);
    };
}

void StartUp(AppState& state) {
    // As the main window does when it is created. A missing or short file leaves the initial
    // values without a word (a first run, or a file the person deleted as told), and the commands
    // that need the settings read them again and report. A folder, a pipe or a device in the
    // file's place is reported now: no command will ever be able to read or save the settings
    // until it is moved away, and commands that only show them would otherwise say nothing.
    const std::string path = state.SettingsFile();
    if (LoadSettings(path, state.settings, state.fits, state.host) != 0 &&
        SettingsPathBlocked(path))
        ShowMessage(state.host, kMsgSettingsUnreadable);
    // The preferences the settings record has no room for; an unreadable file leaves the defaults.
    ExtraSettings extra;
    if (extra.Load(state.root.Map(kExtraSettingsPath)))
        state.fits.ExactOldFiles = extra.Flag(kExactOldFitsKey, false) ? 1 : 0;
}

}  // namespace qdm
