#pragma once
// Guider-camera guiding: the reference taken on a first guider frame, three stabilising cycles,
// then guide cycles until "Stop Guiding" (or a press) or until the star is lost. Every cycle
// measures the star, turns its drift into pulses for the mount or tilts of the AO unit, and
// pushes what the Guiding Info window shows to the host's report sink; the loop owns no window.
// A cycle whose search box holds no star (cloud) sends nothing and says "star lost"; guiding
// picks up again when the star is back, and ends after a number of such cycles in a row.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera/camera_commands.h"
#include "core/report.h"
#include "guiding/calibration.h"
#include "guiding/correction.h"

namespace qdm {

struct AppState;

constexpr const char* kGuidingInfoWindow = "AutoGuider Camera Guiding";
constexpr const char* kCaptionCreatingFrame = "Guiding Info - Creating Guiding Frame";
constexpr const char* kCaptionStabilising = "Guiding Info - stabilising";
constexpr const char* kCaptionGuiding = "Guiding Info";
constexpr const char* kCaptionStarLost = "Guiding Info - star lost";
constexpr const char* kStarLostText = "star lost";
// Guide cycles in a row without the star before guiding ends, unless the extension settings
// file says otherwise under this key.
constexpr int32_t kDefaultLostCycles = 5;
constexpr const char* kLostCyclesKey = "guiding.star-lost-cycles";
constexpr int32_t kStabilisingCycles = 3;
// The letter of an AO mount bump stays in the window this long.
constexpr uint32_t kBumpShownMs = 2500;

// What the guider loop needs besides the program's settings: the guider exposure and the
// training results the guider dialog holds.
struct GuiderGuiding {
    GuiderExposure exposure;
    TelescopeTraining telescope;
    // AO tilt steps per pixel, x and y.
    IntPair aoStepsPerPixel{1, 1};
    // Above 0: the loop ends by itself after this many guide cycles (stabilising ones not
    // counted), or once this many milliseconds of guiding have passed, for a caller with nobody
    // to press "Stop Guiding".
    int32_t maxCycles = 0;
    uint32_t maxMs = 0;
    // Builds the guider picture after each frame (the guider dialog's own drawing); may be empty.
    std::function<void()> showFrame;
};

// One guide cycle, as the guide log and the Guiding Info window see it.
struct GuideCycle {
    uint32_t timeMs = 0;  // the clock when the frame was measured
    StarPosition measured;
    GuideOffset offset;
    Correction correction;
    bool stabilising = false;
    // No star in the search box: nothing was sent, and `measured` is the reference.
    bool starLost = false;
};

enum class GuideEnd {
    Refused,  // a start check failed (messages 53, 55) or the reference could not be measured
    Stopped,  // "Stop Guiding", a press, or the caller's cycle or time limit
    Lost,     // the star left the search box, or stayed out of sight for the lost cycles
    LinkFailed,
};

struct GuideLoopResult {
    GuideEnd end = GuideEnd::Refused;
    int32_t cycles = 0;  // guide cycles run after the stabilising ones
};

class GuiderRoute;

// Guider-camera guiding taken apart for a caller that runs its own loop around the cycles (the
// exposure sequencer guides during its wait): the start, then one guide cycle at a time. The
// session holds the reference and the route the corrections leave by; "GuidingWithGuider" is set
// from a successful start until Close.
class GuiderSession {
  public:
    // `onCycle` (may be empty) hears every cycle, stabilising ones included.
    GuiderSession(AppState& state, GuiderGuiding guiding,
                  std::function<void(const GuideCycle&)> onCycle = {});
    ~GuiderSession();
    GuiderSession(const GuiderSession&) = delete;
    GuiderSession& operator=(const GuiderSession&) = delete;

    // The start checks (messages 55, 53), the Guiding Info window with its captions, the clearing
    // reads, the reference and the stabilising cycles. Nothing when guiding runs; otherwise why it
    // did not start, with the window closed again. `stop` (may be empty) is asked between the
    // stabilising cycles and ends the start with Stopped.
    std::optional<GuideEnd> Start(const std::function<bool()>& stop = {});
    // One guide cycle at the reference. Nothing when it went through; Lost or LinkFailed leave the
    // window open for the caller to close.
    std::optional<GuideEnd> Cycle();
    // Closes the Guiding Info window and clears "GuidingWithGuider"; harmless when not open.
    void Close();
    bool Open() const { return open_; }

  private:
    std::optional<GuideEnd> Step(bool stabilising);
    bool TakeFrame();
    std::optional<StarPosition> Measure(IntPair at);
    void Publish(const std::optional<GuideCycle>& cycle);
    bool StarInBox(IntPair at) const;

    AppState& s_;
    GuiderGuiding g_;
    std::function<void(const GuideCycle&)> onCycle_;
    CameraContext camera_;
    std::unique_ptr<GuiderRoute> route_;
    GuiderExposure exposure_;
    StarPosition reference_;
    std::string caption_;
    int32_t lostLimit_ = kDefaultLostCycles;
    int32_t lostCycles_ = 0;  // in a row
    bool open_ = false;
};

// The number of guide cycles in a row without the star after which guiding ends: the extension
// settings file's, or kDefaultLostCycles when it has none (or a value below 1).
int32_t LostCyclesLimit(const AppState& state);

// What guiding needs when no guider dialog hands it over: the trainings and AO steps the program
// holds, and the guider dialog's initial exposure of one second.
GuiderGuiding GuiderGuidingFromState(const AppState& state);

// The whole guider loop. `onCycle` (may be empty) hears every cycle, stabilising ones included.
GuideLoopResult RunGuiderGuiding(AppState& state, const GuiderGuiding& guiding,
                                 const std::function<void(const GuideCycle&)>& onCycle = {});

// "Stop Guiding": the running loop ends after its current cycle.
void StopGuiderGuiding(AppState& state);

// The Guiding Info window's fields for a cycle, and the "Guidestar Movement" plot.
ToolReport GuidingInfoReport(const GuideCycle& cycle, const StarPosition& reference,
                             int16_t aoOffsetX, int16_t aoOffsetY, char bumpLetter);

}  // namespace qdm
