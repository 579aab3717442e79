#include "commands/camera_interface.h"

#include <algorithm>
#include <memory>

#include "camera/camera_commands.h"
#include "commands/app_state.h"
#include "commands/auto_processing.h"
#include "commands/camera_panel.h"
#include "commands/guide_loop.h"
#include "commands/main_camera_guiding.h"
#include "commands/rebuild_display.h"
#include "commands/telescope_link.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/ut_time.h"
#include "files/fits.h"
#include "guiding/ao_unit.h"
#include "guiding/registration.h"
#include "processing/dark_flat.h"

namespace qdm {
namespace {

constexpr int kSettingsNotWritten = 3;

void DefaultFocusCentre(FrameStore& f) {
    f.FocusOrigin = {f.Geometry.Width / 2 - f.FocusHalfSize.x,
                     f.Geometry.Height / 2 - f.FocusHalfSize.y};
}

std::string LeftText(int32_t count) {
    return " (Left - " + std::to_string(count) + ")";
}

// Main-camera guiding corrects the mount from each finished image, but not while it is being
// trained.
void MainCameraGuidingStep(AppState& state) {
    const FrameStore& f = state.frames;
    if (f.GuideDisplay == 0 || f.TrainDisplay != 0)
        return;
    MainCameraCorrection(state);
}

// One acquisition run; lives for the run only.
class Run {
  public:
    explicit Run(AppState& state)
        : s_(state),
          ex_(state.exposure),
          run_(state.run),
          camera_{state.cameraLink, state.host, state.clock} {}
    // True unless the run failed.
    bool Go();

  private:
    void Countdown();
    void Exposure(bool series, int steps, bool& failed);
    void ExposureWait(uint32_t clearTime, int steps);
    void ReadoutCaption();
    void NoteRawFrame(const MainReadout& readout);
    void AutoDarkFlat();
    void Pause();
    void PumpAndWatch(int mode);
    void Abort(int mode);
    bool StartGuiding();
    void EndGuiding(bool aoReturn);
    // Shows and saves the frame; false when it could not be saved.
    bool Keep();

    AppState& s_;
    ExposureSettings& ex_;
    RunState& run_;
    CameraContext camera_;
    // An abort ends the wait in progress.
    bool waitEnded_ = false;
    // "Autoguide Photo": the guider is started once per run and guides through the exposures of
    // a merged series until the last one.
    std::unique_ptr<GuiderSession> guider_;
    // The start of the cycle's exposure in UT, for the frames it reads.
    std::string exposureStart_;
    bool guiderStarted_ = false;
    // Something the run was asked to do did not happen: guiding did not start, or the settings
    // could not be saved with a frame's number.
    bool shortfall_ = false;
};

bool Run::StartGuiding() {
    guiderStarted_ = true;
    guider_ = std::make_unique<GuiderSession>(s_, GuiderGuidingFromState(s_));
    if (GuideRouteAnswers(s_, s_.settings.GuidingMode == 'A') && !guider_->Start())
        return true;
    guider_.reset();
    shortfall_ = true;
    // The exposure goes unread. Ending the run here too spares the remaining exposures of a
    // series or a continuous sequence, which would all be taken and dropped unread.
    ex_.ContinuousMode = 0;
    run_.AbortRun = 1;
    run_.RunContinuous = 0;
    ex_.ExposureCount = 1;
    return false;
}

void Run::EndGuiding(bool aoReturn) {
    run_.GuideDuringExposure = 0;
    if (guider_)
        guider_->Close();
    guider_.reset();
    // The tilts made while guiding are taken back, so the next exposure starts centred.
    if (aoReturn && s_.settings.GuidingMode == 'A') {
        TelescopeSession session(s_);
        AoReturn(session.context());
    }
}

void Run::PumpAndWatch(int mode) {
    if (s_.host.PumpEvents())
        Abort(mode);
}

void Run::Abort(int mode) {
    if (mode == 1) {
        ex_.ExposureCount = 1;
        run_.AbortRun = 1;
    } else {
        ex_.ExposureCount = 0;
    }
    run_.RunContinuous = 0;
    if (s_.frames.GuideDisplay != 0)
        ex_.ContinuousMode = 0;
    s_.frames.GuideDisplay = 0;
    s_.guide.GuideFrameMode = 0;
    waitEnded_ = true;
    s_.host.Beep();
    DefaultFocusCentre(s_.frames);
}

void Run::Countdown() {
    Host& host = s_.host;
    for (int left = 10; left >= 1; --left) {
        host.OpenProgress("EXPOSURE DELAY" + LeftText(left));
        host.SetProgress(25 * (10 - left));
        // A press only shortens this second: the countdown goes on.
        WaitInterruptibly(s_, 1);
        host.Beep();
    }
    host.CloseProgress();
}

void Run::ExposureWait(uint32_t clearTime, int steps) {
    Clock& clock = s_.clock;
    const int32_t ms = ex_.ExposureMs;
    const char range = ex_.ExposureRange;
    if (range == 'h' || range == 't' || range == 'q' || ms == kLongestCameraTimedMs) {
        // The camera times it; longer short-range exposures are a plain wait that cannot be
        // aborted.
        if (ms > kLongestCameraTimedMs)
            clock.WaitUntil(clearTime + static_cast<uint32_t>(ms));
        return;
    }
    const uint32_t span = static_cast<uint32_t>(ms);
    const uint32_t tickSpan = span / static_cast<uint32_t>(steps);
    uint32_t now = clock.Milliseconds();
    const uint32_t end = now + span;
    uint32_t tick = now + tickSpan;
    int bar = 0;
    uint32_t shownLeft = 0;
    waitEnded_ = false;
    if (run_.GuideDuringExposure != 0 && !guiderStarted_ && !StartGuiding())
        return;
    while (!Reached(now, end) && !waitEnded_) {
        PumpAndWatch(1);
        if (waitEnded_)
            break;
        // A lost guide star ends the exposure where it is: what follows would be trailed.
        if (guider_ && run_.GuideDuringExposure != 0) {
            if (guider_->Cycle())
                break;
            now = clock.Milliseconds();
        }
        uint32_t next = now + kPumpSliceMs;
        if (Reached(next, tick))
            next = tick;
        if (Reached(next, end))
            next = end;
        clock.WaitUntil(next);
        now = clock.Milliseconds();
        if (Reached(now, tick)) {
            tick += tickSpan;
            bar += 256 / steps;
            s_.host.SetProgress(bar);
        }
        // The seconds left, for the window's status bar.
        const uint32_t left = Reached(now, end) ? 0 : (end - now + 999) / 1000;
        if (left != shownLeft) {
            shownLeft = left;
            s_.host.SetStatusText("Exposure underway: " + std::to_string(left) + " s left");
        }
    }
}

void Run::ReadoutCaption() {
    std::string caption = "READING KD CAMERA";
    const FrameStore& f = s_.frames;
    if (ex_.ExposureCount > 1)
        caption += LeftText(ex_.ExposureCount);
    else if (f.BinnedMode != 0 && (f.ReadoutMode == 2 || f.ReadoutMode == 5))
        caption += " - takes 2-3 seconds";
    else if (f.BinnedMode != 0)
        caption += " - takes 1-2 seconds";
    else
        caption += " - takes 5-6 seconds";
    s_.host.OpenProgress(caption);
    s_.host.SetProgress(20);
}

void Run::AutoDarkFlat() {
    if (ex_.AutoDark != 0) {
        const int r =
            AutoDarkSubtract(s_.frames, run_.DarkLoaded, s_.root.Map(s_.files.DarkFramePath));
        if (r == kAutoCannotOpen)
            ShowMessage(s_.host, kMsgDarkFrameOpenFailed);
        else if (r == kAutoWrongLength)
            ShowMessage(s_.host, kMsgDarkFrameNotNative);
    }
    if (ex_.AutoFlat != 0) {
        const int r =
            AutoFlatField(s_.frames, run_.FlatLoaded, s_.root.Map(s_.files.FlatFieldPath));
        if (r == kAutoCannotOpen)
            ShowMessage(s_.host, kMsgFlatFieldOpenFailed);
        else if (r == kAutoWrongLength)
            ShowMessage(s_.host, kMsgFlatFieldNotNative);
    }
}

void Run::Pause() {
    if (ex_.DelayBetweenExposures < 1)
        return;
    Host& host = s_.host;
    Clock& clock = s_.clock;
    host.OpenProgress("Pause between exposures");
    const uint32_t span = static_cast<uint32_t>(ex_.DelayBetweenExposures) *
                          (ex_.DelayInMinutes != 0 ? 60'000u : 1000u);
    uint32_t now = clock.Milliseconds();
    const uint32_t end = now + span;
    uint32_t tick = now + span / 16;
    int bar = 0;
    waitEnded_ = false;
    while (!Reached(now, end) && !waitEnded_) {
        uint32_t next = now + kPumpSliceMs;
        if (Reached(next, tick))
            next = tick;
        if (Reached(next, end))
            next = end;
        clock.WaitUntil(next);
        now = clock.Milliseconds();
        if (Reached(now, tick)) {
            tick += span / 16;
            bar += 16;
            host.SetProgress(bar);
        }
        PumpAndWatch(0);
    }
    host.CloseProgress();
}

void Run::Exposure(bool series, int steps, bool& failed) {
    Host& host = s_.host;
    FrameStore& frames = s_.frames;
    if (ex_.ContinuousMode != 0)
        s_.fits.ExposureSeconds = ex_.ExposureMs / 1000.0;
    else
        s_.fits.ExposureSeconds += ex_.ExposureMs / 1000.0;
    std::string caption = "EXPOSURE UNDERWAY";
    if (ex_.ExposureCount > 1)
        caption += LeftText(ex_.ExposureCount);
    host.OpenProgress(caption);
    host.SetProgress(0);
    host.Repaint();

    // A sensor that was not cleared holds charge from before: the frame's integration would be
    // unknown. The link has said why; the run ends as for a failed readout.
    if (ClearSensor(camera_) != LinkStatus::Ok) {
        failed = true;
        ex_.ExposureCount = 0;
        run_.RunContinuous = 0;
        host.CloseProgress();
        host.Repaint();
        return;
    }
    ExposureWait(s_.clock.Milliseconds(), steps);
    if (run_.RunContinuous == 0 && ex_.ExposureCount == 1 && run_.GuideDuringExposure != 0) {
        EndGuiding(true);
        host.Repaint();
    }

    if (run_.AbortRun == 0) {
        ReadoutCaption();
        const MainReadout readout{frames.ReadoutMode, ex_.SubFrameChoice, frames.SubFrameCentre,
                                  ex_.ExposureMs};
        if (ReadMainFrame(camera_, frames, readout) != LinkStatus::Ok) {
            // The link has said why. What the buffer holds is not this exposure: the run ends
            // without merging, showing or saving it.
            failed = true;
            ex_.ExposureCount = 0;
            run_.RunContinuous = 0;
            host.CloseProgress();
            host.Repaint();
            return;
        }
        NoteRawFrame(readout);
        PumpAndWatch(0);
        AutoDarkFlat();
        if (series && ex_.ContinuousMode == 0) {
            const MergeSettings merge{ex_.AverageExposures != 0, ex_.AlternativeSlew != 0,
                                      run_.SeriesLength, s_.settings.GuideMaskRadius,
                                      s_.stars.GuideStarRef.whole};
            const MergeResult result =
                MergeFrame(host, frames, merge, s_.seriesMerge, s_.seriesProfiles);
            // Frames added at a star's shift no longer keep one colour matrix.
            s_.fits.MosaicPhase = kNoMosaic;
            if (result == MergeResult::StarLost) {
                ex_.ExposureCount = 1;
                ShowMessage(host, kMsgGuideStarLost);
            } else if (result == MergeResult::NoStarFound) {
                ex_.ExposureCount = 1;
                ShowMessage(host, kMsgNoSuitableGuideStar);
            }
        }
    }
    host.CloseProgress();
    host.Repaint();
    --ex_.ExposureCount;
    if (series && run_.RunContinuous != 0 && ex_.ExposureCount <= 0)
        run_.RunContinuous = 0;
}

bool Run::Keep() {
    const SaveOutcome saved = DisplayAndSave(s_);
    if (saved == SaveOutcome::SettingsUnsaved)
        shortfall_ = true;
    if (saved != SaveOutcome::NotSaved)
        return true;
    // Every later frame would be exposed only to be dropped as this one was.
    ShowMessage(s_.host, kMsgOwnText,
                "The frame could not be saved in " + s_.settings.AutoSaveDirectory() +
                    ", so the run was stopped.");
    ex_.ExposureCount = 0;
    run_.RunContinuous = 0;
    return false;
}

// A frame as the camera read it: a light frame, started when the cycle started, with the colour
// matrix of its readout.
void Run::NoteRawFrame(const MainReadout& readout) {
    FitsDetails& fits = s_.fits;
    fits.ExposureStart = exposureStart_;
    fits.ImageType = FrameType::Light;
    fits.MosaicPhase =
        ReadoutMosaicPhase(s_.settings.PixelOffset != 0, s_.settings.LineOffset != 0, readout);
}

bool Run::Go() {
    Host& host = s_.host;
    FrameStore& frames = s_.frames;
    host.Repaint();
    ex_.ExposureMs = ExposureMs(ex_.ExposureRange, ex_.ExposureValue);
    s_.fits.ExposureSeconds = 0;
    WaitCursor wait(host);
    frames.CurrentImageName = kCameraImageName;
    const bool series = ex_.ExposureCount > 1;
    if (ex_.DelayBeforeExposure != 0)
        Countdown();
    host.Repaint();
    SetGeometry(frames);
    run_.SeriesLength = ex_.ExposureCount;
    run_.RunContinuous = ex_.ContinuousMode;
    frames.ColourImage = 0;
    const int steps = ProgressSteps(ex_.ExposureRange, ex_.ExposureValue);

    bool failed = false;
    do {
        // Continuous imaging takes one exposure a cycle: its count went to 0 in the last one.
        if (ex_.ExposureCount < 1)
            ex_.ExposureCount = 1;
        s_.files.ExposureStartTime = s_.clock.Now();
        exposureStart_ = UtDateTimeText(s_.clock.NowMilliseconds(), s_.fits.UtOffsetHours);
        bool displayed = false;
        while (ex_.ExposureCount >= 1 && !failed) {
            displayed = false;
            Exposure(series, steps, failed);
            if (failed)
                break;
            // An aborted exposure left the previous image in the frame: nothing to process.
            if (ex_.AutoProcessing != 0 && run_.AbortRun == 0) {
                ClearHistory(frames);
                if (ex_.AutoDark != 0)
                    AddHistory(frames, kRunDarkHistory);
                if (ex_.AutoFlat != 0)
                    AddHistory(frames, kRunFlatHistory);
                AutoProcess(s_);
            }
            if (run_.RunContinuous != 0) {
                if (!Keep()) {
                    failed = true;
                    break;
                }
                displayed = true;
                if (WaitInterruptibly(s_, 2)) {
                    ex_.ExposureCount = 0;
                    run_.RunContinuous = 0;
                }
                Pause();
            }
        }
        if (run_.AbortRun == 0 && !failed && !displayed && !Keep())
            failed = true;
        MainCameraGuidingStep(s_);
    } while (run_.RunContinuous != 0 && !failed);

    DefaultFocusCentre(frames);
    ResetMergeState(s_.seriesMerge);
    if (run_.GuideDuringExposure != 0)
        EndGuiding(false);
    host.Repaint();
    return !failed && !shortfall_;
}

}  // namespace

int ProgressSteps(char range, int32_t value) {
    if (range == 'm' || (range == 's' && value >= 13))
        return 20;
    if (range == 's' && value >= 5)
        return 6;
    return 2;
}

std::string ModeText(int32_t continuousMode, int32_t exposureCount) {
    if (continuousMode != 0)
        return exposureCount == 1 ? "Continuous Imaging" : "Series Imaging";
    return exposureCount == 1 ? "Single Image" : "Auto Merging";
}

bool WaitInterruptibly(AppState& state, int32_t seconds) {
    Clock& clock = state.clock;
    const uint32_t end = clock.Milliseconds() + static_cast<uint32_t>(seconds) * 1000u;
    while (true) {
        if (state.host.PumpEvents()) {
            state.host.Beep();
            return true;
        }
        const uint32_t now = clock.Milliseconds();
        if (Reached(now, end))
            return false;
        const uint32_t next = now + kPumpSliceMs;
        clock.WaitUntil(Reached(next, end) ? end : next);
    }
}

SaveOutcome DisplayAndSave(AppState& state) {
    const ExposureSettings& ex = state.exposure;
    state.files.ExposureEndTime = state.clock.Now();
    if (ex.AutoProcessing == 0) {
        ClearHistory(state.frames);
        if (ex.AutoDark != 0)
            AddHistory(state.frames, kRunDarkHistory);
        if (ex.AutoFlat != 0)
            AddHistory(state.frames, kRunFlatHistory);
    }
    RebuildDisplay(state);
    if (ex.AutoSaveImage == 0)
        return SaveOutcome::Kept;
    const int saved = Autosave(state);
    if (saved == 0)
        return SaveOutcome::Kept;
    if (saved == kSettingsNotWritten) {
        ShowMessage(state.host, kMsgSettingsUnsaved);
        return SaveOutcome::SettingsUnsaved;
    }
    ShowMessage(state.host, kMsgFileCreateFailed);
    return SaveOutcome::NotSaved;
}

bool RunAcquisition(AppState& state) {
    return Run(state).Go();
}

CommandResult CameraInterface(AppState& state) {
    return RunCameraInterface(state).result;
}

namespace {

// A click on the main image during a run is an abort, not a guide-star pick: an armed pick is
// put aside for the command and armed again when it ends.
class PickPutAside {
  public:
    explicit PickPutAside(MouseModes& modes) : modes_(modes), armed_(modes.PickGuideStar) {
        modes_.PickGuideStar = 0;
    }
    ~PickPutAside() {
        if (armed_ != 0)
            modes_.PickGuideStar = armed_;
    }
    PickPutAside(const PickPutAside&) = delete;
    PickPutAside& operator=(const PickPutAside&) = delete;

  private:
    MouseModes& modes_;
    int32_t armed_;
};

// The focus and guider preview loops end on their panel's Stop or on a press, checked before
// each phase.
bool StopRequested(AppState& state) {
    if (state.host.PumpEvents())
        state.run.StopFocus = 1;
    return state.run.StopFocus != 0;
}

}  // namespace

CameraInterfaceOutcome RunCameraInterface(AppState& state) {
    RunState& run = state.run;
    const PickPutAside pick(state.mouse);
    ExposureSettings& ex = state.exposure;
    run.GoToAutoguider = 0;
    if (state.files.DarkFramePath.empty())
        state.files.DarkFramePath = kDefaultDarkFramePath;
    if (state.files.FlatFieldPath.empty())
        state.files.FlatFieldPath = kDefaultFlatFieldPath;
    state.fits.PixelWidth = 0.0074;
    state.fits.PixelHeight = 0.0074;
    run.DarkLoaded = 0;
    run.AbortRun = 0;

    if (!state.cameraLink.CameraPresent()) {
        if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0)
            ShowMessage(state.host, kMsgNoSettingsFile);
        DeviceTable table;
        const DiscoveryOptions options{state.settings.IgnoreVidPid != 0,
                                       state.settings.ShowInterfaceDetails != 0};
        state.cameraLink.Discover(state.host, options, table);
        if (!state.cameraLink.CameraPresent()) {
            ShowMessage(state.host, kMsgOwnText, kNoCameraText);
            return {CommandResult::Failed, false};
        }
    }

    ResetMergeState(state.seriesMerge);
    ex.ExposureCount = 1;
    if (state.frames.GuideDisplay == 0) {
        CameraPanel panel(state);
        if (!state.host.RunDialog(panel)) {
            if (state.frames.FocusDisplay != 0) {
                WaitCursor wait(state.host);
                state.frames.FocusDisplay = 0;
                RebuildDisplay(state);
            }
            const bool toGuider = run.GoToAutoguider != 0;
            run.GoToAutoguider = 0;
            // Focusing is what the panel was used for when no photo was taken.
            const CommandResult result = panel.FocusFailed() ? CommandResult::Failed
                                         : panel.FocusRan()  ? CommandResult::Done
                                                             : CommandResult::Cancelled;
            return {result, toGuider};
        }
    }
    run.StopFocus = 1;
    state.frames.FocusDisplay = 0;
    const bool ran = RunAcquisition(state);
    return {ran ? CommandResult::Done : CommandResult::Failed, false};
}

bool AutochangeExposure(char& range, int16_t& value, uint16_t focusMax) {
    int32_t ms = FocusExposureMs(range, value);
    if (focusMax < 32'000)
        ms *= 2;
    else if (focusMax > 64'000)
        ms /= 2;
    else
        return false;
    if (ms > 120'000) {
        range = 'm';
        ms /= 60'000;
    } else if (ms > 1000) {
        range = 's';
        ms /= 1000;
    } else if (ms > 100) {
        range = 't';
        ms /= 100;
    } else if (ms > 10) {
        range = 'h';
        ms /= 10;
    } else {
        range = 'q';
    }
    value = static_cast<int16_t>(std::clamp<int32_t>(ms, 1, INT16_MAX));
    return true;
}

bool FocusLoop(AppState& state, const std::function<void()>& refreshPanel, int32_t maxFrames) {
    ExposureSettings& ex = state.exposure;
    FrameStore& frames = state.frames;
    Host& host = state.host;
    state.run.StopFocus = 0;
    frames.FocusDisplay = 0;
    if (ex.ExposureRange == 'm' || ex.ExposureValue >= 100)
        return true;
    frames.FocusDisplay = 1;
    CameraContext camera{state.cameraLink, host, state.clock};
    int32_t taken = 0;
    // A press stops the loop before either phase.
    while (!StopRequested(state)) {
        LinkStatus status;
        {
            WaitCursor wait(host);
            const FocusExposure focus{ex.ExposureRange, ex.ExposureValue, frames.FocusOrigin,
                                      frames.BinnedMode != 0, ex.BinFocusFrame != 0};
            status = TakeFocusExposure(camera, frames, focus, state.focus);
        }
        if (status != LinkStatus::Ok) {
            // The link has said why; the buffer holds no new focus frame to show.
            state.run.StopFocus = 1;
            return false;
        }
        // A focus frame is no whole raw frame: its file names no colour matrix.
        state.fits.MosaicPhase = kNoMosaic;
        if (ex.AutochangeExposure != 0 && frames.BinnedMode == 0 &&
            AutochangeExposure(ex.ExposureRange, ex.ExposureValue, state.focus.FocusMax))
            ex.KeepTypedValue = 1;
        RebuildDisplay(state);
        state.run.FocusBitmapWritten = 1;
        if (refreshPanel)
            refreshPanel();
        if (maxFrames > 0 && ++taken >= maxFrames)
            state.run.StopFocus = 1;
        if (StopRequested(state))
            break;
        host.Beep();
        if (state.settings.FocusDelay != 0)
            state.clock.WaitUntil(state.clock.Milliseconds() + 1000);
    }
    return true;
}

bool GuiderPreviewLoop(AppState& state, const GuiderPreview& preview, int32_t maxFrames) {
    Host& host = state.host;
    CameraContext camera{state.cameraLink, host, state.clock};
    state.run.StopFocus = 0;
    // A failed clear leaves the head's charge unknown, as for the main camera: no frame is taken.
    if (ClearGuider(camera, preview.exposure.clearCamera) != LinkStatus::Ok ||
        ClearGuider(camera, preview.exposure.clearCamera) != LinkStatus::Ok) {
        state.run.StopFocus = 1;
        return false;
    }
    // The loop clears the head itself just before each exposure.
    GuiderExposure exposure = preview.exposure;
    exposure.clearCamera = false;
    int32_t taken = 0;
    while (!StopRequested(state)) {
        LinkStatus status;
        {
            WaitCursor wait(host);
            status = ClearGuider(camera, preview.exposure.clearCamera);
            if (status == LinkStatus::Ok)
                status = TakeGuiderExposure(camera, state.frames, exposure);
        }
        if (status != LinkStatus::Ok) {
            // The link has said why; GuideFrame still holds the last good frame.
            state.run.StopFocus = 1;
            return false;
        }
        if (preview.showFrame)
            preview.showFrame();
        if (maxFrames > 0 && ++taken >= maxFrames)
            state.run.StopFocus = 1;
        if (StopRequested(state))
            break;
        host.Beep();
        if (preview.pauseOneSecond)
            state.clock.WaitUntil(state.clock.Milliseconds() + 1000);
    }
    return true;
}

void BindCameraCommands(CommandTable& table) {
    // "Go to Autoguider " opens the guider panel once the camera panel has gone; the guider's
    // command is bound before this one.
    std::function<CommandResult(AppState&)> guider;
    if (const Command* c = table.Find(CommandId::AutoGuiderCamera))
        guider = c->handler;
    table.Bind(CommandId::CameraInterface, [guider](AppState& state) {
        const CameraInterfaceOutcome outcome = RunCameraInterface(state);
        if (outcome.openGuider && guider)
            guider(state);
        return outcome.result;
    });
    table.SetDialog(CommandId::CameraInterface, [](AppState& state) {
        return std::unique_ptr<DialogModel>(std::make_unique<CameraPanel>(state));
    });
}

}  // namespace qdm
