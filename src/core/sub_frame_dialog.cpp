/*
 * Backs the sub-frame dialog with a table of three buttons, each tying a caption to a stored
 * choice number and a full-frame size. Fields offers the captions as one choice field beside a
 * help button. Get reports the caption whose number matches the exposure's choice, and Set writes
 * the choice and the size together. Reject puts back both values captured when the dialog was
 * built.
 */
#include "core/sub_frame_dialog.h"

#include <array>

#include "core/field_parse.h"
#include "core/host.h"

namespace qdm {
namespace {

struct SubFrameSizeChoice {
    const char* caption;
    int16_t choice;
    IntPair size;  // full-frame pixels
};
// The quarter frame is 258 rows high although its button says 257.
constexpr std::array<SubFrameSizeChoice, 3> kSizes = {{
    {"1/2 Frame (650x515)", 2, {650, 515}},
    {"1/3 Frame (433x343)", 3, {433, 343}},
    {"1/4 Frame (325x257)", 4, {325, 258}},
}};

constexpr const char* kSizeField = "sub-frame-size";

}  // namespace

std::vector<DialogField> SubFrameDialog::Fields() const {
    DialogField size{kSizeField, "Sub-Frame Size", DialogField::Kind::Choice, {}};
    for (const auto& s : kSizes)
        size.choices.emplace_back(s.caption);
    DialogField help{kHelpField, "Help", DialogField::Kind::Button, {}};
    return {size, help};
}

std::string SubFrameDialog::Get(std::string_view name) const {
    if (name != kSizeField)
        return {};
    // The checked button follows the choice, whoever set it.
    for (const auto& s : kSizes) {
        // A choice that matches no entry leaves no button checked, and Get returns empty text.
        if (s.choice == exposure_.SubFrameChoice)
            return s.caption;
    }
    return {};
}

bool SubFrameDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    // Help is handled before the size field, so pressing it succeeds and leaves the choice and
    // size unchanged.
    if (name == kHelpField) {
        ShowHelp();
        return true;
    }
    if (name != kSizeField) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    // The value is checked against the same captions Fields lists, so the result indexes kSizes
    // directly: "1/3 Frame (433x343)" gives 1, which means choice 3 and size 433x343.
    const auto i = ParseChoiceField(Fields()[0], value, error);
    if (!i)
        return false;
    exposure_.SubFrameChoice = kSizes[*i].choice;
    frames_.SubFrameSize = kSizes[*i].size;
    return true;
}

// Restores the values read in the constructor, undoing any number of Set calls.
void SubFrameDialog::Reject() {
    exposure_.SubFrameChoice = openedChoice_;
    frames_.SubFrameSize = openedSize_;
}

void SubFrameDialog::ShowHelp() {
    host_.ShowMessageBox("QDM_R4_USB - Set Sub-Frame Size",
                         "Select the size of high resolution sub-frame you want");
}

}  // namespace qdm
