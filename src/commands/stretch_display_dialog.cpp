/*
 * Implements the stretch display window's field model: a scroll bar for the power, a read-only
 * echo of the exact power, the Activate check box, a status label and Close. Every route that
 * changes the power (arrows, page areas, drag, or a Set on the power field) goes through SetPower,
 * which clamps to the power range and then calls Refresh. The Activate box runs the toggle
 * callback and then Refresh too. Refresh either records the mono-only status and skips the
 * picture, or clears the status and calls the refresh callback. Changes go straight into the
 * shared DisplayState, so nothing is held back for a close.
 */
#include "commands/stretch_display_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/field_parse.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "display/display_state.h"

namespace qdm {
namespace {

constexpr const char* kPowerField = "stretch-display-power";
constexpr const char* kValueField = "power";
constexpr const char* kActivateField = "activate";
constexpr const char* kStatusField = "status";
constexpr const char* kCloseField = "close";

}  // namespace

StretchDisplayDialog::StretchDisplayDialog(DisplayState& display, const FrameStore& frames,
                                           Host& host, std::function<void()> toggle,
                                           std::function<void()> refresh)
    : display_(display),
      frames_(frames),
      host_(host),
      toggle_(std::move(toggle)),
      refresh_(std::move(refresh)) {}

std::vector<DialogField> StretchDisplayDialog::Fields() const {
    DialogField power{kPowerField, "Stretch Display Power ", DialogField::Kind::Number, {}};
    power.min = kMinPower;
    power.max = kMaxPower;
    power.lineStep = 1;
    // A page goes to the end of the bar.
    power.pageStep = kMaxPower - kMinPower;
    return {
        power,
        {kValueField, "", DialogField::Kind::ReadOnly, {}},
        {kActivateField, "Activate", DialogField::Kind::Check, {}},
        {kStatusField, "", DialogField::Kind::Label, {}},
        {kCloseField, "Close", DialogField::Kind::Button, {}},
    };
}

std::string StretchDisplayDialog::Get(std::string_view name) const {
    // The scroll bar shows the power rounded to a whole step, so 7.6 reads as "8"; the value field
    // below shows it unrounded with %g.
    if (name == kPowerField)
        return std::to_string(std::lround(display_.DisplayStretchPower));
    if (name == kValueField) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", display_.DisplayStretchPower);
        return text;
    }
    if (name == kActivateField)
        return display_.DisplayStretch ? "1" : "0";
    if (name == kStatusField)
        return status_;
    return {};
}

bool StretchDisplayDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    // The name is looked up in Fields() first, so an unknown name fails with one message whatever
    // it is, and the parsers receive the field's own description, min and max included.
    const auto fields = Fields();
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [name](const DialogField& f) { return f.name == name; });
    if (field == fields.end()) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    if (name == kPowerField) {
        const auto position = ParseNumberField(*field, value, error);
        if (!position)
            return false;
        Drag(*position);
        return true;
    }
    if (name == kActivateField) {
        const auto on = ParseCheckField(*field, value, error);
        if (!on)
            return false;
        // Only a real change clicks: setting "1" while the stretch is already on does nothing,
        // because ClickActivate calls the toggle rather than setting a value.
        if (*on != (display_.DisplayStretch != 0))
            ClickActivate();
        return true;
    }
    // Close has nothing to change here; the window closes through Accept.
    if (name == kCloseField)
        return true;
    // What is left, the value echo and the status label, is passed to CheckSettable to decide.
    return CheckSettable(*field, error);
}

void StretchDisplayDialog::Reject() {
    host_.SetCursor(CursorShape::Arrow);
    host_.Repaint();
}

void StretchDisplayDialog::SetPower(long power) {
    // The clamp keeps the power within 2 to 50 whatever the caller passes: LineLeft at 2 asks for
    // 1 and stays at 2, and a drag to 80 gives 50.
    display_.DisplayStretchPower = static_cast<double>(std::clamp(power, kMinPower, kMaxPower));
    Refresh();
}

void StretchDisplayDialog::LineLeft() {
    // Stepping starts from the rounded power, so a power of 7.6 set elsewhere steps left to 7, not
    // 6.6.
    SetPower(std::lround(display_.DisplayStretchPower) - 1);
}

void StretchDisplayDialog::LineRight() {
    SetPower(std::lround(display_.DisplayStretchPower) + 1);
}

void StretchDisplayDialog::PageLeft() {
    SetPower(kMinPower);
}

void StretchDisplayDialog::PageRight() {
    SetPower(kMaxPower);
}

void StretchDisplayDialog::Drag(long position) {
    SetPower(position);
}

void StretchDisplayDialog::ClickActivate() {
    toggle_();
    Refresh();
}

void StretchDisplayDialog::Refresh() {
    // For a colour frame only the status is set; refresh_ is not called, so the picture stays as
    // it was.
    if (frames_.ColourImage) {
        status_ = kMonoOnly;
        return;
    }
    status_.clear();
    refresh_();
}

}  // namespace qdm
