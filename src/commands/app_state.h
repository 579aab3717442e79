#pragma once
// One object that owns the whole state of a running program. The desktop program makes one; a
// test may make as many as it likes.

#include <memory>
#include <string>

#include "analysis/analysis_state.h"
#include "camera/camera_commands.h"
#include "camera/camera_link.h"
#include "camera/readout_decode.h"
#include "commands/analysis_commands.h"
#include "commands/stretch_display_dialog.h"
#include "core/exposure_settings.h"
#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "core/label.h"
#include "core/mouse_modes.h"
#include "core/settings.h"
#include "display/display_state.h"
#include "files/file_context.h"
#include "files/file_state.h"
#include "guiding/calibration.h"
#include "guiding/centroid.h"
#include "guiding/correction.h"
#include "guiding/guide_frame.h"
#include "guiding/registration.h"
#include "guiding/serial_link.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/serial_port.h"
#include "processing/merge.h"
#include "sim/equipment.h"
#include "sim/pty_endpoint.h"

namespace qdm {

// Which camera the program drives.
enum class CameraKind { Simulated, Usb };

struct AppState {
    // `cameras` finds the camera the link drives (the simulated one or the USB devices).
    AppState(Host& h, Clock& c, DataRoot r, std::unique_ptr<DeviceEnumeration> cameras = nullptr)
        : host(h),
          clock(c),
          root(std::move(r)),
          cameraLink(std::move(cameras)),
          serialPort(std::make_unique<TermiosSerialPort>(DefaultSerialPortPaths())) {
        InstallMouseTools();
    }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Host& host;
    Clock& clock;
    DataRoot root;
    CameraKind camera = CameraKind::Simulated;
    CameraLink cameraLink;
    // The simulated telescope equipment, when the camera is the simulated one; it is also served
    // on a pseudo-terminal when asked for.
    std::shared_ptr<SimEquipment> simEquipment;
    std::unique_ptr<PtyEndpoint> simPty;
    std::unique_ptr<SerialPort> serialPort;
    SerialLinkState serialLink;

    FrameStore frames;
    ProgramSettings settings;
    FitsDetails fits;
    DisplayState display;
    FileState files;
    ExposureSettings exposure;
    RunState run;
    // A merged exposure series' registration, kept from frame to frame of one run.
    MergeState seriesMerge;
    ProfileWorkspace seriesProfiles;
    FocusAnalysis focus;
    MouseModes mouse;
    StarPositions stars;
    GuideState guide;
    // The directions of the last guide pulses, carried from one guide loop to the next.
    DirectionMemory guideDirections;
    // The guider's trainings; the telescope figures last for the session.
    TelescopeTraining guiderTraining;
    // The guider exposure last set in the guider dialog: what guiding started elsewhere (the
    // camera panel's guided exposure, the "Start AutoGuiding" command) exposes the guider for.
    GuiderExposure guiderExposure;
    // A guider dark frame is in GuideFrame3: until then there is nothing to apply.
    bool guiderDarkTaken = false;
    AoTraining aoTraining;
    LabelState label;
    // The modeless "Stretch Display" window's model, made when the window is first opened and
    // kept for the window to stay bound to.
    std::unique_ptr<StretchDisplayDialog> stretchDisplay;
    AnalysisState analysis;
    AnalysisWindows analysisWindows;
    // The Merge command's two-image merge (a merged exposure series keeps its own state).
    ImageMergeState merge;
    // The "MERGE IMAGES" window's model, made at the first merge and kept like the one above.
    std::unique_ptr<MergeDialog> mergeDialog;

    std::string SettingsFile() const { return root.Map(kSettingsPath); }

    // The file functions take only what they work on.
    FileContext Files() { return {host, clock, root, frames, settings, fits, files}; }
    operator FileContext() { return Files(); }

  private:
    // Connects the mouse modes to the tools built so far; the hooks hold on to this state.
    void InstallMouseTools();
};

// What the program does once at start-up after the frame store is built: read the settings.
void StartUp(AppState& state);

}  // namespace qdm
