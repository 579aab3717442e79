#pragma once
// "Auto-Processing Choices": the recipe applied to every new frame of an exposure run. The radio
// buttons and check boxes change the settings as they are clicked, and those changes stay even
// when the dialog is cancelled; the three numbers are taken only by "Save".

#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class Host;
struct ProgramSettings;

class AutoProcessingDialog final : public DialogModel {
  public:
    static constexpr long kMinUserPower = 2;
    static constexpr long kMaxUserPower = 29;
    static constexpr long kMinDiameter = 2;
    static constexpr long kMaxDiameter = 6;
    static constexpr long kMinPower = 1;
    static constexpr long kMaxPower = 6;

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
    void ShowStoredNumbers();

    ProgramSettings& settings_;
    Host& host_;
    std::string userPower_;
    std::string diameter_;
    std::string power_;
};

}  // namespace qdm
