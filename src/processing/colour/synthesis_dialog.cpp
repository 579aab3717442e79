#include "processing/colour/synthesis_dialog.h"

#include "core/field_parse.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr const char* kStretchField = "stretch";
constexpr const char* kUserPowerField = "user-stretch";
constexpr const char* kDiameterField = "dia";
constexpr const char* kPowerField = "power";
constexpr const char* kHelpField = "help";

constexpr const char* kNoStretch = "No Auto Stretch";
constexpr const char* kWeak = "Apply Weak Stretch";
constexpr const char* kStrong = "Apply Strong Stretch";
constexpr const char* kUser = "Auto Stretch - User";

struct CheckBox {
    const char* name;
    const char* caption;
    int32_t ProgramSettings::*flag;
};

constexpr CheckBox kChecks[] = {
    {"daylight-image", "Daylight Image?", &ProgramSettings::DaylightImage},
    {"light-pollution-correction", "Light Pollution Correction", &ProgramSettings::LightPollution},
    {"colour-smoothing-filter", "Colour Smoothing Filter", &ProgramSettings::ColourSmoothing},
    {"apply-anti-alias", "Apply Anti-Alias", &ProgramSettings::AntiAliasAfter},
    {"ir-filter-used", "IR Filter Used?", &ProgramSettings::IrFilterUsed},
    {"remove-background", "Remove Background", &ProgramSettings::RemoveBackground},
    {"high-pass-low-power", "High Pass Low Power", &ProgramSettings::HighPassAfter},
    {"unsharp-mask", "Unsharp Mask", &ProgramSettings::UnsharpAfter},
};

DialogField NumberBox(const char* name, const char* caption) {
    // Free text up to two digits: the ranges are checked by "Create Image", which beeps.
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

SynthesisDialog::SynthesisDialog(ProgramSettings& settings, Host& host)
    : settings_(settings), before_(settings), host_(host) {
    ShowStoredNumbers();
}

void SynthesisDialog::ShowStoredNumbers() {
    userPower_ = std::to_string(settings_.UserStretchPower);
    diameter_ = std::to_string(settings_.UnsharpAfterDiameter);
    power_ = std::to_string(settings_.UnsharpAfterPower);
}

int32_t* SynthesisDialog::Flag(std::string_view name) {
    for (const CheckBox& box : kChecks)
        if (name == box.name)
            return &(settings_.*box.flag);
    return nullptr;
}

std::vector<DialogField> SynthesisDialog::Fields() const {
    std::vector<DialogField> fields;
    for (const CheckBox& box : kChecks)
        fields.push_back({box.name, box.caption, DialogField::Kind::Check, {}});
    fields.push_back(
        {kStretchField, "", DialogField::Kind::Choice, {kNoStretch, kWeak, kStrong, kUser}});
    fields.push_back(NumberBox(kUserPowerField, "Auto Stretch - User"));
    fields.push_back(NumberBox(kDiameterField, "dia."));
    fields.push_back(NumberBox(kPowerField, "power"));
    fields.push_back({kHelpField, "Help", DialogField::Kind::Button, {}});
    return fields;
}

std::string SynthesisDialog::Get(std::string_view name) const {
    const ProgramSettings& s = settings_;
    for (const CheckBox& box : kChecks)
        if (name == box.name)
            return s.*box.flag ? "1" : "0";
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
    return {};
}

bool SynthesisDialog::Set(std::string_view name, std::string_view value, std::string& error) {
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
            *Flag(name) = *on ? 1 : 0;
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

bool SynthesisDialog::Accept() {
    long user = 0;
    long diameter = 0;
    long power = 0;
    const bool good = Within(userPower_, 2, 29, user) && Within(diameter_, 2, 6, diameter) &&
                      Within(power_, 1, 6, power);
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

void SynthesisDialog::Reject() {
    for (const CheckBox& box : kChecks)
        settings_.*box.flag = before_.*box.flag;
    settings_.AutoWeakStretch = before_.AutoWeakStretch;
    settings_.AutoStrongStretch = before_.AutoStrongStretch;
    settings_.AutoUserStretch = before_.AutoUserStretch;
}

void SynthesisDialog::ShowHelp() {
    host_.ShowMessageBox(
        "Orvekta - Synthesize Colour",
        "Select Light Pollution correction for most astro shots\n\nIf you want instantaneous "
        "colour images select the anti-alias and one of the stretch values. You can also select a "
        "high pass or Unsharp mask filter.\n\nFor more control apply all image processing later.");
}

}  // namespace qdm
