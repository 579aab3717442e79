/*
 * Keeps the camera panel's controls in a fixed field list, read through Get and changed through
 * Set. Set sends buttons to Press, check boxes to the flags CheckFlag returns, choices to the
 * range, readout and delay settings, and numbers to the exposure settings. Every value lives in
 * AppState except typed_, the exposure text as typed. Refresh, run after most changes, takes
 * typed_ over into ExposureValue unless an arrow or range choice has just set KeepTypedValue, then
 * rewrites typed_. Press sets result_ to 1 to close for a run or 2 to close without one, and
 * "Start" runs the focus loop on the caller's thread through StartFocus.
 */
#include "commands/camera_panel.h"

#include <algorithm>
#include <array>

#include "commands/app_state.h"
#include "commands/camera_interface.h"
#include "commands/rebuild_display.h"
#include "commands/telescope_link.h"
#include "core/field_parse.h"
#include "core/messages.h"

namespace qdm {

// The text the "Help" button shows in a message box under kCameraHelpCaption.
const char* const kCameraHelpText =
    "Select exposure range using Radio buttons on left of dialog Window \nSelect anti-smear "
    "status using checkbox\nVary exposure time using scroll arrows,and take exposure by pressing "
    "the 'Take Photo' button\n\nThe Focus mode allows repeated exposures of 0.01 to 10 seconds to "
    "be made, and displays the value of the most saturated pixel. In a starfield, altering the "
    "focus until the maximum value is returned will give a good indication of best focus.\n\nIt "
    "is posssible to use an 'slew and sum' mode, which will automatically sum images together, "
    "taking into account small amounts of drift in the telescope drive. To do this simply change "
    "the number of exposures from 1 to any value less than 100.\n\nPress Right Hand mouse button "
    "anywhere in QDM_R4_USB Window to pematurely terminate an exposure.\n\nThe delay option gives "
    "an audible 10 second countdown to the exposure start\n\nIf multiple is used to control "
    "Continuous mode Slew&Sum is disabled";

// Each row gives the range letter stored in ExposureRange, the ExposureMax it sets and the
// ExposureValue it sets on selection; choosing "Tenth's" gives 't', a maximum of 100 and a value
// of 5. The row order is the choice order in Fields, so a choice index is also a row index.
const ExposureRangeRow kExposureRanges[5] = {
    {"Thousandths", 'q', 500, 5}, {"Hundredth's", 'h', 500, 5}, {"Tenth's", 't', 100, 5},
    {"Seconds", 's', 300, 1},     {"Minutes", 'm', 90, 1},
};

namespace {

// Choice index i is stored as ReadoutMode i + 1, so "User Defined SubFrame" is mode 5; Get shows
// any mode outside 1..4 as that last entry.
constexpr std::array<const char*, 5> kReadoutModes = {"High Resolution", "Binned 2x2", "Binned 3x3",
                                                      "Binned 4x4", "User Defined SubFrame"};
// Index 1 sets DelayInMinutes, index 0 clears it.
constexpr std::array<const char*, 2> kDelayUnits = {"Seconds", "Minutes"};
// Used both as the exposure field's maxLength and as the limit Set enforces on typed text, so
// "1234567" is refused.
constexpr std::size_t kExposureDigits = 6;

using K = DialogField::Kind;

// Builds a field with only a name, caption and kind; the other members keep DialogField's
// defaults.
DialogField Field(const char* name, const char* caption, K kind) {
    DialogField f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    return f;
}

DialogField NumberField(const char* name, const char* caption, long min, long max) {
    DialogField f = Field(name, caption, K::Number);
    f.min = min;
    f.max = max;
    return f;
}

template <std::size_t N>
DialogField ChoiceField(const char* name, const char* caption,
                        const std::array<const char*, N>& choices) {
    DialogField f = Field(name, caption, K::Choice);
    f.choices.assign(choices.begin(), choices.end());
    return f;
}

// The flag behind each check box, by its batch name.
int32_t* CheckFlag(AppState& s, std::string_view name) {
    ExposureSettings& e = s.exposure;
    if (name == "continuous-mode")
        return &e.ContinuousMode;
    if (name == "alternative-slew-method")
        return &e.AlternativeSlew;
    if (name == "average-multiple-exposures")
        return &e.AverageExposures;
    if (name == "delay-before-exposure")
        return &e.DelayBeforeExposure;
    if (name == "autochange-exposure")
        return &e.AutochangeExposure;
    if (name == "bin-focus-frame")
        return &e.BinFocusFrame;
    if (name == "auto-save-image")
        return &e.AutoSaveImage;
    if (name == "auto-remove-dark-frame")
        return &e.AutoDark;
    if (name == "auto-apply-flatfield")
        return &e.AutoFlat;
    if (name == "apply-auto-processing")
        return &e.AutoProcessing;
    return nullptr;
}

// A radio button by its caption (the window's value) or its batch name.
std::optional<std::size_t> ChoiceIndex(const DialogField& f, std::string_view value,
                                       std::string& error) {
    for (std::size_t i = 0; i < f.choices.size(); ++i)
        if (f.choices[i] == value)
            return i;
    return ParseChoiceField(f, value, error);
}

// Clamps the configured count to 1..kFilterSlots so the filter buttons' wraparound always has at
// least one position; a stored count of 0 acts as 1.
int16_t FilterCount(const ProgramSettings& settings) {
    return static_cast<int16_t>(std::clamp<int>(settings.FilterCount, 1, kFilterSlots));
}

}  // namespace

CameraPanel::CameraPanel(AppState& state) : state_(state) {
    // Starts the field from the current value so that a Refresh before any typing keeps it.
    typed_ = std::to_string(state_.exposure.ExposureValue);
}

std::vector<DialogField> CameraPanel::Fields() const {
    std::vector<DialogField> f;
    f.push_back(Field("take-photo", "Take Photo", K::Button));
    f.push_back(Field("autoguide-photo", "Autoguide Photo", K::Button));
    f.push_back(Field("cancel", "Cancel", K::Button));
    f.push_back(Field("go-to-autoguider", "Go to Autoguider ", K::Button));
    f.push_back(Field("help", "Help", K::Button));
    f.push_back(Field("continuous-mode", "Continuous Mode", K::Check));
    f.push_back(Field("alternative-slew-method", "Alternative Slew Method", K::Check));
    f.push_back(Field("average-multiple-exposures", "Average Multiple Exposures", K::Check));
    f.push_back(NumberField("no-of-exposures", "No of Exposures", 1, 99));
    f.push_back(ChoiceField("exposure-mode", "Exposure Mode", kReadoutModes));
    // The range captions are copied from kExposureRanges, so the choice index Set receives lines
    // up with the table row.
    std::array<const char*, 5> ranges{};
    for (std::size_t i = 0; i < ranges.size(); ++i)
        ranges[i] = kExposureRanges[i].caption;
    f.push_back(ChoiceField("exposure-range", "Exposure Range", ranges));
    DialogField value = Field("exposure-value", "Exposure Value", K::Number);
    value.maxLength = kExposureDigits;
    f.push_back(value);
    f.push_back(Field("exposure-value-down", "<", K::Button));
    f.push_back(Field("exposure-value-up", ">", K::Button));
    f.push_back(NumberField("delay-between-exposures", "Delay between exposures", 0, 20));
    f.push_back(ChoiceField("delay-in", "Delay in", kDelayUnits));
    f.push_back(Field("delay-before-exposure", "Delay before exposure", K::Check));
    f.push_back(Field("start", "Start", K::Button));
    f.push_back(Field("stop", "Stop", K::Button));
    f.push_back(Field("max-value", "Max Value", K::ReadOnly));
    f.push_back(Field("fwhm", "FWHM", K::ReadOnly));
    DialogField stretch = NumberField("stretch", "Stretch", 1, 50);
    // A page step of 49 covers the whole 1..50 span, so one page step from 1 reaches 50.
    stretch.pageStep = 49;
    f.push_back(stretch);
    f.push_back(Field("autochange-exposure", "Autochange Exposure", K::Check));
    f.push_back(Field("bin-focus-frame", "Bin Focus Frame", K::Check));
    f.push_back(Field("auto-save-image", "Auto Save Image", K::Check));
    f.push_back(Field("last-file-no", "Last file no.", K::ReadOnly));
    f.push_back(Field("sub-dir", "Sub-Dir", K::ReadOnly));
    f.push_back(Field("auto-remove-dark-frame", "Auto-Remove Dark Frame", K::Check));
    f.push_back(Field("dark-frame", "Dark frame", K::ReadOnly));
    f.push_back(Field("auto-apply-flatfield", "Auto-Apply Flatfield", K::Check));
    f.push_back(Field("flatfield", "Flatfield", K::ReadOnly));
    f.push_back(Field("apply-auto-processing", "Apply Auto-Processing", K::Check));
    f.push_back(Field("first", "First", K::Button));
    f.push_back(Field("next", "Next", K::Button));
    f.push_back(Field("prev", "Prev", K::Button));
    f.push_back(Field("filter-position", "Filter position", K::ReadOnly));
    f.push_back(Field("filter-name", "Filter", K::ReadOnly));
    f.push_back(Field("camera-mode", "Camera Mode", K::ReadOnly));
    f.push_back(Field("autoguider-status", "AutoGuider Status", K::ReadOnly));
    return f;
}

std::string CameraPanel::Get(std::string_view name) const {
    AppState& s = state_;
    const ExposureSettings& e = s.exposure;
    // Check boxes are answered first, as "1" or "0".
    if (int32_t* flag = CheckFlag(s, name))
        return *flag != 0 ? "1" : "0";
    if (name == "no-of-exposures")
        return std::to_string(e.ExposureCount);
    if (name == "exposure-mode") {
        const int mode = s.frames.ReadoutMode;
        // A mode of 0 or 5 maps to index 4.
        return kReadoutModes[mode >= 1 && mode <= 4 ? mode - 1 : 4];
    }
    if (name == "exposure-range") {
        for (const auto& row : kExposureRanges)
            if (row.range == e.ExposureRange)
                return row.caption;
        // A range letter that matches no row is shown as "Minutes".
        return "Minutes";
    }
    if (name == "exposure-value")
        return typed_;
    if (name == "delay-between-exposures")
        return std::to_string(e.DelayBetweenExposures);
    if (name == "delay-in")
        return kDelayUnits[e.DelayInMinutes != 0 ? 1 : 0];
    if (name == "max-value")
        return std::to_string(s.focus.FocusMax);
    if (name == "fwhm")
        return std::to_string(s.focus.FocusFwhm);
    if (name == "stretch")
        return std::to_string(s.display.FocusStretch);
    if (name == "last-file-no")
        return std::to_string(s.settings.AutosaveCounter);
    if (name == "sub-dir")
        return s.settings.AutoSaveDir;
    if (name == "dark-frame")
        return s.files.DarkFramePath;
    if (name == "flatfield")
        return s.files.FlatFieldPath;
    if (name == "filter-position")
        return std::to_string(e.FilterPosition);
    if (name == "filter-name") {
        const int p = e.FilterPosition;
        // A position outside 1..kFilterSlots has no name and shows as empty.
        return p >= 1 && p <= kFilterSlots ? s.settings.FilterNames[p - 1] : std::string();
    }
    if (name == "camera-mode")
        return ModeText(e.ContinuousMode, e.ExposureCount);
    if (name == "autoguider-status") {
        // No detected guider takes precedence over the guiding flag.
        if (s.run.GuiderDetected == 0)
            return "Guider Camera not detected";
        return s.run.GuidingWithGuider != 0 ? "Already Autoguiding" : "Guider Camera available";
    }
    return {};
}

void CameraPanel::Refresh() {
    ExposureSettings& e = state_.exposure;
    // With typed "120" and no arrow pending, ExposureValue becomes 120. Typed "0", "40000" or
    // "abc" leaves ExposureValue alone, and the field then falls back to the old value.
    if (e.KeepTypedValue == 0) {
        const auto typed = ParseWholeNumber(typed_);
        if (typed && *typed >= 1 && *typed <= INT16_MAX)
            e.ExposureValue = static_cast<int16_t>(*typed);
    }
    // Cleared every time, so an arrow or range choice protects its value from the typed text for
    // one refresh only.
    e.KeepTypedValue = 0;
    typed_ = std::to_string(e.ExposureValue);
}

// Steps from the number shown in the field, but checks room against ExposureValue and its limits.
// With "7" typed, ExposureValue 5 and a maximum of 100, the up arrow sets 8. KeepTypedValue then
// stops the following Refresh from reading the older typed text back over the step.
void CameraPanel::StepExposure(int direction) {
    ExposureSettings& e = state_.exposure;
    const long shown = ParseWholeNumber(typed_).value_or(0);
    const long next = shown + direction;
    const bool room =
        direction < 0 ? e.ExposureValue > e.ExposureMin : e.ExposureValue < e.ExposureMax;
    // A field holding no number would step to a value no exposure can have.
    if (room && next >= 1 && next <= INT16_MAX)
        e.ExposureValue = static_cast<int16_t>(next);
    e.KeepTypedValue = 1;
}

void CameraPanel::SendFilter() {
    // The session lasts only for this call, and each filter button sends the new position to the
    // wheel at once.
    TelescopeSession session(state_);
    FilterWheelPosition(session.context(), state_.exposure.FilterPosition);
}

bool CameraPanel::FocusFrameWritten() const {
    return state_.run.FocusBitmapWritten != 0;
}

std::string CameraPanel::FocusBitmapPath() const {
    return state_.root.Map(kSmallBitmapPath);
}

void CameraPanel::StartFocus(int32_t maxFrames) {
    // After each frame the panel's values are refreshed first, then the window's callback, if one
    // is set, shows the new bitmap.
    const bool ok = FocusLoop(
        state_,
        [this] {
            Refresh();
            if (focusShown_)
                focusShown_();
        },
        maxFrames);
    // The loop does nothing for an exposure it cannot time; then no focusing has run.
    if (state_.frames.FocusDisplay != 0)
        focusRan_ = true;
    if (!ok)
        focusFailed_ = true;
}

// Returns true for every button; false comes only from "Take Photo" or "Autoguide Photo" with an
// exposure text that is not a whole number from 1 to 32767.
bool CameraPanel::Press(std::string_view button, std::string_view value, std::string& error) {
    AppState& s = state_;
    ExposureSettings& e = s.exposure;
    // Without a window nobody can click to stop focusing: start=N takes N frames.
    const long frames = button == "start" ? ParseWholeNumber(value).value_or(1) : 0;
    // The guider camera cannot serve a guided exposure or its own panel while it guides.
    if ((button == "autoguide-photo" || button == "go-to-autoguider") &&
        s.run.GuidingWithGuider != 0) {
        ShowMessage(s.host, kMsgAlreadyGuidingExternally);
        return true;
    }
    // Closes without a run (result 2) and leaves the request for the guider panel in
    // GoToAutoguider.
    if (button == "go-to-autoguider") {
        s.run.GoToAutoguider = 1;
        result_ = 2;
        return true;
    }
    if (button == "take-photo" || button == "autoguide-photo") {
        // The typed text is checked only against 1..32767, not against the range's ExposureMax.
        const auto typed = ParseWholeNumber(typed_);
        if (!typed || *typed < 1 || *typed > INT16_MAX) {
            error = "Exposure Value: give a whole number from 1 to 32767";
            return false;
        }
        e.ExposureValue = static_cast<int16_t>(*typed);
        // Armed only once the panel closes for a run, so that a refused value followed by
        // "Cancel" leaves the next "Take Photo" unguided.
        if (button == "autoguide-photo" && s.run.GuiderStarPicked != 0)
            s.run.GuideDuringExposure = 1;
        // Closing with 1 is what Accept reports as started.
        result_ = 1;
        return true;
    }
    if (button == "cancel") {
        result_ = 2;
        return true;
    }
    if (button == "help") {
        s.host.ShowMessageBox(kCameraHelpCaption, kCameraHelpText);
        return true;
    }
    if (button == "exposure-value-down" || button == "exposure-value-up") {
        StepExposure(button == "exposure-value-down" ? -1 : 1);
    } else if (button == "start") {
        // Runs the focus loop here and returns only when it stops.
        StartFocus(static_cast<int32_t>(std::clamp<long>(frames, 0, INT32_MAX)));
    } else if (button == "stop") {
        // Only sets the flag the focus loop checks between frames.
        s.run.StopFocus = 1;
    } else if (button == "first" || button == "next" || button == "prev") {
        // Positions wrap around: with 4 filters, "Next" from 4 gives 1 and "Prev" from 1 or 0
        // gives 4.
        const int16_t count = FilterCount(s.settings);
        int16_t& p = e.FilterPosition;
        if (button == "first")
            p = 1;
        else if (button == "next")
            p = p >= count ? int16_t{1} : static_cast<int16_t>(p + 1);
        else
            p = p < 2 ? count : static_cast<int16_t>(p - 1);
        SendFilter();
    }
    // Buttons that did not close the panel or show help end with a refresh, which after an arrow
    // keeps the stepped value because StepExposure set KeepTypedValue.
    Refresh();
    return true;
}

bool CameraPanel::Set(std::string_view name, std::string_view value, std::string& error) {
    // The field list is rebuilt on each call to find the named field and its kind; a name it does
    // not know, or one CheckSettable refuses, returns false.
    const std::vector<DialogField> fields = Fields();
    const DialogField* f = FindField(fields, name, error);
    if (f == nullptr || !CheckSettable(*f, error))
        return false;
    AppState& s = state_;
    ExposureSettings& e = s.exposure;
    switch (f->kind) {
        case K::Button:
            return Press(name, value, error);
        case K::Check: {
            const auto on = ParseCheckField(*f, value, error);
            if (!on)
                return false;
            *CheckFlag(s, name) = *on ? 1 : 0;
            break;
        }
        case K::Choice: {
            const auto index = ChoiceIndex(*f, value, error);
            if (!index)
                return false;
            if (name == "exposure-range") {
                // Choosing a range replaces the value with the row's starting value and sets
                // KeepTypedValue so that the refresh shows it rather than the old typed text;
                // "Minutes" gives 'm', a maximum of 90 and a value of 1.
                const ExposureRangeRow& row = kExposureRanges[*index];
                e.ExposureRange = row.range;
                e.ExposureMax = row.max;
                e.ExposureValue = row.valueOnSelection;
                e.KeepTypedValue = 1;
            } else if (name == "exposure-mode") {
                s.frames.ReadoutMode = static_cast<int16_t>(*index + 1);
                // Only "High Resolution" counts as unbinned.
                s.frames.BinnedMode = *index == 0 ? 0 : 1;
            } else {
                // "delay-in" is the only remaining choice field.
                e.DelayInMinutes = *index == 1 ? 1 : 0;
            }
            break;
        }
        case K::Number: {
            if (name == "exposure-value") {
                // Typing is taken over at the next refresh or by "Take Photo".
                if (value.size() > kExposureDigits) {
                    error = "Exposure Value: at most 6 characters";
                    return false;
                }
                // Stored without parsing, and without the Refresh below, so the text stays as
                // typed until the next action.
                typed_ = value;
                return true;
            }
            const auto n = ParseNumberField(*f, value, error);
            if (!n)
                return false;
            // The casts narrow values that ParseNumberField returned for the field's min and max,
            // such as 1..99 for the exposure count.
            if (name == "no-of-exposures")
                e.ExposureCount = static_cast<int16_t>(*n);
            else if (name == "delay-between-exposures")
                e.DelayBetweenExposures = static_cast<int32_t>(*n);
            else
                s.display.FocusStretch = static_cast<int32_t>(*n);
            break;
        }
        default:
            return false;
    }
    Refresh();
    return true;
}

}  // namespace qdm
