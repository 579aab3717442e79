#pragma once
// "SYNTHESIZE COLOUR IMAGE": the choices for turning the mosaic into a colour image and what
// follows it. The check boxes and radio buttons change the settings as they are clicked; Cancel
// puts them back. The three numbers are taken only by "Create Image".

#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/settings.h"
#include "processing/stretch_choice_fields.h"

namespace qdm {

class Host;

class SynthesisDialog final : public DialogModel {
  public:
    SynthesisDialog(ProgramSettings& settings, Host& host);

    std::string_view Caption() const override { return "SYNTHESIZE COLOUR IMAGE"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // Accepts when the user stretch is 2..29, "dia." 2..6 and "power" 1..6, and stores them;
    // otherwise beeps and stays open. The boxes show the stored values again either way.
    bool Accept() override;
    std::string_view AcceptCaption() const override { return "Create Image"; }
    void Reject() override;

    void ShowHelp();

  private:
    int32_t* Flag(std::string_view name);

    ProgramSettings& settings_;
    ProgramSettings before_;
    Host& host_;
    StretchChoiceFields stretch_;
};

}  // namespace qdm
