#pragma once
// The telescope panels of "Telescope Control": the LX200 panel (speeds, moves and focus while a
// button is held, catalogue objects, planets and typed co-ordinates) and, for a mount on the
// camera's guide port, the four arrows alone.

#include <memory>
#include <string>

#include "core/dialog_model.h"

namespace qdm {

struct AppState;

constexpr const char* kControlTelescopeCaption = "QDM_R4 - Control Telescope";
constexpr const char* kCoordinatesCaption = "Nim_T6 - Control Telescope";
constexpr const char* kObjectOutOfRange = "Object out of range - try again";
constexpr const char* kInvalidCoordinates =
    "Invalid Co-ordinates set.\n\nRange is R.A. 0hr 00min, to 23hr 59mins\n        Dec  -89deg "
    "00min, to +89deg 59mins";
constexpr const char* kTelescopeHelp =
    "Enter a Messier or CNGC number and press the GoTo Object button.\n\nIf you enter both "
    "numbers the Messier will be favoured. To use CGNC numbers ensure the Messier number is 0";

class Lx200PanelDialog final : public DialogModel {
  public:
    explicit Lx200PanelDialog(AppState& state) : state_(state) {}
    std::string_view Caption() const override { return "QDM_R4C_USB Move Telescope"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }
    std::string_view AcceptCaption() const override { return "Finished"; }

  private:
    void Move(char direction, bool press);
    void Focus(const char* command, bool press);
    void GoToObject();
    void GoToCoordinates();

    AppState& state_;
    std::string messier_ = "0";
    std::string cngc_ = "0";
    std::string hours_ = "0";
    std::string minutes_ = "0";
    std::string degrees_ = "0";
    std::string arcMinutes_ = "0";
};

class GuidePortPanelDialog final : public DialogModel {
  public:
    explicit GuidePortPanelDialog(AppState& state) : state_(state) {}
    std::string_view Caption() const override { return "Move Telescope"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }
    std::string_view AcceptCaption() const override { return "Finished"; }

  private:
    AppState& state_;
};

// The panel "Telescope Control" opens for the settings now in force.
std::unique_ptr<DialogModel> MakeTelescopePanel(AppState& state);

}  // namespace qdm
