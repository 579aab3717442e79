#pragma once
// "Stretch Display": the modeless window that sets the power of the display stretch and turns it
// on and off. It stays open beside the picture, so every change shows at once: each scroll and
// each click on "Activate" refreshes the picture (a mono picture only; a colour picture has no
// display stretch).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class FrameStore;
class Host;
struct DisplayState;

class StretchDisplayDialog final : public DialogModel {
  public:
    static constexpr long kMinPower = 2;
    static constexpr long kMaxPower = 50;
    static constexpr std::string_view kMonoOnly = "** Only for mono images";

    // `toggle` and `refresh` are the window's display-stretch toggle and refresh commands.
    StretchDisplayDialog(DisplayState& display, const FrameStore& frames, Host& host,
                         std::function<void()> toggle, std::function<void()> refresh);

    std::string_view Caption() const override { return "Stretch Display"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    // The scroll bar takes a thumb position (a drag); "activate" is a click when it changes the
    // box; "close" closes.
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // "Close".
    bool Accept() override { return true; }
    // Closed by the window's own close button: the changes stay (they were shown as made); the
    // pointer and the picture are put right.
    void Reject() override;

    // The scroll bar's arrows and page areas, and its thumb dragged to `position`.
    void LineLeft();
    void LineRight();
    void PageLeft();
    void PageRight();
    void Drag(long position);
    // "Activate" clicked.
    void ClickActivate();

    // Shows the controls again and refreshes the picture, or says why it cannot. Runs after
    // every change and when the window opens.
    void Refresh();
    // Empty, or why the stretch does nothing for this picture.
    const std::string& Status() const { return status_; }

  private:
    void SetPower(long power);

    DisplayState& display_;
    const FrameStore& frames_;
    Host& host_;
    std::function<void()> toggle_;
    std::function<void()> refresh_;
    std::string status_;
};

}  // namespace qdm
