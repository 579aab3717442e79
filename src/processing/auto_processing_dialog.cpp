#include "processing/auto_processing_dialog.h"

#include "core/field_parse.h"
#include "core/host.h"
#include "core/settings.h"

namespace qdm {
namespace {

constexpr const char* kStretchField = "stretch";
constexpr const char* kUserPowerField = "user-stretch";
constexpr const char* kRemoveField = "remove-background";
constexpr const char* kHighPassField = "high-pass-low-power";
constexpr const char* kUnsharpField = "unsharp-mask";
constexpr const char* kDiameterField = "dia";
constexpr const char* kPowerField = "power";
constexpr const char* kNoteStretch = "note-stretch";
constexpr const char* kNoteBackground = "note-background";
constexpr const char* kNoteFilter = "note-filter";
constexpr const char* kHelpField = "help";

constexpr const char* kNoStretch = "No Auto Stretch";
constexpr const char* kWeak = "Apply Weak Stretch";
constexpr const char* kStrong = "Apply Strong Stretch";
constexpr const char* kUser = "Auto Stretch - User";

DialogField NumberBox(const char* name, const char* caption) {
    // Free text up to two digits: the ranges are checked by "Save", which beeps.
    DialogField f{name, caption, DialogField::Kind::Number, {}};
    f.maxLength = 2;
    return f;
}

bool Within(const std::string& text, long min, long max, long& value) {
    const auto parsed = ParseWholeNumber(text);
    if (!parsed || *parsed < min || *parsed > max)
        return false;
    value = *parsed;
    return true;
}

}  // namespace

AutoProcessingDialog::AutoProcessingDialog(ProgramSettings& settings, Host& host)
    : settings_(settings), host_(host) {
    ShowStoredNumbers();
}

void AutoProcessingDialog::ShowStoredNumbers() {
    userPower_ = std::to_string(settings_.UserStretchPower);
    diameter_ = std::to_string(settings_.UnsharpAfterDiameter);
    power_ = std::to_string(settings_.UnsharpAfterPower);
}

std::vector<DialogField> AutoProcessingDialog::Fields() const {
    return {
        {kStretchField, "", DialogField::Kind::Choice, {kNoStretch, kWeak, kStrong, kUser}},
        NumberBox(kUserPowerField, "Auto Stretch - User"),
        {kRemoveField, "Remove Background", DialogField::Kind::Check, {}},
        {kHighPassField, "High Pass Low Power", DialogField::Kind::Check, {}},
        {kUnsharpField, "Unsharp Mask", DialogField::Kind::Check, {}},
        NumberBox(kDiameterField, "dia."),
        NumberBox(kPowerField, "power"),
        {kNoteStretch, "", DialogField::Kind::Label, {}},
        {kNoteBackground, "", DialogField::Kind::Label, {}},
        {kNoteFilter, "", DialogField::Kind::Label, {}},
        {kHelpField, "Help", DialogField::Kind::Button, {}},
    };
}

std::string AutoProcessingDialog::Get(std::string_view name) const {
    const ProgramSettings& s = settings_;
    if (name == kStretchField) {
        return s.AutoWeakStretch     ? kWeak
               : s.AutoStrongStretch ? kStrong
               : s.AutoUserStretch   ? kUser
                                     : kNoStretch;
    }
    if (name == kUserPowerField)
        return userPower_;
    if (name == kDiameterField)
        return diameter_;
    if (name == kPowerField)
        return power_;
    if (name == kRemoveField)
        return s.RemoveBackground ? "1" : "0";
    if (name == kHighPassField)
        return s.HighPassAfter ? "1" : "0";
    if (name == kUnsharpField)
        return s.UnsharpAfter ? "1" : "0";
    if (name == kNoteStretch)
        return "For Planetary images try weak stretch, for nebulae try strong.";
    if (name == kNoteBackground)
        return "For Astro images remove the background";
    if (name == kNoteFilter)
        return "To crispen images use high pass filter, or an unsharp mask filter.";
    return {};
}

bool AutoProcessingDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const auto fields = Fields();
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr)
        return false;
    ProgramSettings& s = settings_;
    switch (field->kind) {
        case DialogField::Kind::Choice: {
            const auto index = ParseChoiceField(*field, value, error);
            if (!index)
                return false;
            s.AutoWeakStretch = *index == 1 ? 1 : 0;
            s.AutoStrongStretch = *index == 2 ? 1 : 0;
            s.AutoUserStretch = *index == 3 ? 1 : 0;
            return true;
        }
        case DialogField::Kind::Check: {
            const auto on = ParseCheckField(*field, value, error);
            if (!on)
                return false;
            int32_t& flag = name == kRemoveField     ? s.RemoveBackground
                            : name == kHighPassField ? s.HighPassAfter
                                                     : s.UnsharpAfter;
            flag = *on ? 1 : 0;
            return true;
        }
        case DialogField::Kind::Number: {
            if (value.size() > field->maxLength) {
                error = std::string(field->caption) + ": at most 2 characters";
                return false;
            }
            std::string& box = name == kUserPowerField  ? userPower_
                               : name == kDiameterField ? diameter_
                                                        : power_;
            box = std::string(value);
            return true;
        }
        case DialogField::Kind::Button:
            ShowHelp();
            return true;
        default:
            return CheckSettable(*field, error);
    }
}

bool AutoProcessingDialog::Accept() {
    long user = 0;
    long diameter = 0;
    long power = 0;
    const bool good = Within(userPower_, kMinUserPower, kMaxUserPower, user) &&
                      Within(diameter_, kMinDiameter, kMaxDiameter, diameter) &&
                      Within(power_, kMinPower, kMaxPower, power);
    if (good) {
        settings_.UserStretchPower = static_cast<int16_t>(user);
        settings_.UnsharpAfterDiameter = static_cast<int16_t>(diameter);
        settings_.UnsharpAfterPower = static_cast<int16_t>(power);
    } else {
        host_.Beep();
    }
    ShowStoredNumbers();
    return good;
}

void AutoProcessingDialog::ShowHelp() {
    host_.ShowMessageBox(
        "ZEZO4 - Auto Processing",
        "To process images as they are taken choose from these options. You can select various "
        "non-linear stretches, a high pass or Unsharp mask filter.\n\nFor more control save raw "
        "images and apply all image processing later.");
}

}  // namespace qdm
