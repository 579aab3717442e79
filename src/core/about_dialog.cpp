/*
 * Shows the program's name, version and purpose as a dialog model drawn from one table of name and
 * text pairs. Fields lists each pair as a ReadOnly field, Get returns a pair's text by its name,
 * and Set only checks a name against those same fields.
 */
#include "core/about_dialog.h"

#include "core/field_parse.h"
#include "core/program_name.h"

namespace qdm {
namespace {

struct Line {
    const char* name;
    std::string_view text;
};
constexpr Line kLines[] = {
    {"program", kApplicationTitle},
    {"version", kProgramVersion},
    {"about", "Camera control and image processing for the QDM R4C one-shot-colour CCD camera"},
};

}  // namespace

std::vector<DialogField> AboutDialog::Fields() const {
    std::vector<DialogField> fields;
    for (const auto& line : kLines)
        fields.push_back({line.name, "", DialogField::Kind::ReadOnly, {}});
    return fields;
}

std::string AboutDialog::Get(std::string_view name) const {
    for (const auto& line : kLines) {
        if (name == line.name)
            return std::string(line.text);
    }
    // A name missing from the table reads as an empty string.
    return {};
}

// The value is ignored. A known name is passed on to CheckSettable with its ReadOnly field, and an
// unknown name fails with the reason filled in.
bool AboutDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    (void)value;
    for (const auto& field : Fields()) {
        if (field.name == name)
            return CheckSettable(field, error);
    }
    error = "no field \"" + std::string(name) + "\"";
    return false;
}

}  // namespace qdm
