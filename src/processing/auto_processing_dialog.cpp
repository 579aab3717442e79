/*
 * Backs the auto-processing dialog's fields, values and edits. Get and Set first offer every name
 * to stretch_. Whatever it does not claim falls to the check boxes, which are read from and
 * written straight into the settings, the note labels, which have fixed text, and the help button.
 * Accept leaves saving to stretch_.Take.
 */
#include "processing/auto_processing_dialog.h"

#include "core/field_parse.h"
#include "core/host.h"
#include "core/settings.h"
#include "processing/stretch_choice_fields.h"

namespace qdm {
namespace {

// These names are shared by Fields, Get and Set. Renaming one in only one place makes Get return
// empty for it, and Set's check branch would then write UnsharpAfter instead.
constexpr const char* kRemoveField = "remove-background";
constexpr const char* kHighPassField = "high-pass-low-power";
constexpr const char* kUnsharpField = "unsharp-mask";
constexpr const char* kNoteStretch = "note-stretch";
constexpr const char* kNoteBackground = "note-background";
constexpr const char* kNoteFilter = "note-filter";

}  // namespace

AutoProcessingDialog::AutoProcessingDialog(ProgramSettings& settings, Host& host)
    : settings_(settings), host_(host), stretch_(settings, host) {}

std::vector<DialogField> AutoProcessingDialog::Fields() const {
    return {
        StretchChoiceFields::StretchRadios(),
        StretchChoiceFields::UserPowerBox(),
        {kRemoveField, "Remove Background", DialogField::Kind::Check, {}},
        {kHighPassField, "High Pass Low Power", DialogField::Kind::Check, {}},
        {kUnsharpField, "Unsharp Mask", DialogField::Kind::Check, {}},
        StretchChoiceFields::DiameterBox(),
        StretchChoiceFields::PowerBox(),
        {kNoteStretch, "", DialogField::Kind::Label, {}},
        {kNoteBackground, "", DialogField::Kind::Label, {}},
        {kNoteFilter, "", DialogField::Kind::Label, {}},
        {kHelpField, "Help", DialogField::Kind::Button, {}},
    };
}

std::string AutoProcessingDialog::Get(std::string_view name) const {
    // stretch_.Get gives a value only for the fields it owns, so its names are matched before any
    // of the ones below.
    if (auto shown = stretch_.Get(name))
        return *shown;
    const ProgramSettings& s = settings_;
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
    // The help button and any unknown name read as empty.
    return {};
}

bool AutoProcessingDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    // Fields() is rebuilt here so that FindField can reject an unknown name, with error set,
    // before anything is changed.
    const auto fields = Fields();
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr)
        return false;
    // A value from stretch_.Set, whether true or false, ends the call. An empty result passes the
    // field on to the kinds below.
    if (const auto done = stretch_.Set(*field, value, error))
        return *done;
    ProgramSettings& s = settings_;
    switch (field->kind) {
        case DialogField::Kind::Check: {
            const auto on = ParseCheckField(*field, value, error);
            if (!on)
                return false;
            // Any check box other than the first two is taken to be the unsharp one. For example,
            // "1" on unsharp-mask sets UnsharpAfter to 1.
            int32_t& flag = name == kRemoveField     ? s.RemoveBackground
                            : name == kHighPassField ? s.HighPassAfter
                                                     : s.UnsharpAfter;
            flag = *on ? 1 : 0;
            return true;
        }
        // Pressing the help button changes no setting and is reported as success.
        case DialogField::Kind::Button:
            ShowHelp();
            return true;
        default:
            // Labels and any other kind are left to CheckSettable, whose answer, with error, is
            // returned.
            return CheckSettable(*field, error);
    }
}

bool AutoProcessingDialog::Accept() {
    // Whether the dialog closes depends only on stretch_.Take, because Set has already written the
    // check boxes.
    return stretch_.Take();
}

void AutoProcessingDialog::ShowHelp() {
    host_.ShowMessageBox(
        "ZEZO4 - Auto Processing",
        "To process images as they are taken choose from these options. You can select various "
        "non-linear stretches, a high pass or Unsharp mask filter.\n\nFor more control save raw "
        "images and apply all image processing later.");
}

}  // namespace qdm
