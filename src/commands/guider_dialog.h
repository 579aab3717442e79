#pragma once
// "Auto Guider Camera Control": guider exposures, the guide-star pick on the guider picture, the
// telescope and AO trainings, the choice of trained or default calibration, the swaps, ports and
// guiding mode. Every setting it changes is written to the settings file at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/guide_loop.h"
#include "core/dialog_model.h"
#include "core/frame_store.h"

namespace qdm {

struct AppState;

constexpr const char* kGuiderCaption = "Auto Guider Camera Control";
constexpr const char* kTrainingCaption = "Auto Guider Camera Control - Training / ";
// Where the guider picture's top-left corner sits in the dialog.
constexpr int32_t kGuiderPictureX = 10;
constexpr int32_t kGuiderPictureY = 45;
constexpr int32_t kAoMountMoveSteps = 100;
// "Stretch Image": "Min" sets the picture's black level (one below it), "Max" the power of the
// non-linear curve that "Apply Stretch to Guider Images" switches on; a power of 1 is linear.
constexpr int32_t kStretchMinHighest = 255;
constexpr int32_t kStretchPowerHighest = 50;

class GuiderDialog final : public DialogModel {
  public:
    explicit GuiderDialog(AppState& state);
    std::string_view Caption() const override { return caption_; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // The confirming button leaves for the main camera.
    bool Accept() override { return true; }
    std::string_view AcceptCaption() const override { return "Go to Main Camera"; }

    // Clicks and pointer moves on the dialog, in its client co-ordinates.
    void Release(int32_t x, int32_t y);
    void PointerAt(int32_t x, int32_t y);
    bool PickArmed() const { return pickArmed_; }
    bool Picked() const;
    // The picked star on the guider frame, whole pixels.
    IntPair PickedStar() const;
    bool Training() const { return training_; }
    // During a training, the star's position measured in the step now running.
    std::optional<IntPair> TrainingStar() const { return trainingStar_; }
    bool Guiding() const { return guiding_; }
    // Something pressed since the dialog opened failed: a guider frame the camera link lost, a
    // training abandoned, or guiding refused or ended other than by a stop.
    bool Failed() const { return failed_; }

    // Guider exposures one after another until "Stop" or a press; `maxFrames` above 0 ends them
    // after that many, for a caller with nobody to press anything.
    void StartExposures(int32_t maxFrames);
    // Guiding with the star picked here, this dialog's exposure and the calibration chosen by
    // "Use Default"; the button reads "Stop Guiding" until the loop ends. `maxCycles` as above.
    GuideLoopResult StartGuiding(int32_t maxCycles);

    // The guider picture: the file the last guider frame was drawn into, whether one has been
    // drawn since the dialog opened, and who repaints it after each frame.
    std::string GuiderBitmapPath() const;
    bool FrameShown() const { return frameShown_; }
    void SetFrameShown(std::function<void()> shown) { onFrame_ = std::move(shown); }

  private:
    void SaveNow();
    void Train(bool telescope);
    void UseDefaultToggle(bool telescope);
    void Swap(std::array<char, 4>& letters, int a, int b);
    // A Move Telescope arrow pressed or released; `letter` indexes the +y, -y, +x, -x letters.
    void Move(std::size_t letter, bool press);
    void TakeGuiderFrame();
    void TakeDarkFrame();
    // The exposure lives in the program state, so guiding started elsewhere exposes the guider
    // as this dialog last set it; the binning and clearing follow the settings.
    void PublishExposure();
    GuiderExposure Exposure() const;
    // Draws the guider frame into the guider picture and lets the face repaint.
    void ShowFrame();
    void Redraw();

    AppState& state_;
    std::string caption_ = kGuiderCaption;
    bool pauseOneSecond_ = false;
    int32_t stretchMin_ = 0;
    int32_t stretchMax_ = 1;
    bool stretch_ = false;
    bool pickArmed_ = false;
    bool training_ = false;
    std::optional<IntPair> trainingStar_;
    bool guiding_ = false;
    bool frameShown_ = false;
    bool failed_ = false;
    std::function<void()> onFrame_;
    std::string coordinates_;
    // Boxes of the "Default" columns as typed, read by "Change Defaults".
    std::string defaultRa_, defaultDec_, defaultRaBacklash_, defaultDecBacklash_, defaultAngle_;
    std::string aoUpDown_, aoLeftRight_;
};

// What a telescope training measured, in words and units, led by whether guiding can use it.
std::string TrainingSummary(const TelescopeTraining& training);

std::unique_ptr<DialogModel> MakeGuiderDialog(AppState& state);

}  // namespace qdm
