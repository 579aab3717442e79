#pragma once
// "Auto-Processing Choices": the recipe applied to every new frame of an exposure run. The radio
// buttons and check boxes change the settings as they are clicked, and those changes stay even
// when the dialog is cancelled; the three numbers are taken only by "Save".

#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "processing/stretch_choice_fields.h"

namespace qdm {

class Host;
struct ProgramSettings;

class AutoProcessingDialog final : public DialogModel {
  public:
    AutoProcessingDialog(ProgramSettings& settings, Host& host);

    std::string_view Caption() const override { return "Auto-Processing Choices"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // "Save": the three numbers are stored when all are within their ranges; otherwise a beep and
    // the dialog stays open. The boxes show the stored values again either way.
    bool Accept() override;
    std::string_view AcceptCaption() const override { return "Save"; }
    // Nothing to put back: what was clicked was meant to take effect at once.
    void Reject() override {}

    void ShowHelp();

  private:
    ProgramSettings& settings_;
    Host& host_;
    StretchChoiceFields stretch_;
};

}  // namespace qdm
