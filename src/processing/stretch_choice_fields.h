#pragma once
// The stretch radio group and the three number boxes ("Auto Stretch - User", "dia.", "power")
// shown by both the auto-processing choices and the colour synthesis dialog. A click on a radio
// button changes the settings at once; the numbers stay typed text until the dialog's confirming
// button takes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class Host;
struct ProgramSettings;

class StretchChoiceFields {
  public:
    static constexpr long kMinUserPower = 2;
    static constexpr long kMaxUserPower = 29;
    static constexpr long kMinDiameter = 2;
    static constexpr long kMaxDiameter = 6;
    static constexpr long kMinPower = 1;
    static constexpr long kMaxPower = 6;

    StretchChoiceFields(ProgramSettings& settings, Host& host);

    static DialogField StretchRadios();
    static DialogField UserPowerBox();
    static DialogField DiameterBox();
    static DialogField PowerBox();

    // The value of one of these fields; nothing for any other name.
    std::optional<std::string> Get(std::string_view name) const;
    // Sets one of these fields; nothing when `field` is not one of them.
    std::optional<bool> Set(const DialogField& field, std::string_view value, std::string& error);
    // Stores the three numbers when all are within their ranges, and beeps otherwise. The boxes
    // show the stored values again either way, as the dialogs do after their confirming button.
    bool Take();

  private:
    void ShowStoredNumbers();

    ProgramSettings& settings_;
    Host& host_;
    std::string userPower_;
    std::string diameter_;
    std::string power_;
};

}  // namespace qdm
