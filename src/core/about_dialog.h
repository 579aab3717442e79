#pragma once
// "Help About QDM_R4C_USB": the program's name, its version and what it is for.

#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

constexpr std::string_view kProgramVersion = "0.1";

class AboutDialog final : public DialogModel {
  public:
    std::string_view Caption() const override { return "Help About QDM_R4C_USB"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    // Nothing in it can be set.
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }
};

}  // namespace qdm
