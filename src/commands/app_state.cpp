#include "commands/app_state.h"

#include <strings.h>

#include "core/extension_settings.h"
#include "core/messages.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// The names the program saves in the autosave and settings folders: "IMG<n>.FIT" in any case,
// the settings file and its kept damaged copy.
bool SavedByTheProgram(std::string_view name) {
    const std::string_view settings = "QDM_R4C.ini";
    if (name.starts_with(settings))
        return true;
    if (name.size() < 8 || strncasecmp(name.data(), "img", 3) != 0)
        return false;
    std::size_t at = 3;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
        ++at;
    return at > 3 && name.size() == at + 4 && strncasecmp(name.data() + at, ".fit", 4) == 0;
}

}  // namespace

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
    // A program killed while saving (a power cut, SIGKILL) leaves its unfinished temporary file;
    // one that no running program is still writing goes now.
    RemoveAbandonedTemporaries(ParentOf(path), SavedByTheProgram);
    RemoveAbandonedTemporaries(state.root.Map(state.settings.AutoSaveDirectory()),
                               SavedByTheProgram);
    // The preferences the settings record has no room for; an unreadable file leaves the defaults.
    ExtensionSettings extra(ExtensionSettings::PathUnder(state.root.Root()));
    if (extra.Load())
        state.fits.ExactOldFiles = extra.GetBool(kExactOldFitsKey, false) ? 1 : 0;
}

}  // namespace qdm
