#pragma once
// The "Set Program Defaults" dialog: most of the program settings in one place. Radio buttons and
// check boxes change their setting at once; the edit boxes are taken by their "Set ..." buttons,
// and "Save Changes" takes the slew values, the filter details and the autosave directory.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/settings.h"

namespace qdm {

class DataRoot;
class Host;

class ProgramDefaultsDialog final : public DialogModel {
  public:
    // `backgroundChanged` is called whenever the window background is set, so that the window can
    // make its brush again.
    ProgramDefaultsDialog(ProgramSettings& settings, std::function<void()> backgroundChanged,
                          const DataRoot& root, Host& host);
    ProgramDefaultsDialog(const ProgramDefaultsDialog&) = delete;
    ProgramDefaultsDialog& operator=(const ProgramDefaultsDialog&) = delete;

    std::string_view Caption() const override { return "Set Program Defaults"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // "Save Changes": closes only when the autosave directory was accepted.
    bool Accept() override;
    // "Cancel": every setting goes back to what it was when the dialog opened.
    void Reject() override;

    // "Set slew values": the rate, backlash and hysteresis edits of both columns.
    void SetSlewValues();
    // "Set Filter Details": the number of filters and their names.
    void SetFilterDetails();
    // "Set AutoSave Dir": false (after message 52) when the directory can be neither entered nor
    // made.
    bool SetAutoSaveDir();

    // The label beside "Filter Wheel": the camera port the wheel is on, empty when unchecked.
    std::string FilterWheelPort() const;

  private:
    struct Control {
        DialogField field;
        std::function<std::string()> get;
        std::function<bool(const DialogField&, std::string_view, std::string&)> set;
    };

    void AddRadioGroups();
    void AddCheckBoxes();
    void AddEdits();
    void AddButtons();
    const Control* Find(std::string_view name) const;

    void ApplySlewValues();
    void ApplyFilterDetails();
    // Every edit box shows its stored value again.
    void Refresh();

    ProgramSettings& settings_;
    // The settings as the dialog found them, for Cancel.
    const ProgramSettings opened_;
    std::function<void()> backgroundChanged_;
    const DataRoot& root_;
    Host& host_;
    std::vector<Control> controls_;

    static constexpr std::size_t kSlewEditCount = 12;
    std::array<std::string, kSlewEditCount> slewEdits_;
    std::string filterCountEdit_;
    std::array<std::string, kFilterSlots> filterNameEdits_;
    std::string autoSaveDirEdit_;
};

}  // namespace qdm
