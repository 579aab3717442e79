#pragma once
// The controls of a modeless tool window (its buttons, radio buttons and read-only fields) as a
// dialog model. The tool supplies the values and what a click does; the window and the batch
// tool drive it like any other dialog.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class ToolControls final : public DialogModel {
  public:
    using Values = std::vector<std::pair<std::string, std::string>>;
    // `values` gives every field's text by name; `set` handles a click or a value and returns
    // false with a reason for one it does not take; `close` is the window's own close ("Close",
    // "Finished", or its frame's close box).
    ToolControls(std::string caption, std::vector<DialogField> fields,
                 std::function<Values()> values,
                 std::function<bool(std::string_view, std::string_view, std::string&)> set,
                 std::function<void()> close);

    std::string_view Caption() const override { return caption_; }
    std::vector<DialogField> Fields() const override { return fields_; }
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override;
    void Reject() override;

    Values CurrentValues() const { return values_(); }

  private:
    std::string caption_;
    std::vector<DialogField> fields_;
    std::function<Values()> values_;
    std::function<bool(std::string_view, std::string_view, std::string&)> set_;
    std::function<void()> close_;
};

DialogField ControlButton(std::string name, std::string caption);
DialogField ControlValue(std::string name, std::string caption);
DialogField ControlChoice(std::string name, std::string caption, std::vector<std::string> choices);

}  // namespace qdm
