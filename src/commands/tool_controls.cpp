/*
 * Implements ToolControls, a dialog model whose behaviour comes from callbacks given at
 * construction, and helpers that build button, read-only and choice fields. Get asks the values
 * callback afresh on every call, Set hands everything to the set callback, and both Accept and
 * Reject run the close callback.
 */
#include "commands/tool_controls.h"

namespace qdm {

ToolControls::ToolControls(
    std::string caption, std::vector<DialogField> fields, std::function<Values()> values,
    std::function<bool(std::string_view, std::string_view, std::string&)> set,
    std::function<void()> close)
    : caption_(std::move(caption)),
      fields_(std::move(fields)),
      values_(std::move(values)),
      set_(std::move(set)),
      close_(std::move(close)) {}

std::string ToolControls::Get(std::string_view name) const {
    // The whole list is built for each lookup and the first pair with a matching name wins; an
    // unknown name gives an empty string.
    for (const auto& [field, value] : values_()) {
        if (field == name)
            return value;
    }
    return {};
}

bool ToolControls::Set(std::string_view name, std::string_view value, std::string& error) {
    return set_(name, value, error);
}

bool ToolControls::Accept() {
    close_();
    // Accept always reports success, so closing cannot be refused from here.
    return true;
}

void ToolControls::Reject() {
    close_();
}

DialogField ControlButton(std::string name, std::string caption) {
    DialogField f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.kind = DialogField::Kind::Button;
    return f;
}

DialogField ControlValue(std::string name, std::string caption) {
    DialogField f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.kind = DialogField::Kind::ReadOnly;
    return f;
}

DialogField ControlChoice(std::string name, std::string caption, std::vector<std::string> choices) {
    DialogField f;
    f.name = std::move(name);
    f.caption = std::move(caption);
    f.kind = DialogField::Kind::Choice;
    f.choices = std::move(choices);
    return f;
}

}  // namespace qdm
