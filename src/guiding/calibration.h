#pragma once
// Training the guider: short moves of the mount (or tilts of the AO unit) and the star's
// displacement on the guider frames give the rates, backlash and rotation the guide loop uses.
//
// The class only decides. It is fed one measured position at a time and answers with what to do
// next; the caller sends the pulses, takes the frames and measures, so the same sequence runs
// against the real equipment, the simulator, or a table of recorded positions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/frame_store.h"

namespace qdm {

struct ProgramSettings;

// A backlash in pixels along each axis, with its length.
struct TrainedBacklash {
    int32_t x = 0;
    int32_t y = 0;
    int32_t magnitude = 0;
};

// The telescope training's results.
struct TelescopeTraining {
    IntPair TrainedRa{7, 0};  // pixels per second
    IntPair TrainedDec{0, 0};
    int32_t TrainedRaRate = 1;
    int32_t TrainedDecRate = 1;
    TrainedBacklash TrainedRaBacklash;
    TrainedBacklash TrainedDecBacklash;
    // The RA vector's angle from the frame's y axis, radians, 0..pi/2.
    double TrainedAngle = 0.0;
    int32_t TrainedQuadrant = 1;
    bool Trained = false;
    bool UseTrained = false;
};

// The AO training's results.
struct AoTraining {
    IntPair ra{0, 0};  // pixels moved by one tilt along each axis
    IntPair dec{0, 0};
    int16_t AoStepsPerPixelLatestX = 0;
    int16_t AoStepsPerPixelLatestY = 0;
    bool AoTrained = false;
    bool AoUseTrained = false;
};

enum class CalibrationKind { Telescope, Ao };

struct CalibrationAction {
    enum class Kind {
        // Wait `leadWaitMs` (captioned `leadCaption` when set), send a guide pulse (or AO tilt of
        // `aoSteps`) in `direction` of `ms`, wait `settleMs`, take a guider frame and measure at
        // `measureAt`; hand the result to Iterate.
        Move,
        // Measure again on the same frame at `measureAt`; hand the result to Iterate.
        Measure,
        Done,
        Abandoned,
    };
    Kind kind = Kind::Done;
    const char* caption = "";
    const char* leadCaption = "";
    uint32_t leadWaitMs = 0;
    char direction = 0;
    int32_t ms = 0;
    int32_t aoSteps = 0;
    uint32_t settleMs = 0;
    IntPair measureAt{0, 0};
};

constexpr int32_t kAoTrainingSteps = 25;
constexpr uint32_t kTrainingSettleMs = 200;
constexpr uint32_t kTrainingPauseMs = 500;
constexpr uint32_t kAoSettleMs = 250;
constexpr uint32_t kAoLastSettleMs = 50;

class Calibration {
  public:
    // Begins a training from the picked star `p0`. The direction letters and the training time
    // are read from the settings now and kept.
    CalibrationAction Start(CalibrationKind kind, const ProgramSettings& settings, IntPair p0);
    // The result of the last Move or Measure: the star's whole pixels, or nothing when the
    // centroid refused the box.
    CalibrationAction Iterate(std::optional<IntPair> measured);
    CalibrationAction Iterate(int32_t x, int32_t y) { return Iterate(IntPair{x, y}); }

    bool Running() const { return running_; }
    // The step now running, 0-based.
    int Step() const { return step_; }
    // P0 .. P8 as far as measured; the display draws a cross at each.
    const std::array<IntPair, 9>& Positions() const { return p_; }

    // Valid once Done.
    const TelescopeTraining& Telescope() const { return telescope_; }
    const AoTraining& Ao() const { return ao_; }
    // The results as the program shows them after a training.
    std::string TelescopeReport() const;
    std::string AoReport() const;

  private:
    CalibrationAction MoveFor(int step) const;
    CalibrationAction Finish();
    void FinishTelescope();
    bool FinishAo();

    CalibrationKind kind_ = CalibrationKind::Telescope;
    std::array<char, 4> letters_{'n', 's', 'e', 'w'};  // +y, -y, +x, -x
    int32_t trainTime_ = 2;
    std::array<IntPair, 9> p_{};
    IntPair ef_{0, 0};  // the search lead after the first RA pulse
    IntPair gh_{0, 0};  // and after the first Dec pulse
    IntPair firstMeasure_{0, 0};
    int step_ = 0;
    bool secondMeasure_ = false;
    bool running_ = false;
    TelescopeTraining telescope_;
    AoTraining ao_;
};

}  // namespace qdm
