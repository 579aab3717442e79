#pragma once
// Guiding on the main camera: a 128 x 128 guide frame is read around a star picked on the main
// image, the star is measured on every frame and its drift sent to the mount as pulses with the
// main camera's own rates. Also the training that measures those rates, and the correction the
// exposure sequencer makes after each frame while main-camera guiding runs.

#include <cstdint>
#include <functional>

#include "commands/command_table.h"
#include "core/report.h"
#include "guiding/centroid.h"
#include "guiding/correction.h"

namespace qdm {

struct AppState;

constexpr const char* kMainGuidingInfoWindow = "Guiding Info";
// The guide window shows the drift scaled by this (thousandths of a pixel per shown unit).
constexpr int32_t kShownOffsetDivisor = 19;

struct MainCameraGuiding {
    // Above 0: the loop ends after this many passes as if a key had been pressed, for a caller
    // with nobody to press one.
    int32_t maxPasses = 0;
};

// One pass of the loop after the reference was taken.
struct MainGuidePass {
    StarPosition measured;
    GuideOffset offset;
    Correction correction;
    bool found = false;  // the star was found in its box
};

enum class MainGuideEnd {
    NotStarted,   // no telescope interface, or no camera
    Pressed,      // a key or button press (or the caller's pass limit)
    NoReference,  // the star could not be measured on the first frame
    LinkFailed,
};

struct MainGuideResult {
    MainGuideEnd end = MainGuideEnd::NotStarted;
    int32_t passes = 0;  // corrected passes, the reference pass not counted
    StarPosition reference;
};

// "Start Auto-Guiding". `onPass` (may be empty) hears every corrected pass.
MainGuideResult RunMainCameraGuiding(AppState& state, const MainCameraGuiding& guiding,
                                     const std::function<void(const MainGuidePass&)>& onPass = {});

struct MainTrainingResult {
    bool completed = false;
    // As measured, before a rate of 0 is raised to 1.
    int32_t raRate = 0;
    int32_t decRate = 0;
    int32_t raBacklash = 0;
    int32_t decBacklash = 0;
};

// "Train Auto-Guiding": eight timed moves of the mount, measured on guide frames.
MainTrainingResult RunMainCameraTraining(AppState& state);

// Measures the guide star on the newest guide frame at the main-camera reference and sends the
// correction. False when the star was not found.
bool MainCameraCorrection(AppState& state);

// The small guiding window's fields for a measured position and its offset.
ToolReport MainGuidingInfoReport(const StarPosition& measured, GuideOffset offset);

}  // namespace qdm
