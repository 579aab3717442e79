#pragma once
// One object that owns the whole state of a running program. The desktop program makes one; a
// test may make as many as it likes.

#include <string>

#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "core/settings.h"
#include "display/display_state.h"
#include "files/file_state.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace qdm {

// Stored paths of the program's own files, mapped through the data root.
constexpr const char* kSettingsPath = "c:\\autosave\\QDM_R4C.ini";
constexpr const char* kDisplayBitmapPath = "c:\\VIZI4V.bmp";
constexpr const char* kSmallBitmapPath = "c:\\VIZI4Vf.bmp";
constexpr const char* kGuiderBitmapPath = "c:\\VIZI4VG.bmp";
constexpr const char* kApplicationTitle = "QDM_R4C_USB";

struct AppState {
    AppState(Host& h, Clock& c, DataRoot r) : host(h), clock(c), root(std::move(r)) {}

    Host& host;
    Clock& clock;
    DataRoot root;

    FrameStore frames;
    ProgramSettings settings;
    FitsDetails fits;
    DisplayState display;
    FileState files;

    std::string SettingsFile() const { return root.Map(kSettingsPath); }
};

// What the program does once at start-up after the frame store is built: read the settings.
void StartUp(AppState& state);

}  // namespace qdm
