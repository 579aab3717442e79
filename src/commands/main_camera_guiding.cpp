/*
 * Runs guiding and training on the main camera: a guide frame is cut around the marked star, the
 * star is found by centroid on it, and pulses go out by the LX200 or guide-port route the settings
 * choose. Guiding takes a reference position in two passes, then loops reading a frame, redrawing
 * and correcting once until a press, a closed window or a pass limit. Training sends eight fixed
 * moves, turns where the star lands after each into rates and backlash, and saves them. Both share
 * the GuideDisplay, TrainDisplay and GuideFrameMode flags in AppState, which their exit paths
 * clear.
 */
#include "commands/main_camera_guiding.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "camera/camera_commands.h"
#include "commands/app_state.h"
#include "commands/rebuild_display.h"
#include "commands/telescope_link.h"
#include "commands/tool_controls.h"
#include "core/field_parse.h"
#include "core/messages.h"
#include "core/settings.h"
#include "guiding/guide_frame.h"

namespace qdm {
namespace {

// Length in ms of each wake pulse, sent in all four directions before the first training on the
// 'b' interface.
constexpr int32_t kWakePulseMs = 100;
// Upper bound of the "passes" control, matching the text of its error.
constexpr int32_t kMostPasses = 1'000'000;

// Indexes into the settings' MountDirections letters.
enum Letter { kPlusY = 0, kMinusY = 1, kPlusX = 2, kMinusX = 3 };

// One decimal, rounded by snprintf, so 12.34 gives "12.3".
std::string Format1(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", v);
    return text;
}

// Centres the focus box on the frame: a width of 640 and a half-size x of 32 put the origin x at
// 288.
void DefaultFocusCentre(FrameStore& f) {
    f.FocusOrigin = {f.Geometry.Width / 2 - f.FocusHalfSize.x,
                     f.Geometry.Height / 2 - f.FocusHalfSize.y};
}

// One guide frame at the settings' exposure, taken at FocusOrigin, with the wait cursor shown
// until it returns.
LinkStatus ReadGuideFrame(AppState& state) {
    const ExposureSettings& ex = state.exposure;
    FrameStore& frames = state.frames;
    CameraContext camera{state.cameraLink, state.host, state.clock};
    const FocusExposure focus{ex.ExposureRange, ex.ExposureValue, frames.FocusOrigin,
                              frames.BinnedMode != 0, ex.BinFocusFrame != 0};
    WaitCursor wait(state.host);
    return TakeMainGuideFrame(camera, frames, focus, state.display.FocusStretch,
                              state.display.DisplayStretch != 0);
}

// The centroid on the guide frame with the shared star-mask half-size. It keeps tenths only
// while drift is followed to the tenth; otherwise the position is the nearest whole pixel.
std::optional<StarPosition> MeasureOnGuideFrame(AppState& state, IntPair at) {
    const auto whole =
        FindCentreOnCurrentFrame(state.host, state.frames, state.mouse, state.settings, state.stars,
                                 at, state.mouse.StarMaskRadius, state.guide.GuideFrameMode != 0);
    if (!whole)
        return std::nullopt;
    // While the guide display is on and drift is followed, the answer is the position kept in
    // stars.MainCameraStar, which can carry tenths.
    if (state.frames.GuideDisplay != 0 && state.settings.IgnoreDrift == 0)
        return state.stars.MainCameraStar;
    return StarPosition{*whole, {0, 0}};
}

// Two passes, the second from where the first ended, so that a star off the box centre is
// measured in a box centred on it.
std::optional<StarPosition> MeasureTwice(AppState& state, IntPair at) {
    const auto first = MeasureOnGuideFrame(state, at);
    if (!first)
        return std::nullopt;
    // A star lost in the second pass gives no position, even though the first pass found one.
    return MeasureOnGuideFrame(state, first->whole);
}

// Sends pulses by the telescope interface: LX200 move commands or the camera's guide port.
class MainRoute {
  public:
    // session_ is declared before out_, so it is built first and its context exists when the pulse
    // sender is made; out_ is also destroyed first.
    explicit MainRoute(AppState& state) : session_(state) {
        if (state.settings.TelescopeInterface == 'l')
            out_ = std::make_unique<Lx200Pulses>(session_.context());
        else
            out_ = std::make_unique<GuidePortPulses>(session_.context());
    }
    GuideOutput& Out() { return *out_; }

  private:
    TelescopeSession session_;
    std::unique_ptr<GuideOutput> out_;
};

// With no star at the reference position, the pass comes back with found false and no pulse is
// sent. A new MainRoute, and so a new telescope session, is made for each correction.
MainGuidePass CorrectOnce(AppState& state) {
    MainGuidePass pass;
    const StarPosition& ref = state.stars.MainCameraRef;
    const auto measured = MeasureOnGuideFrame(state, ref.whole);
    if (!measured)
        return pass;
    pass.found = true;
    pass.measured = *measured;
    pass.offset = OffsetFrom(ref, *measured);
    pass.correction = MainCameraCorrection(state.settings, pass.offset, state.guideDirections);
    MainRoute route(state);
    SendPulses(pass.correction, route.Out(), state.clock, state.host);
    return pass;
}

// onPass_ is held by reference, so the callback passed to RunMainCameraGuiding must stay alive
// until Run returns.
class MainGuidingLoop {
  public:
    MainGuidingLoop(AppState& state, const MainCameraGuiding& guiding,
                    const std::function<void(const MainGuidePass&)>& onPass)
        : s_(state), maxPasses_(guiding.maxPasses), onPass_(onPass) {
        // The callbacks capture this, so the loop must stay where it was built while the controls
        // exist.
        controls_ = std::make_unique<ToolControls>(
            kMainGuidingInfoWindow, std::vector<DialogField>{},
            [] { return ToolControls::Values{}; },
            [this](std::string_view name, std::string_view value, std::string& error) {
                return SetControl(name, value, error);
            },
            // Closing the window is taken as the press that ends guiding.
            [this] { closed_ = true; });
    }

    MainGuideResult Run() {
        MainGuideResult result;
        FrameStore& frames = s_.frames;
        // Kept so that every exit can put MarkedStar back as it was.
        const IntPair picked = s_.mouse.MarkedStar;
        frames.GuideDisplay = 1;
        s_.mouse.StarMaskRadius = s_.settings.GuideMaskRadius;
        const GuideFramePlacement placement = StartGuideFrame(s_.host, frames, s_.guide, picked);

        // A link failure on the first frame ends with no passes counted.
        if (ReadGuideFrame(s_) != LinkStatus::Ok)
            return Leave(MainGuideEnd::LinkFailed, result, picked);
        const auto ref = MeasureTwice(s_, placement.star);
        if (!ref)
            return Leave(MainGuideEnd::NoReference, result, picked);
        s_.stars.MainCameraRef = *ref;
        result.reference = *ref;
        // Only the opening report carries the controls.
        Publish(*ref, {}, true);

        while (!Pressed()) {
            if (ReadGuideFrame(s_) != LinkStatus::Ok)
                return Leave(MainGuideEnd::LinkFailed, result, picked);
            RebuildDisplay(s_);
            const MainGuidePass pass = CorrectOnce(s_);
            if (pass.found)
                Publish(pass.measured, pass.offset, false);
            ++result.passes;
            if (onPass_)
                onPass_(pass);
            // A maxPasses above 0 wins; otherwise the "passes" control sets the limit; with both 0
            // the loop runs until a press. With maxPasses 0 and passes=5, the fifth pass ends it.
            const int32_t limit = maxPasses_ > 0 ? maxPasses_ : batchPasses_;
            // Reaching the limit leaves the same way as a press, so the result reads
            // MainGuideEnd::Pressed.
            if (limit > 0 && result.passes >= limit)
                break;
        }
        // The press: guiding stops where it is and the focus frame goes back to the middle.
        frames.GuideDisplay = 0;
        s_.guide.GuideFrameMode = 0;
        s_.host.Beep();
        DefaultFocusCentre(frames);
        ShowMessage(s_.host, kMsgAutoGuidingTerminated);
        return Leave(MainGuideEnd::Pressed, result, picked);
    }

  private:
    // The batch tool's stand-in for the key press: the number of passes to guide for.
    bool SetControl(std::string_view name, std::string_view value, std::string& error) {
        if (name == "passes") {
            const auto n = ParseWholeNumber(value);
            // A missing, unparsable or out-of-range number leaves batchPasses_ unchanged.
            if (!n || *n < 1 || *n > kMostPasses) {
                error = "passes: give a number of guide frames from 1 to 1000000";
                return false;
            }
            batchPasses_ = static_cast<int32_t>(*n);
            return true;
        }
        error = std::string(kMainGuidingInfoWindow) + ": no field " + std::string(name);
        return false;
    }

    // A press is an event reported by PumpEvents, the window being closed, or GuideDisplay cleared
    // elsewhere.
    bool Pressed() {
        if (s_.host.PumpEvents())
            return true;
        return closed_ || s_.frames.GuideDisplay == 0;
    }

    void Publish(const StarPosition& measured, GuideOffset offset, bool opening) {
        ToolReport r = MainGuidingInfoReport(measured, offset);
        if (opening)
            r.controls = controls_.get();
        s_.host.Reports().Publish(r);
    }

    // Clears the guide flags, closes the info window and restores the marked star on every way out
    // of Run.
    MainGuideResult Leave(MainGuideEnd end, MainGuideResult result, IntPair picked) {
        s_.frames.GuideDisplay = 0;
        s_.guide.GuideFrameMode = 0;
        s_.host.Reports().Close(kMainGuidingInfoWindow);
        s_.mouse.MarkedStar = picked;
        result.end = end;
        return result;
    }

    AppState& s_;
    int32_t maxPasses_;
    int32_t batchPasses_ = 0;
    bool closed_ = false;
    const std::function<void(const MainGuidePass&)>& onPass_;
    std::unique_ptr<ToolControls> controls_;
};

// The eight moves of the training and what each records.
struct TrainingMove {
    Letter letter;
    bool dec;
};
// Two moves in each direction, so the second of a pair starts with any backlash already taken up;
// dec marks the moves timed with the Dec hysteresis.
constexpr TrainingMove kMoves[8] = {{kPlusY, true},   {kPlusY, true},  {kMinusY, true},
                                    {kMinusY, true},  {kPlusX, false}, {kPlusX, false},
                                    {kMinusX, false}, {kMinusX, false}};

class MainTraining {
  public:
    explicit MainTraining(AppState& state) : s_(state), route_(state) {}

    MainTrainingResult Run() {
        MainTrainingResult result;
        const auto& letters = s_.settings.MountDirections;
        // GuidePortWoken stays set afterwards, so the wake pulses go out once per program state.
        if (s_.settings.TelescopeInterface == 'b' && s_.guide.GuidePortWoken == 0) {
            s_.guide.GuidePortWoken = 1;
            for (const Letter l : {kPlusY, kMinusY, kPlusX, kMinusX})
                route_.Out().Send(letters[l], kWakePulseMs);
        }
        FrameStore& frames = s_.frames;
        s_.mouse.StarMaskRadius = s_.settings.GuideMaskRadius;
        const GuideFramePlacement placement =
            StartGuideFrame(s_.host, frames, s_.guide, s_.mouse.MarkedStar);
        frames.GuideDisplay = 1;
        frames.TrainDisplay = 1;
        // The start is measured on a guide frame of its own: the image in the buffer until now
        // is the main picture, not the frame around the star.
        if (ReadGuideFrame(s_) != LinkStatus::Ok)
            return End(result);
        const auto start = MeasureOnGuideFrame(s_, placement.star);
        if (!start)
            return End(result);
        IntPair at = start->whole;
        const int32_t tm = s_.settings.MainTrainTime;
        // Pulse lengths in ms: a training time of 5 s and a hysteresis of 200 ms give 4800 ms.
        const int32_t decMs = tm * 1000 - s_.settings.MainHysteresisDec;
        const int32_t raMs = tm * 1000 - s_.settings.MainHysteresisRa;
        // y[0] is the start and y[1..4] follow moves 0 to 3; x[4..8] follow moves 3 to 7, x[4]
        // being the baseline after the last -y move, so x[0..3] stay 0.
        int32_t y[5] = {at.y, 0, 0, 0, 0};
        int32_t x[9] = {};
        for (int32_t m = 0; m < 8; ++m) {
            const TrainingMove& move = kMoves[m];
            route_.Out().Send(letters[move.letter], move.dec ? decMs : raMs);
            if (ReadGuideFrame(s_) != LinkStatus::Ok)
                return End(result);
            const auto found = MeasureTwice(s_, at);
            if (!found)
                return End(result);
            at = found->whole;
            if (m < 4)
                y[m + 1] = at.y;
            if (m >= 3)
                x[m + 1] = at.x;
        }
        // Rate from the second move of each pair; with tm 5, x[7]=100, x[8]=140, x[5]=60,
        // x[6]=100, it is (40+40)/10 = 8. Backlash compares points that a full +x, +x, -x, -x
        // cycle should bring back together. Integer division drops any remainder.
        result.raRate = (std::abs(x[7] - x[8]) + std::abs(x[5] - x[6])) / (2 * tm);
        result.raBacklash = (std::abs(x[4] - x[8]) + std::abs(x[5] - x[7])) / (2 * tm);
        // The y figures take the larger of two pairs: a rate pair the later on a tie, a
        // backlash pair the earlier.
        const int32_t rate12 = std::abs(y[1] - y[2]);
        const int32_t rate34 = std::abs(y[3] - y[4]);
        // rate12 is the second +y move and rate34 the second -y move.
        result.decRate = (rate12 > rate34 ? rate12 : rate34) / tm;
        const int32_t lash04 = std::abs(y[0] - y[4]);
        const int32_t lash13 = std::abs(y[1] - y[3]);
        result.decBacklash = (lash13 > lash04 ? lash13 : lash04) / tm;
        result.completed = true;

        char text[128];
        std::snprintf(text, sizeof text,
                      "slewx = %5d, slewy = %5d\nbacklashx = %5d, backlashy = %5d", result.raRate,
                      result.decRate, result.raBacklash, result.decBacklash);
        ShowMessage(s_.host, kMsgOwnText, text);
        ProgramSettings& st = s_.settings;
        // A rate of 0 would divide every later correction by nothing.
        st.MainRaRate = static_cast<int16_t>(result.raRate == 0 ? 1 : result.raRate);
        st.MainDecRate = static_cast<int16_t>(result.decRate == 0 ? 1 : result.decRate);
        // Backlash of 0 is stored as it is, narrowed to 16 bits like the rates.
        st.MainRaBacklash = static_cast<int16_t>(result.raBacklash);
        st.MainDecBacklash = static_cast<int16_t>(result.decBacklash);
        // A failed save is reported, but the new values stay in the settings in memory.
        if (SaveSettings(s_.SettingsFile(), st, s_.fits) != 0)
            ShowMessage(s_.host, kMsgSettingsUnsaved);
        return End(result);
    }

  private:
    // Clears the display and frame flags on both the finished and the abandoned training.
    MainTrainingResult End(MainTrainingResult result) {
        s_.frames.GuideDisplay = 0;
        s_.frames.TrainDisplay = 0;
        s_.guide.GuideFrameMode = 0;
        return result;
    }

    AppState& s_;
    MainRoute route_;
};

// A guiding run ended by a pass limit also counts as Done.
CommandResult StartAutoGuiding(AppState& state) {
    const MainGuideResult r = RunMainCameraGuiding(state, {});
    return r.end == MainGuideEnd::Pressed ? CommandResult::Done : CommandResult::Failed;
}

CommandResult TrainAutoGuiding(AppState& state) {
    return RunMainCameraTraining(state).completed ? CommandResult::Done : CommandResult::Failed;
}

// For the batch tool's help and its name=value fields: the guiding window's controls.
std::unique_ptr<DialogModel> MainGuidingControls(AppState&) {
    // Controls that accept any field and do nothing, used only to describe the guiding window's
    // fields to the batch tool.
    return std::make_unique<ToolControls>(
        kMainGuidingInfoWindow, std::vector<DialogField>{}, [] { return ToolControls::Values{}; },
        [](std::string_view, std::string_view, std::string&) { return true; }, [] {});
}

}  // namespace

MainGuideResult RunMainCameraGuiding(AppState& state, const MainCameraGuiding& guiding,
                                     const std::function<void(const MainGuidePass&)>& onPass) {
    // With interface 'n' there is no telescope to pulse, so nothing runs and the default result is
    // returned.
    if (state.settings.TelescopeInterface == 'n')
        return {};
    if (!ReadyForTelescope(state, kMsgSettingsUnreadableForGuiding))
        return {};
    MainGuidingLoop loop(state, guiding, onPass);
    return loop.Run();
}

MainTrainingResult RunMainCameraTraining(AppState& state) {
    if (state.settings.TelescopeInterface == 'n')
        return {};
    if (!ReadyForTelescope(state, kMsgSettingsUnreadable))
        return {};
    MainTraining training(state);
    return training.Run();
}

// True means a star was found and the correction pulses were sent.
bool MainCameraCorrection(AppState& state) {
    return CorrectOnce(state).found;
}

ToolReport MainGuidingInfoReport(const StarPosition& measured, GuideOffset offset) {
    ToolReport r;
    r.window = kMainGuidingInfoWindow;
    // Positions add tenths to whole pixels, so whole 120 and tenths 3 show "120.3"; offsets are
    // scaled down by kShownOffsetDivisor.
    r.fields = {
        {"x", Format1(measured.whole.x + measured.tenths.x / 10.0)},
        {"y", Format1(measured.whole.y + measured.tenths.y / 10.0)},
        {"dx", Format1(static_cast<double>(offset.dx) / kShownOffsetDivisor)},
        {"dy", Format1(static_cast<double>(offset.dy) / kShownOffsetDivisor)},
    };
    return r;
}

void BindMainCameraGuidingCommands(CommandTable& table) {
    // The "passes" field reaches MainGuidingLoop::SetControl when the command runs.
    table.Bind(CommandId::StartAutoGuiding, StartAutoGuiding, "[passes=N]");
    table.SetDialog(CommandId::StartAutoGuiding, MainGuidingControls);
    table.Bind(CommandId::TrainAutoGuiding, TrainAutoGuiding);
}

}  // namespace qdm
