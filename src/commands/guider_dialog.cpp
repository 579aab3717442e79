/*
 * Model of the guider camera dialog. Fields lists the controls, Get reads each one from AppState
 * or from the dialog's own text boxes, and Set parses a change by field kind and sends buttons to
 * their actions. Checks and toggles that live in the program settings are saved at once through
 * SaveNow, while the default-rate and AO boxes hold text that reaches the settings only through
 * Change Defaults. Select Guide Star arms a pick that Release completes on the guider picture;
 * Start Guiding and Train both need that pick. ShowFrame writes the guider bitmap and calls
 * onFrame_, which preview, guiding, dark frames, stretch changes and training all go through.
 */
#include "commands/guider_dialog.h"

#include <cmath>
#include <numbers>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "camera/camera_commands.h"
#include "commands/app_state.h"
#include "commands/camera_interface.h"
#include "commands/rebuild_display.h"
#include "commands/telescope_link.h"
#include "core/field_parse.h"
#include "core/messages.h"
#include "files/bitmap.h"
#include "guiding/ao_unit.h"
#include "guiding/calibration.h"
#include "guiding/centroid.h"
#include "guiding/correction.h"
#include "guiding/lx200.h"

namespace qdm {
namespace {

using Kind = DialogField::Kind;

// A training is at most nine moves with two measurements each; anything longer is a fault.
constexpr int kMostTrainingActions = 64;
// Release recentres its search on the found star this many times before taking the pick.
constexpr int kPickPasses = 3;

// A button field that is enabled unless told otherwise.
DialogField Button(const char* name, const char* caption, bool enabled = true) {
    DialogField f{name, caption, Kind::Button, {}};
    f.enabled = enabled;
    return f;
}

// A number field that ParseNumberField holds to the range min to max.
DialogField Number(const char* name, const char* caption, long min, long max) {
    DialogField f{name, caption, Kind::Number, {}};
    f.min = min;
    f.max = max;
    return f;
}

// A read-only field that Set refuses.
DialogField Shown(const char* name, const char* caption) {
    return {name, caption, Kind::ReadOnly, {}};
}

// Cuts a trained figure to a box's range: 75 in 1 to 49 gives 49.
int16_t Clamp16(long v, long lo, long hi) {
    return static_cast<int16_t>(std::clamp(v, lo, hi));
}

// Value range for an exposure unit: seconds 1 to 10, hundredths 5 to 500, tenths 5 to 100; any
// other letter gives 5 to 10.
void UnitRange(char unit, long& lo, long& hi) {
    lo = unit == 's' ? 1 : 5;
    hi = unit == 'h' ? 500 : unit == 't' ? 100 : 10;
}

// The arrows and the index of their letter among the +y, -y, +x, -x direction letters.
struct MoveArrow {
    // Field name of the hold button.
    const char* name;
    // Index into MountDirections or AoTiltDirections.
    std::size_t letter;
};
// Left is -x (index 3) and right is +x (index 2).
constexpr std::array<MoveArrow, 4> kMoveArrows{{
    {"move-up", 0},
    {"move-down", 1},
    {"move-left", 3},
    {"move-right", 2},
}};

// The label names the choice not in force: trained but on defaults gives "Use Trained"; untrained,
// or already on the trained figures, gives "Use Defaults".
std::string UseLabel(bool trained, bool useTrained) {
    return trained && !useTrained ? "Use Trained" : "Use Defaults";
}

}  // namespace

// The text boxes start from the saved defaults; the angle is cut to a whole number, so 12.7 shows
// as "12".
GuiderDialog::GuiderDialog(AppState& state) : state_(state) {
    const ProgramSettings& s = state_.settings;
    defaultRa_ = std::to_string(s.DefaultRaRate);
    defaultDec_ = std::to_string(s.DefaultDecRate);
    defaultRaBacklash_ = std::to_string(s.DefaultRaBacklash);
    defaultDecBacklash_ = std::to_string(s.DefaultDecBacklash);
    defaultAngle_ = std::to_string(static_cast<long>(s.DefaultAngle));
    aoUpDown_ = std::to_string(s.AoDefaultUpDown);
    aoLeftRight_ = std::to_string(s.AoDefaultLeftRight);
    PublishExposure();
}

// Built on every call, so the value field's range follows the unit chosen at that moment.
std::vector<DialogField> GuiderDialog::Fields() const {
    long lo = 0;
    long hi = 0;
    UnitRange(state_.guiderExposure.range, lo, hi);
    std::vector<DialogField> f;
    f.push_back({"unit", "Exposure", Kind::Choice, {"Hundredths", "Tenths", "Seconds"}});
    DialogField value = Number("value", "Value", lo, hi);
    // One step per page in the value box.
    value.pageStep = 1;
    f.push_back(value);
    f.push_back(Button("start", "Start"));
    f.push_back(Button("stop", "Stop"));
    f.push_back(Button("select-guide-star", "Select Guide Star"));
    f.push_back({"1-sec-pause", "1 Sec Pause", Kind::Check, {}});
    f.push_back({"bin-2x2", "Bin 2x2", Kind::Check, {}});
    f.push_back({"clear-camera", "Clear Camera", Kind::Check, {}});
    f.push_back({"apply-median-filter-to-all-images",
                 "Apply Median Filter to all Images",
                 Kind::Check,
                 {}});
    f.push_back(Number("stretch-min", "Min", 0, kStretchMinHighest));
    f.push_back(Number("stretch-max", "Max", 1, kStretchPowerHighest));
    f.push_back(
        {"apply-stretch-to-guider-images", "Apply Stretch to Guider Images", Kind::Check, {}});
    f.push_back(Shown("co-ordinates", "Co-Ordinates"));
    f.push_back(Shown("selected-x", "Selected     x"));
    f.push_back(Shown("selected-y", "y"));
    f.push_back(Button("train", "Train"));
    f.push_back(Button("use-default", "Use Default"));
    f.push_back(Number("default-r-a", "R.A.", 1, 49));
    f.push_back(Number("default-dec", "Dec", 1, 49));
    f.push_back(Number("default-ra-backlash", "RA Backlash", 0, 30));
    f.push_back(Number("default-dec-backlash", "Dec Backlash", 0, 30));
    f.push_back(Number("default-ra-angle", "RA Angle", -360, 360));
    f.push_back(Shown("latest-r-a", "R.A."));
    f.push_back(Shown("latest-dec", "Dec"));
    f.push_back(Shown("latest-ra-backlash", "RA Backlash"));
    f.push_back(Shown("latest-dec-backlash", "Dec Backlash"));
    f.push_back(Shown("latest-ra-angle", "RA Angle"));
    f.push_back(Button("change-defaults", "Change Defaults"));
    f.push_back(Button("save-latest", "Save Latest"));
    f.push_back({"ignore-backlash", "Ignore Backlash", Kind::Check, {}});
    f.push_back({"ignore-ra-angle", "Ignore RA Angle", Kind::Check, {}});
    f.push_back(Button("swap-n-s-direction", "Swap n/s direction"));
    f.push_back(Button("swap-e-w-direction", "Swap e/w direction"));
    f.push_back(Button("swap-up-down", "Swap Up/Down"));
    f.push_back(Button("swap-left-right", "Swap Left/Right"));
    f.push_back(Button("swap-mount-n-s", "Swap Mount N/S"));
    f.push_back(Button("swap-mount-e-w", "Swap Mount E/W"));
    f.push_back({"ao-port", "AO Port", Kind::Choice, {"Ser 1", "Ser 2", "PC "}});
    f.push_back(Button("ao-mode", "AO Mode"));
    f.push_back(Shown("ao-mode-text", "AO Mode"));
    f.push_back(Button("guiding-mode", "Guiding Mode"));
    f.push_back(Shown("guiding-mode-text", "Guiding Mode"));
    f.push_back(Button("centralise-ao", "Centralise AO"));
    f.push_back(Button("ao-train", "Train"));
    f.push_back(Button("ao-use-default", "Use Default"));
    f.push_back(Number("ao-up-down", "Up/Down", 0, 49));
    f.push_back(Number("ao-left-right", "Left/Right", 0, 49));
    f.push_back(Button("ao-change-defaults", "Change Defaults"));
    f.push_back(Button("ao-save-latest", "Save Latest"));
    f.push_back(Button("take-darkframe", "Take DarkFrame"));
    DialogField apply{"apply-darkframe", "Apply DarkFrame", Kind::Check, {}};
    // Apply DarkFrame stays disabled until Take DarkFrame has succeeded.
    apply.enabled = state_.guiderDarkTaken;
    f.push_back(apply);
    // The four arrows share one caption; Set tells them apart by name.
    for (const MoveArrow& a : kMoveArrows)
        f.push_back({a.name, "Move Telescope", Kind::Hold, {}});
    f.push_back(Button("start-guiding", "Start Guiding"));
    return f;
}

// Any name not listed here gives an empty string.
std::string GuiderDialog::Get(std::string_view name) const {
    const ProgramSettings& s = state_.settings;
    const TelescopeTraining& t = state_.guiderTraining;
    const StarPosition& ref = state_.stars.GuiderStarRef;
    const GuiderExposure& exposure = state_.guiderExposure;
    if (name == "unit")
        return exposure.range == 'h' ? "Hundredths" : exposure.range == 't' ? "Tenths" : "Seconds";
    if (name == "value")
        return std::to_string(exposure.value);
    if (name == "1-sec-pause")
        return pauseOneSecond_ ? "1" : "0";
    if (name == "bin-2x2")
        return s.GuiderBin2x2 != 0 ? "1" : "0";
    if (name == "clear-camera")
        return s.GuiderClearCamera != 0 ? "1" : "0";
    if (name == "apply-median-filter-to-all-images")
        return exposure.cleaning.median ? "1" : "0";
    if (name == "stretch-min")
        return std::to_string(stretchMin_);
    if (name == "stretch-max")
        return std::to_string(stretchMax_);
    if (name == "apply-stretch-to-guider-images")
        return stretch_ ? "1" : "0";
    if (name == "co-ordinates")
        return coordinates_;
    // Empty until a pick in this run, even when a reference is left from earlier.
    if (name == "selected-x")
        return Picked() ? std::to_string(ref.whole.x) : std::string();
    if (name == "selected-y")
        return Picked() ? std::to_string(ref.whole.y) : std::string();
    // While the loop runs the same button reads "Stop Guiding", and Set then stops instead of
    // starting.
    if (name == "start-guiding")
        return guiding_ ? "Stop Guiding" : "Start Guiding";
    if (name == "use-default")
        return UseLabel(t.Trained, t.UseTrained);
    if (name == "ao-use-default")
        return UseLabel(state_.aoTraining.AoTrained, state_.aoTraining.AoUseTrained);
    if (name == "default-r-a")
        return defaultRa_;
    if (name == "default-dec")
        return defaultDec_;
    if (name == "default-ra-backlash")
        return defaultRaBacklash_;
    if (name == "default-dec-backlash")
        return defaultDecBacklash_;
    if (name == "default-ra-angle")
        return defaultAngle_;
    if (name == "latest-r-a")
        return std::to_string(t.TrainedRaRate);
    if (name == "latest-dec")
        return std::to_string(t.TrainedDecRate);
    // Only the size of the trained backlash is shown.
    if (name == "latest-ra-backlash")
        return std::to_string(t.TrainedRaBacklash.magnitude);
    if (name == "latest-dec-backlash")
        return std::to_string(t.TrainedDecBacklash.magnitude);
    if (name == "latest-ra-angle") {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", t.TrainedAngle);
        return text;
    }
    if (name == "ignore-backlash")
        return s.IgnoreBacklash != 0 ? "1" : "0";
    if (name == "ignore-ra-angle")
        return s.IgnoreRaAngle != 0 ? "1" : "0";
    // Port 1 shows as "Ser 1", 3 as "PC " and any other value as "Ser 2"; Set writes 0 for "Ser
    // 2".
    if (name == "ao-port")
        return s.AoPort == 1 ? "Ser 1" : s.AoPort == 3 ? "PC " : "Ser 2";
    if (name == "ao-mode-text")
        return s.AoBitMode != 0 ? "Parallel" : "Serial";
    if (name == "guiding-mode-text") {
        // Without a telescope interface nothing can guide, whatever the mode.
        if (s.TelescopeInterface == 'n')
            return "None (no telescope interface)";
        return s.GuidingMode == 'A' ? "AO Unit" : "Telescope Drives";
    }
    if (name == "ao-up-down")
        return aoUpDown_;
    if (name == "ao-left-right")
        return aoLeftRight_;
    if (name == "apply-darkframe")
        return exposure.cleaning.applyDark ? "1" : "0";
    return {};
}

bool GuiderDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const auto fields = Fields();
    // Fields are rebuilt so that a number is checked against the range the current unit gives.
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr || !CheckSettable(*field, error))
        return false;
    ProgramSettings& s = state_.settings;
    if (name == "unit") {
        const auto i = ParseChoiceField(*field, value, error);
        if (!i)
            return false;
        GuiderExposure& exposure = state_.guiderExposure;
        exposure.range = *i == 0 ? 'h' : *i == 1 ? 't' : 's';
        // A unit change resets the value to that unit's lowest, so Seconds at 10 switched to
        // Hundredths becomes 5 and stays within 5 to 500.
        exposure.value = exposure.range == 's' ? 1 : 5;
        return true;
    }
    if (name == "ao-port") {
        const auto i = ParseChoiceField(*field, value, error);
        if (!i)
            return false;
        // Choice index 0 stores port 1, index 1 stores 0, and index 2 stores 3.
        s.AoPort = static_cast<int16_t>(*i == 0 ? 1 : *i == 1 ? 0 : 3);
        SaveNow();
        return true;
    }
    // A hold button takes only "1" (press) or "0" (release); the name is matched against the arrow
    // table to find its direction letter.
    if (field->kind == Kind::Hold) {
        if (value != "1" && value != "0") {
            error = "a held button takes 1 (press) or 0 (release)";
            return false;
        }
        for (const MoveArrow& a : kMoveArrows)
            if (name == a.name)
                Move(a.letter, value == "1");
        return true;
    }
    if (field->kind == Kind::Check) {
        const auto on = ParseCheckField(*field, value, error);
        if (!on)
            return false;
        if (name == "1-sec-pause") {
            // The pause lives only in the dialog and is handed to the preview when it starts.
            pauseOneSecond_ = *on;
            return true;
        }
        if (name == "apply-darkframe") {
            state_.guiderExposure.cleaning.applyDark = *on;
            return true;
        }
        if (name == "apply-median-filter-to-all-images") {
            state_.guiderExposure.cleaning.median = *on;
            return true;
        }
        if (name == "apply-stretch-to-guider-images") {
            stretch_ = *on;
            // A stretch change redraws the picture shown, if there is one.
            Redraw();
            return true;
        }
        if (name == "bin-2x2" || name == "clear-camera") {
            (name == "bin-2x2" ? s.GuiderBin2x2 : s.GuiderClearCamera) = *on ? 1 : 0;
            PublishExposure();
        } else {
            (name == "ignore-backlash" ? s.IgnoreBacklash : s.IgnoreRaAngle) = *on ? 1 : 0;
        }
        SaveNow();
        return true;
    }
    // The number is already within the field's range when it gets here.
    if (field->kind == Kind::Number) {
        const auto n = ParseNumberField(*field, value, error);
        if (!n)
            return false;
        if (name == "value") {
            // The exposure value is not saved to the settings file.
            state_.guiderExposure.value = static_cast<int32_t>(*n);
            return true;
        }
        if (name == "stretch-min" || name == "stretch-max") {
            (name == "stretch-min" ? stretchMin_ : stretchMax_) = static_cast<int32_t>(*n);
            Redraw();
            return true;
        }
        // Every other number field lands in one of these text boxes; ao-left-right is the last
        // arm.
        std::string& box = name == "default-r-a"            ? defaultRa_
                           : name == "default-dec"          ? defaultDec_
                           : name == "default-ra-backlash"  ? defaultRaBacklash_
                           : name == "default-dec-backlash" ? defaultDecBacklash_
                           : name == "default-ra-angle"     ? defaultAngle_
                           : name == "ao-up-down"           ? aoUpDown_
                                                            : aoLeftRight_;
        // Stored as text only; the settings change when Change Defaults or AO Change Defaults is
        // pressed.
        box = std::to_string(*n);
        return true;
    }
    // Read-only fields, and any kind not handled above, are refused with their caption in the
    // error.
    if (field->kind != Kind::Button) {
        error = field->caption + " cannot be set";
        return false;
    }
    TelescopeTraining& t = state_.guiderTraining;
    // For "Start" and "Start Guiding" the value is the number of frames or guide cycles, as the
    // batch tool has nobody to press a key.
    const auto count = [&value] {
        return static_cast<int32_t>(
            std::clamp<long>(ParseWholeNumber(value).value_or(1), 1, 10'000));
    };
    if (name == "start") {
        StartExposures(count());
    } else if (name == "start-guiding") {
        // Pressed again while the loop runs (a face that dispatches during the loop's pumping).
        if (guiding_)
            StopGuiderGuiding(state_);
        else
            StartGuiding(count());
    } else if (name == "stop") {
        state_.run.StopFocus = 1;
    } else if (name == "select-guide-star") {
        // The next Release on the picture takes the pick; the cross cursor shows that it is armed.
        pickArmed_ = true;
        state_.host.SetCursor(CursorShape::Cross);
    } else if (name == "train") {
        Train(true);
    } else if (name == "ao-train") {
        Train(false);
    } else if (name == "use-default") {
        // The choice flips only once a training exists; before that the defaults stay in force.
        if (t.Trained)
            t.UseTrained = !t.UseTrained;
    } else if (name == "ao-use-default") {
        if (state_.aoTraining.AoTrained)
            state_.aoTraining.AoUseTrained = !state_.aoTraining.AoUseTrained;
    } else if (name == "change-defaults") {
        // The boxes only ever hold text from std::to_string, so std::stol reads back the number
        // last entered; the angle stays whole.
        s.DefaultRaRate = static_cast<int16_t>(std::stol(defaultRa_));
        s.DefaultDecRate = static_cast<int16_t>(std::stol(defaultDec_));
        s.DefaultRaBacklash = static_cast<int16_t>(std::stol(defaultRaBacklash_));
        s.DefaultDecBacklash = static_cast<int16_t>(std::stol(defaultDecBacklash_));
        s.DefaultAngle = static_cast<float>(std::stol(defaultAngle_));
        SaveNow();
    } else if (name == "save-latest") {
        // The trained figures can exceed what the defaults' boxes take: kept within them.
        s.DefaultRaRate = Clamp16(t.TrainedRaRate, 1, 49);
        s.DefaultDecRate = Clamp16(t.TrainedDecRate, 1, 49);
        s.DefaultRaBacklash = Clamp16(t.TrainedRaBacklash.magnitude, 0, 30);
        s.DefaultDecBacklash = Clamp16(t.TrainedDecBacklash.magnitude, 0, 30);
        // The angle is stored unclamped, while its box shows it cut to a whole number.
        s.DefaultAngle = static_cast<float>(t.TrainedAngle);
        defaultRa_ = std::to_string(s.DefaultRaRate);
        defaultDec_ = std::to_string(s.DefaultDecRate);
        defaultRaBacklash_ = std::to_string(s.DefaultRaBacklash);
        defaultDecBacklash_ = std::to_string(s.DefaultDecBacklash);
        defaultAngle_ = std::to_string(static_cast<long>(s.DefaultAngle));
        SaveNow();
    } else if (name == "ao-change-defaults") {
        s.AoDefaultUpDown = static_cast<int16_t>(std::stol(aoUpDown_));
        s.AoDefaultLeftRight = static_cast<int16_t>(std::stol(aoLeftRight_));
        SaveNow();
    } else if (name == "ao-save-latest") {
        // The latest AO figures are copied without being clamped to the boxes' range.
        s.AoDefaultUpDown = s.AoLatestUpDown;
        s.AoDefaultLeftRight = s.AoLatestLeftRight;
        aoUpDown_ = std::to_string(s.AoDefaultUpDown);
        aoLeftRight_ = std::to_string(s.AoDefaultLeftRight);
        SaveNow();
    } else if (name == "swap-n-s-direction") {
        // Indices 0 and 1 are the +y and -y letters, 2 and 3 the +x and -x letters; every swap is
        // saved at once.
        Swap(s.MountDirections, 0, 1);
    } else if (name == "swap-e-w-direction") {
        Swap(s.MountDirections, 2, 3);
    } else if (name == "swap-up-down") {
        Swap(s.AoTiltDirections, 0, 1);
    } else if (name == "swap-left-right") {
        Swap(s.AoTiltDirections, 2, 3);
    } else if (name == "swap-mount-n-s") {
        Swap(s.AoMountDirections, 0, 1);
    } else if (name == "swap-mount-e-w") {
        Swap(s.AoMountDirections, 2, 3);
    } else if (name == "ao-mode") {
        // Toggles between parallel (non-zero) and serial (0).
        s.AoBitMode = s.AoBitMode != 0 ? 0 : 1;
        SaveNow();
    } else if (name == "guiding-mode") {
        // Toggles between AO unit and telescope drives; any value other than 'A' becomes 'A'.
        s.GuidingMode = s.GuidingMode == 'A' ? 'T' : 'A';
        SaveNow();
    } else if (name == "take-darkframe") {
        TakeDarkFrame();
    } else if (name == "centralise-ao") {
        // The session lives only for the centring call.
        TelescopeSession session(state_);
        AoCentralise(session.context());
    }
    return true;
}

// A held arrow drives the mount while pressed in telescope mode; in AO mode only the press counts.
void GuiderDialog::Move(std::size_t letter, bool press) {
    const ProgramSettings& s = state_.settings;
    if (s.GuidingMode == 'A') {
        // The unit bumps the mount a fixed amount per press; there is nothing to stop.
        if (press) {
            TelescopeSession session(state_);
            AoMountMove(session.context(), s.AoTiltDirections[letter], kAoMountMoveSteps);
        }
        return;
    }
    // Release needs no direction: it ends whatever move the press started.
    if (press)
        PressMountMove(state_, s.MountDirections[letter]);
    else
        ReleaseMountMove(state_);
}

// a and b index the four direction letters and must be 0 to 3.
void GuiderDialog::Swap(std::array<char, 4>& letters, int a, int b) {
    std::swap(letters[static_cast<std::size_t>(a)], letters[static_cast<std::size_t>(b)]);
    SaveNow();
}

// A failed save shows a message; the settings stay changed in memory either way.
void GuiderDialog::SaveNow() {
    if (SaveSettings(state_.SettingsFile(), state_.settings, state_.fits) != 0)
        ShowMessage(state_.host, kMsgSettingsUnsaved);
}

// Keeps the shared guider exposure in step with the Bin 2x2 and Clear Camera settings that preview
// and guiding read.
void GuiderDialog::PublishExposure() {
    state_.guiderExposure.bin2x2 = state_.settings.GuiderBin2x2 != 0;
    state_.guiderExposure.clearCamera = state_.settings.GuiderClearCamera != 0;
}

GuiderExposure GuiderDialog::Exposure() const {
    return state_.guiderExposure;
}

// A failed exposure sets failed_ and leaves the picture as it was.
void GuiderDialog::TakeGuiderFrame() {
    CameraContext camera{state_.cameraLink, state_.host, state_.clock};
    if (TakeGuiderExposure(camera, state_.frames, Exposure()) == LinkStatus::Ok)
        ShowFrame();
    else
        failed_ = true;
}

void GuiderDialog::TakeDarkFrame() {
    CameraContext camera{state_.cameraLink, state_.host, state_.clock};
    GuiderExposure exposure = Exposure();
    // The dark itself must not have the previous dark taken off it.
    exposure.cleaning.takingDark = true;
    // The head integrates from its last readout: emptied first, as the preview loop does before
    // each frame, the dark matches the frames it is taken off.
    if (ClearGuider(camera, exposure.clearCamera) == LinkStatus::LinkFailed ||
        TakeGuiderExposure(camera, state_.frames, exposure) != LinkStatus::Ok) {
        failed_ = true;
        return;
    }
    // The dark is kept in the third frame store, one whole guide frame of kGuideSamples samples.
    std::copy_n(state_.frames.GuideFrame(), kGuideSamples, state_.frames.GuideFrame3());
    state_.guiderDarkTaken = true;
    ShowFrame();
}

// Reads the run's flag, which only a pick in Release sets, not whether a reference position is
// stored.
bool GuiderDialog::Picked() const {
    return state_.run.GuiderStarPicked != 0;
}

IntPair GuiderDialog::PickedStar() const {
    return state_.stars.GuiderStarRef.whole;
}

std::string GuiderDialog::GuiderBitmapPath() const {
    return state_.root.Map(kGuiderBitmapPath);
}

void GuiderDialog::ShowFrame() {
    // The stretch minimum is passed one lower than the box shows.
    const int result =
        WriteGuiderBitmap(GuiderBitmapPath(), state_.frames, state_.frames.GuideFrame(),
                          stretchMin_ - 1, stretch_, static_cast<double>(stretchMax_));
    if (result != kBitmapWritten) {
        // The face keeps the picture it has.
        ShowMessage(state_.host, static_cast<int16_t>(kMsgTempBitmapFailed - 1 + result));
        return;
    }
    frameShown_ = true;
    if (onFrame_)
        onFrame_();
}

// Before the first frame there is no picture, so a stretch change draws nothing.
void GuiderDialog::Redraw() {
    // The picture shown changes with the stretch at once; before any frame there is none.
    if (frameShown_)
        ShowFrame();
}

// maxFrames comes from Set's count and is at least 1; a preview that fails only sets failed_.
void GuiderDialog::StartExposures(int32_t maxFrames) {
    GuiderPreview preview;
    preview.exposure = Exposure();
    preview.pauseOneSecond = pauseOneSecond_;
    preview.showFrame = [this] { ShowFrame(); };
    if (!GuiderPreviewLoop(state_, preview, maxFrames))
        failed_ = true;
}

GuideLoopResult GuiderDialog::StartGuiding(int32_t maxCycles) {
    // When guidance is missing these checks are skipped, and RunGuiderGuiding refuses with its own
    // message.
    const bool guidance =
        state_.settings.TelescopeInterface != 'n' && state_.cameraLink.CameraPresent();
    // The loop itself refuses a missing guidance mode; a reference left from an earlier session
    // must not pass for a pick.
    if (guidance && !Picked()) {
        ShowMessage(state_.host, kMsgNoGuideStarSelected);
        failed_ = true;
        return {};
    }
    // Asked whether the route for the current mode answers, AO unit or mount, so that guiding does
    // not start to send corrections nowhere.
    if (guidance && !GuideRouteAnswers(state_, state_.settings.GuidingMode == 'A')) {
        failed_ = true;
        return {};
    }
    const ProgramSettings& s = state_.settings;
    const AoTraining& ao = state_.aoTraining;
    GuiderGuiding guiding;
    guiding.exposure = Exposure();
    // The correction itself takes the trained figures or the defaults, as "Use Default" chose.
    guiding.telescope = state_.guiderTraining;
    // The trained AO steps are used only when AO training exists and its use was chosen; x comes
    // from left/right, y from up/down.
    guiding.aoStepsPerPixel = ao.AoTrained && ao.AoUseTrained
                                  ? IntPair{s.AoLatestLeftRight, s.AoLatestUpDown}
                                  : IntPair{s.AoDefaultLeftRight, s.AoDefaultUpDown};
    // count() is at least 1, so guiding started here ends by itself after that many guide cycles
    // unless it is stopped first.
    guiding.maxCycles = maxCycles;
    guiding.showFrame = [this] { ShowFrame(); };
    // Set while the loop pumps events, so a second press on the button reaches StopGuiderGuiding
    // instead of starting a nested loop.
    guiding_ = true;
    const GuideLoopResult result = RunGuiderGuiding(state_, guiding);
    guiding_ = false;
    // Lost, LinkFailed and Refused all mark the dialog failed; only a stop counts as success.
    if (result.end != GuideEnd::Stopped)
        failed_ = true;
    return result;
}

// x and y are window coordinates; the picture starts at kGuiderPictureX, kGuiderPictureY.
void GuiderDialog::Release(int32_t x, int32_t y) {
    if (!pickArmed_)
        return;
    const int32_t r = state_.settings.GuideMaskRadius;
    // The click must lie at least the mask radius inside the picture, so that the search box fits
    // on the frame.
    if (x < r + kGuiderPictureX || x > kGuiderPictureX + kGuideWidth - r ||
        y < r + kGuiderPictureY || y > kGuiderPictureY + kGuideHeight - r) {
        ShowMessage(state_.host, kMsgOutsideImage);
        return;
    }
    std::optional<StarPosition> found;
    // Each pass searches again around the centre the previous pass found, so a click a few pixels
    // off the star settles on it.
    for (int pass = 0; pass < kPickPasses; ++pass) {
        found = FindCentreOnGuiderFrame(state_.host, state_.frames, state_.stars,
                                        {x - kGuiderPictureX, y - kGuiderPictureY}, r);
        // The centroid has said why; the pick stays armed for another click.
        if (!found)
            return;
        x = found->whole.x + kGuiderPictureX;
        y = found->whole.y + kGuiderPictureY;
    }
    // The reference and the picked flag are set together; StartGuiding and Train both check the
    // flag.
    state_.stars.GuiderStarRef = *found;
    state_.run.GuiderStarPicked = 1;
    char text[64];
    std::snprintf(text, sizeof text, "x position = %5d\ny position = %5d", found->whole.x,
                  found->whole.y);
    ShowMessage(state_.host, kMsgOwnText, text);
    pickArmed_ = false;
    state_.host.SetCursor(CursorShape::Arrow);
}

void GuiderDialog::PointerAt(int32_t x, int32_t y) {
    // Strict comparisons leave out the picture's border rows and columns.
    if (x <= kGuiderPictureX || x >= kGuiderPictureX + kGuideWidth || y <= kGuiderPictureY ||
        y >= kGuiderPictureY + kGuideHeight)
        return;
    const int32_t fx = x - kGuiderPictureX;
    const int32_t fy = y - kGuiderPictureY;
    const uint16_t sample = state_.frames.GuideFrame()[static_cast<std::size_t>(fy) * kGuideWidth +
                                                       static_cast<std::size_t>(fx)];
    coordinates_ =
        std::to_string(fx) + ", " + std::to_string(fy) + "  " + std::to_string(sample >> 8);
}

// Training moves the mount by pulses (telescope true) or the AO unit by tilts, measuring the star
// after each move, and stores the result only when the calibration reaches Done.
void GuiderDialog::Train(bool telescope) {
    // A training that guiding could not use is refused before anything moves.
    if (state_.settings.TelescopeInterface == 'n' || !state_.cameraLink.CameraPresent()) {
        ShowMessage(state_.host, kMsgOwnText,
                    "Training needs a way to move the telescope: choose the telescope interface "
                    "(guide port or LX200) in Set Program Defaults first.");
        failed_ = true;
        return;
    }
    if (!Picked()) {
        ShowMessage(state_.host, kMsgNoGuideStarSelected);
        failed_ = true;
        return;
    }
    // A training whose moves reach nothing would measure a star that never moved.
    if (!GuideRouteAnswers(state_, !telescope)) {
        failed_ = true;
        return;
    }
    ProgramSettings& s = state_.settings;
    // One session serves every move of the training.
    TelescopeSession session(state_);
    // Rates for AO tilts, taken from the settings and the current guider training.
    const AoRates rates = GuiderRates(s, state_.guiderTraining);
    Calibration calibration;
    training_ = true;
    trainingStar_.reset();
    CalibrationAction a =
        calibration.Start(telescope ? CalibrationKind::Telescope : CalibrationKind::Ao, s,
                          state_.stars.GuiderStarRef.whole);
    // At most kMostTrainingActions actions; a calibration that has not reached Done by then fails
    // the training.
    for (int i = 0; i < kMostTrainingActions; ++i) {
        // A move may first wait with its own caption, then moves, waits for the mount to settle
        // and takes a frame; a Measure action measures the frame already taken; any other kind
        // ends the loop.
        if (a.kind == CalibrationAction::Kind::Move) {
            if (a.leadWaitMs > 0) {
                if (a.leadCaption[0] != 0)
                    caption_ = std::string(kTrainingCaption) + a.leadCaption;
                WaitMs(state_.clock, a.leadWaitMs);
            }
            caption_ = std::string(kTrainingCaption) + a.caption;
            if (telescope)
                GuidePulse(session.context(), a.direction, a.ms);
            else
                AoTilt(session.context(), a.direction, a.aoSteps, rates);
            WaitMs(state_.clock, a.settleMs);
            TakeGuiderFrame();
        } else if (a.kind != CalibrationAction::Kind::Measure) {
            break;
        }
        // The centroid searches where the calibration expects the star; a miss is handed on as
        // nothing, and the calibration decides what follows.
        const auto found = FindCentreOnGuiderFrame(state_.host, state_.frames, state_.stars,
                                                   a.measureAt, s.GuideMaskRadius);
        if (found) {
            // The position found is kept while the training runs and onFrame_ is told, so that it
            // can be shown.
            trainingStar_ = found->whole;
            if (onFrame_)
                onFrame_();
        }
        a = calibration.Iterate(found ? std::optional<IntPair>(found->whole) : std::nullopt);
    }
    training_ = false;
    trainingStar_.reset();
    caption_ = kGuiderCaption;
    // Anything short of Done, including a loop cut off at the limit, leaves the old training in
    // place.
    if (a.kind != CalibrationAction::Kind::Done) {
        failed_ = true;
        return;
    }
    if (telescope) {
        // The telescope training replaces the guider training as a whole, and the summary is shown
        // together with the calibration's own report.
        state_.guiderTraining = calibration.Telescope();
        ShowMessage(state_.host, kMsgOwnText,
                    TrainingSummary(calibration.Telescope()) + "\n\nAs measured:\n" +
                        calibration.TelescopeReport());
    } else {
        // The AO training is stored, and its steps per pixel become the latest figures that AO
        // Save Latest copies to the defaults.
        state_.aoTraining = calibration.Ao();
        s.AoLatestLeftRight = calibration.Ao().AoStepsPerPixelLatestX;
        s.AoLatestUpDown = calibration.Ao().AoStepsPerPixelLatestY;
    }
    SaveNow();
}

// The RA and Dec rates are the lengths of the trained moves, and the angle between the axes comes
// from their cross product: RA (10, 0) and Dec (0, 8) give 80 / 80, asin 1, 90 degrees; RA (10, 0)
// and Dec (8, 6) give 60 / 100 and about 37 degrees, which is reported as doubtful.
std::string TrainingSummary(const TelescopeTraining& t) {
    const double ra = std::hypot(t.TrainedRa.x, t.TrainedRa.y);
    const double dec = std::hypot(t.TrainedDec.x, t.TrainedDec.y);
    // The axes' angle on the frame: guiding needs two moves that are not along one line.
    const double cross = std::abs(static_cast<double>(t.TrainedRa.x) * t.TrainedDec.y -
                                  static_cast<double>(t.TrainedRa.y) * t.TrainedDec.x);
    const double between =
        ra > 0 && dec > 0 ? std::asin(std::min(1.0, cross / (ra * dec))) * 180.0 / std::numbers::pi
                          : 0.0;
    std::string verdict = "Training succeeded: usable for guiding.";
    // A rate below 1 on an axis counts as no movement; the checks run in order, so the first that
    // applies sets the verdict.
    if (ra < 1.0 && dec < 1.0)
        verdict = "Training failed: the star did not move. Check the guide cable and the mount.";
    else if (ra < 1.0)
        verdict = "Training failed: the star did not move in RA. Check the RA guide connection.";
    else if (dec < 1.0)
        verdict = "Training failed: the star did not move in Dec. Check the Dec guide connection.";
    else if (between < 45.0)
        verdict = "Training doubtful: the RA and Dec moves lie nearly along one line; train again.";
    char text[512];
    // The angle is stored in radians and shown in degrees.
    std::snprintf(text, sizeof text,
                  "%s\n\nRA rate: %.1f pixels per second (x %d, y %d)\n"
                  "Dec rate: %.1f pixels per second (x %d, y %d)\n"
                  "RA backlash: %d pixels\nDec backlash: %d pixels\n"
                  "RA axis: %.0f degrees from the frame's y axis; RA and Dec %.0f degrees apart",
                  verdict.c_str(), ra, t.TrainedRa.x, t.TrainedRa.y, dec, t.TrainedDec.x,
                  t.TrainedDec.y, t.TrainedRaBacklash.magnitude, t.TrainedDecBacklash.magnitude,
                  t.TrainedAngle * 180.0 / std::numbers::pi, between);
    return text;
}

// Hands the dialog out as its DialogModel interface; the state must outlive it.
std::unique_ptr<DialogModel> MakeGuiderDialog(AppState& state) {
    return std::make_unique<GuiderDialog>(state);
}

}  // namespace qdm
