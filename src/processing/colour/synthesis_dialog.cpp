/*
 * Presents the colour synthesis choices as dialog fields: eight check boxes driven by a table of
 * settings members, then the stretch fields and a Help button. A check box writes straight into
 * the live settings as soon as it is set, while stretch fields are passed to the stretch helper
 * first. Accept hands over to that helper. Reject restores the flags and the three automatic
 * stretch choices from the copy made when the dialog was built.
 */
#include "processing/colour/synthesis_dialog.h"

#include "core/field_parse.h"
#include "core/host.h"

namespace qdm {
namespace {

// One check box: its field name, the caption shown, and the settings member it writes, reached
// through a pointer to member.
struct CheckBox {
    const char* name;
    const char* caption;
    int32_t ProgramSettings::*flag;
};

// Fields, Get, Flag and Reject all walk this table, so an entry added here is shown, read, written
// and restored without other changes.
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

}  // namespace

SynthesisDialog::SynthesisDialog(ProgramSettings& settings, Host& host)
    : settings_(settings), before_(settings), host_(host), stretch_(settings, host) {}

// Returns the settings member behind a check box name, or null when the name is not in the table.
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
    fields.push_back(StretchChoiceFields::StretchRadios());
    fields.push_back(StretchChoiceFields::UserPowerBox());
    fields.push_back(StretchChoiceFields::DiameterBox());
    fields.push_back(StretchChoiceFields::PowerBox());
    fields.push_back({kHelpField, "Help", DialogField::Kind::Button, {}});
    return fields;
}

std::string SynthesisDialog::Get(std::string_view name) const {
    const ProgramSettings& s = settings_;
    for (const CheckBox& box : kChecks)
        if (name == box.name)
            return s.*box.flag ? "1" : "0";
    // Any other name goes to the stretch helper, and an empty string stands for a name it does not
    // answer.
    return stretch_.Get(name).value_or(std::string());
}

bool SynthesisDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const auto fields = Fields();
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr)
        return false;
    // The stretch helper sees the field first; when it returns a value, it has taken the field and
    // that result stands.
    if (const auto done = stretch_.Set(*field, value, error))
        return *done;
    switch (field->kind) {
        case DialogField::Kind::Check: {
            const auto on = ParseCheckField(*field, value, error);
            if (!on)
                return false;
            *Flag(name) = *on ? 1 : 0;
            return true;
        }
        case DialogField::Kind::Button:
            ShowHelp();
            return true;
        default:
            // Any other kind is answered by CheckSettable.
            return CheckSettable(*field, error);
    }
}

bool SynthesisDialog::Accept() {
    return stretch_.Take();
}

// Restores the eight flags and the three automatic stretch choices from before_, the copy taken
// when the dialog was built.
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
