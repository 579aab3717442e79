#pragma once
// The values and rules of a dialog, without any widget. The desktop dialog binds its controls to
// the fields; the batch tool sets them from name=value arguments.

#include <string>
#include <string_view>
#include <vector>

namespace qdm {

struct DialogField {
    std::string name;     // control caption turned into a batch-tool name, e.g. "no-of-exposures"
    std::string caption;  // the control's caption as shown
    enum class Kind { Text, Number, Check, Choice, Button } kind = Kind::Text;
    std::vector<std::string> choices;  // for Choice: the captions of the radio buttons
};

class DialogModel {
  public:
    virtual ~DialogModel() = default;

    virtual std::string_view Caption() const = 0;
    virtual std::vector<DialogField> Fields() const = 0;

    // The current text of a field as its control shows it.
    virtual std::string Get(std::string_view name) const = 0;
    // Sets a field as if the user typed or clicked it. Returns false with a reason for an unknown
    // field or a value the control cannot take.
    virtual bool Set(std::string_view name, std::string_view value, std::string& error) = 0;

    // The confirming button. Returns true when the dialog may close.
    virtual bool Accept() = 0;
};

}  // namespace qdm
