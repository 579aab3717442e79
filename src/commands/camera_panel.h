#pragma once
// The camera control panel's rules: every control reads and writes the exposure settings and the
// run state directly, so the panel holds no values of its own beyond the typed exposure text.
// The desktop dialog binds its controls to the fields; the batch tool sets them by name and
// presses "Take Photo" with take-photo=1.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

struct AppState;

constexpr const char* kCameraPanelCaption = "QDM_R4C Control Interface";
constexpr const char* kCameraHelpCaption = "QDM_R4_USB - Control VT Camera";
extern const char* const kCameraHelpText;

// The exposure range buttons in panel order, and what choosing one sets.
struct ExposureRangeRow {
    const char* caption;
    char range;
    int16_t max;
    int16_t valueOnSelection;
};
extern const ExposureRangeRow kExposureRanges[5];

class CameraPanel final : public DialogModel {
  public:
    explicit CameraPanel(AppState& state);

    std::string_view Caption() const override { return kCameraPanelCaption; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // The panel closes started only through "Take Photo".
    bool Accept() override { return result_ == 1; }
    std::string_view AcceptCaption() const override { return "Take Photo"; }

    // 0 open, 1 closed to start a run, 2 closed without one.
    int Result() const { return result_; }
    // The refresh after every control action: takes the typed value over unless an arrow or a
    // range button has just set it, and shows the values again.
    void Refresh();
    // The exposure arrows: step from the number in the field.
    void StepExposure(int direction);
    // The focus "Start": runs the focus loop; `maxFrames` 0 runs it until stopped.
    void StartFocus(int32_t maxFrames);
    // Focusing has run since the panel opened, and whether the camera link failed in it.
    bool FocusRan() const { return focusRan_; }
    bool FocusFailed() const { return focusFailed_; }
    bool FocusFrameWritten() const;
    // The file the focus loop writes each frame's picture into.
    std::string FocusBitmapPath() const;
    // Runs after each focus frame has been drawn, so the window can show it.
    void SetFocusFrameShown(std::function<void()> shown) { focusShown_ = std::move(shown); }

  private:
    bool Press(std::string_view button, std::string_view value, std::string& error);
    void SendFilter();

    AppState& state_;
    std::string typed_;
    int result_ = 0;
    std::function<void()> focusShown_;
    bool focusRan_ = false;
    bool focusFailed_ = false;
};

}  // namespace qdm
