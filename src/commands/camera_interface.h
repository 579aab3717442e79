#pragma once
// The camera interface command: the camera panel, then an acquisition run of one exposure, a
// merged series, a saved series or an endless continuous sequence; and the focus loop the panel's
// "Start" runs. Everything runs on the caller's thread and keeps the program responsive by
// pumping the host's events while it waits; a key or mouse press aborts.

#include <cstdint>
#include <functional>
#include <string>

#include "camera/camera_commands.h"
#include "commands/command_table.h"

namespace qdm {

struct AppState;

constexpr const char* kCameraImageName = "KD Camera Image";
constexpr const char* kNoCameraText = "Sorry, No camera found on USB";
constexpr const char* kRunFlatHistory = "Flatfield Applied";
constexpr const char* kRunDarkHistory = "Dark Frame Subtracted";
// The host's events are pumped at least this often during a computer-timed wait or a pause.
constexpr uint32_t kPumpSliceMs = 50;

// The whole command: camera discovery on first use, the panel, and the run when the panel closed
// with "Take Photo" or "Autoguide Photo".
CommandResult CameraInterface(AppState& state);

// The command's result, and whether the panel was left with "Go to Autoguider ": the guider panel
// is then opened after the command has ended (the bound command does so).
struct CameraInterfaceOutcome {
    CommandResult result = CommandResult::Done;
    bool openGuider = false;
};
CameraInterfaceOutcome RunCameraInterface(AppState& state);

// The run itself with the panel's current settings (steps after the panel closes). False when
// the run failed: the camera link failed (a clear or a readout), guiding could not start, or a
// frame or the settings could not be saved. A run ended by a press has not failed.
bool RunAcquisition(AppState& state);

enum class SaveOutcome {
    Kept,             // shown, and autosaved when asked
    SettingsUnsaved,  // the frame was saved, the settings with its number were not
    NotSaved,         // the frame could not be saved
};

// Records the end time, rewrites the history, rebuilds the display and autosaves when asked; a
// save that failed is shown.
SaveOutcome DisplayAndSave(AppState& state);

// The progress window's number of refreshes during a computer-timed exposure.
int ProgressSteps(char range, int32_t value);

// The panel's "Camera Mode" text.
std::string ModeText(int32_t continuousMode, int32_t exposureCount);

// Pumps events for `seconds`; a press beeps and ends the wait at once with true.
bool WaitInterruptibly(AppState& state, int32_t seconds);

// The focus loop: focus exposures until StopFocus is set or a press (an abort from the host's
// pump) stops it; `maxFrames` above 0 stops it after that many frames, for a caller with nobody
// to click. `refreshPanel` runs after each frame's display bitmap is written. False when the
// camera link failed.
bool FocusLoop(AppState& state, const std::function<void()>& refreshPanel, int32_t maxFrames = 0);

// The guider panel's preview: guider exposures shown one after another, until StopFocus is set
// (the guider panel's "Stop") or a press stops it.
struct GuiderPreview {
    GuiderExposure exposure;
    // The guider panel's "1 Sec Pause".
    bool pauseOneSecond = false;
    // Builds the guider picture and refreshes the guider panel after each frame.
    std::function<void()> showFrame;
};
// `maxFrames` above 0 stops after that many frames. False when the camera link failed.
bool GuiderPreviewLoop(AppState& state, const GuiderPreview& preview, int32_t maxFrames = 0);

// The focus loop's exposure adaptation: the exposure re-expressed after doubling below 32,000 or
// halving above 64,000. False when nothing changes.
bool AutochangeExposure(char& range, int16_t& value, uint16_t focusMax);

}  // namespace qdm
