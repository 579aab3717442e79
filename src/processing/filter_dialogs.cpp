/*
 * Builds the two-bar field lists of the filter dialogs, reads each value back as text and writes
 * values typed into a field or stepped by an arrow. Set passes the field list to StartNumberSet,
 * which reports an error, a finished press or a parsed number. Only in the last case is the radius
 * or the power written. The subclasses supply the help text, and the median dialog also supplies
 * its power text.
 */
#include "processing/filter_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "core/field_parse.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr const char* kRadiusField = "radius";
constexpr const char* kPowerField = "power";

// Each bar runs from 1 to max, and both its line step and page step move it by one.
DialogField BarField(const char* name, const char* caption, long max) {
    DialogField f{name, caption, DialogField::Kind::Number, {}};
    f.min = 1;
    f.max = max;
    f.lineStep = 1;
    f.pageStep = 1;
    return f;
}

}  // namespace

std::vector<DialogField> RadiusPowerDialog::Fields() const {
    return {BarField(kRadiusField, "Radius", maxRadius_),
            BarField(kPowerField, "Power", maxPower_),
            {kHelpField, "Help", DialogField::Kind::Button, {}}};
}

std::string RadiusPowerDialog::Get(std::string_view name) const {
    if (name == kRadiusField)
        return std::to_string(radius_);
    if (name == kPowerField)
        return PowerText();
    return {};
}

bool RadiusPowerDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long position = 0;
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, position, error);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    (name == kRadiusField ? radius_ : power_) = static_cast<int32_t>(position);
    return true;
}

void RadiusPowerDialog::Arrow(Bar bar, int32_t step) {
    if (bar == Bar::Radius)
        radius_ = std::clamp(radius_ + step, 1, maxRadius_);
    else
        power_ = std::clamp(power_ + step, 1, maxPower_);
}

void UnsharpMaskDialog::ShowHelp() {
    host_.ShowMessageBox("QDM_R4_USB - Unsharp Mask Filter",
                         "Use controls to vary the radius from 1 to 7, and the power from 1 to 7.");
}

void MedianFilterDialog::ShowHelp() {
    host_.ShowMessageBox(
        "QDM_R4_USB - Median Filter",
        "Use controls to vary the radius from 1 to 3, and the power from 0.1 to 1.");
}

std::string MedianFilterDialog::PowerText() const {
    char text[16];
    // Bar position 6 shows as "0.6", and 10 shows as "1.0".
    std::snprintf(text, sizeof text, "%1.1f", power() * 0.1);
    return text;
}

}  // namespace qdm
