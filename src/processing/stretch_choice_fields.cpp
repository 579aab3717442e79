/*
 * Backs the stretch radios and three number boxes for any dialog that shows them. The radio choice
 * is written straight into ProgramSettings as three flags. The numbers live as typed text that Set
 * edits and only Take checks and stores. The constructor and Take both reload that text from the
 * settings. Get and Set answer nothing for names that are not theirs, so a dialog can try them
 * first and fall back to its own fields.
 */
#include "processing/stretch_choice_fields.h"

#include "core/field_parse.h"
#include "core/host.h"
#include "core/settings.h"

namespace qdm {
namespace {

constexpr const char* kStretchField = "stretch";
constexpr const char* kUserPowerField = "user-stretch";
constexpr const char* kDiameterField = "dia";
constexpr const char* kPowerField = "power";

constexpr const char* kNoStretch = "No Auto Stretch";
constexpr const char* kWeak = "Apply Weak Stretch";
constexpr const char* kStrong = "Apply Strong Stretch";
constexpr const char* kUser = "Auto Stretch - User";

DialogField NumberBox(const char* name, const char* caption) {
    // Free text up to two digits: the ranges are checked by the confirming button, which beeps.
    DialogField f{name, caption, DialogField::Kind::Number, {}};
    f.maxLength = 2;
    return f;
}

// Both bounds are inclusive, and `value` is left untouched when the text does not parse or is out
// of range.
bool Within(const std::string& text, long min, long max, long& value) {
    const auto parsed = ParseWholeNumber(text);
    if (!parsed || *parsed < min || *parsed > max)
        return false;
    value = *parsed;
    return true;
}

}  // namespace

StretchChoiceFields::StretchChoiceFields(ProgramSettings& settings, Host& host)
    : settings_(settings), host_(host) {
    ShowStoredNumbers();
}

DialogField StretchChoiceFields::StretchRadios() {
    return {kStretchField, "", DialogField::Kind::Choice, {kNoStretch, kWeak, kStrong, kUser}};
}
DialogField StretchChoiceFields::UserPowerBox() {
    return NumberBox(kUserPowerField, "Auto Stretch - User");
}
DialogField StretchChoiceFields::DiameterBox() {
    return NumberBox(kDiameterField, "dia.");
}
DialogField StretchChoiceFields::PowerBox() {
    return NumberBox(kPowerField, "power");
}

void StretchChoiceFields::ShowStoredNumbers() {
    userPower_ = std::to_string(settings_.UserStretchPower);
    diameter_ = std::to_string(settings_.UnsharpAfterDiameter);
    power_ = std::to_string(settings_.UnsharpAfterPower);
}

std::optional<std::string> StretchChoiceFields::Get(std::string_view name) const {
    const ProgramSettings& s = settings_;
    if (name == kStretchField) {
        // When more than one flag is set, Weak wins over Strong, and Strong over User.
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
    return std::nullopt;
}

std::optional<bool> StretchChoiceFields::Set(const DialogField& field, std::string_view value,
                                             std::string& error) {
    if (field.name == kStretchField) {
        const auto index = ParseChoiceField(field, value, error);
        if (!index)
            return false;
        // Index 0 clears all three flags, and every other index sets exactly one of them.
        settings_.AutoWeakStretch = *index == 1 ? 1 : 0;
        settings_.AutoStrongStretch = *index == 2 ? 1 : 0;
        settings_.AutoUserStretch = *index == 3 ? 1 : 0;
        return true;
    }
    std::string* box = field.name == kUserPowerField  ? &userPower_
                       : field.name == kDiameterField ? &diameter_
                       : field.name == kPowerField    ? &power_
                                                      : nullptr;
    if (box == nullptr)
        return std::nullopt;
    // Only the length is checked here; the text may hold anything until Take parses it.
    if (value.size() > field.maxLength) {
        error = std::string(field.caption) + ": at most 2 characters";
        return false;
    }
    *box = std::string(value);
    return true;
}

bool StretchChoiceFields::Take() {
    long user = 0;
    long diameter = 0;
    long power = 0;
    // The checks stop at the first bad box, and nothing is stored unless all three pass. Each
    // range lies well within int16_t.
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
    // Any text that was rejected is replaced with the stored value, so the boxes never keep a
    // number that was not taken.
    ShowStoredNumbers();
    return good;
}

}  // namespace qdm
