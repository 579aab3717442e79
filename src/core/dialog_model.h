#pragma once
// The values and rules of a dialog, without any widget. The desktop dialog binds its controls to
// the fields; the batch tool sets them from name=value arguments.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/report.h"

namespace qdm {

struct DialogField {
    enum class Kind {
        Label,     // static text the program sets, such as the filter wheel's port
        Text,      // an edit box
        Number,    // an edit box for a whole number, or a spin edit or scroll bar
        Check,     // a check box
        Choice,    // a group of radio buttons
        Button,    // a push button: setting it presses it
        ReadOnly,  // text shown for reading only
        Hold,      // a button acting while held: "1" presses it, "0" releases it
    };

    std::string name;     // control caption turned into a batch-tool name, e.g. "no-of-exposures"
    std::string caption;  // the control's caption as shown
    Kind kind = Kind::Text;
    std::vector<std::string> choices;  // for Choice: the captions of the radio buttons
    // Choice: the buttons are laid out row by row in this many columns.
    int columns = 1;
    // Choice: the buttons' captions repeat, so the model sets and reports a button by its place,
    // "1" for the first.
    bool byPlace = false;
    bool enabled = true;
    // Number: the values accepted, when min < max, and the steps of the arrows and of a page.
    long min = 0;
    long max = 0;
    long lineStep = 1;
    long pageStep = 10;
    // Text and Number: the most characters the edit takes; 0 for no limit.
    std::size_t maxLength = 0;
    // Edits of the same group are shown together under this heading (fields whose captions
    // repeat for two devices); empty for none.
    std::string group = {};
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
    // The confirming button's caption when it is not "OK".
    virtual std::string_view AcceptCaption() const { return {}; }
    // The dialog closes unconfirmed (Cancel): the host calls this so that a model whose controls
    // change values as they are clicked can put them back.
    virtual void Reject() {}

    // A dialog that draws (a histogram above its bars) hands its drawing, in its own pixels, to
    // the face, which paints it above the controls and again after every change.
    virtual bool HasPicture() const { return false; }
    virtual ToolReport Picture() const { return {}; }
};

}  // namespace qdm
