#pragma once
// The values a dialog control takes, checked the same way for every dialog: a check box, a number
// edit, a text edit and a group of radio buttons. Each refuses a disabled control or one that
// cannot be set, and gives a reason naming the field.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

// A check box: 1/0, on/off or yes/no, in any case; nothing else.
std::optional<bool> ParseCheckWord(std::string_view value);
// A whole number, blanks around it and a leading '+' allowed.
std::optional<long> ParseWholeNumber(std::string_view value);

std::optional<bool> ParseCheckField(const DialogField& field, std::string_view value,
                                    std::string& error);
// Within field.min..field.max when min < max, and at most maxLength characters.
std::optional<long> ParseNumberField(const DialogField& field, std::string_view value,
                                     std::string& error);
// At most field.maxLength characters.
bool CheckTextField(const DialogField& field, std::string_view value, std::string& error);

// How a header text is written into its card.
enum class HeaderQuotes {
    Doubled,  // a quoted string value: the card doubles every quote in it
    AsTyped,  // commentary text (HISTORY, COMMENT): quotes go in as they are
};
// A text that goes into a FITS header card: printable ASCII only (no line breaks, tabs, NULs or
// bytes of 0x80 and up, which a FITS card cannot hold), and at most field.maxLength characters
// as the card holds them, so a doubled quote counts as two.
bool CheckHeaderTextField(const DialogField& field, std::string_view value, HeaderQuotes quotes,
                          std::string& error);
// A decimal number, blanks around it and a leading '+' allowed, finite, and at most
// field.maxLength characters. "nan", "inf" and numbers beyond a double's range are refused:
// a FITS header cannot hold them.
std::optional<double> ParseRealField(const DialogField& field, std::string_view value,
                                     std::string& error);
// A radio button by its caption in batch-name form ("0.5 pixel" is "0-5-pixel"), or by the
// leading words of that name when they name one button only ("0-5", "9", "meade"). Returns the
// index into field.choices.
std::optional<std::size_t> ParseChoiceField(const DialogField& field, std::string_view value,
                                            std::string& error);
// For a control that takes no value (a label, read-only text, a disabled control): false with the
// reason; true when the control can be set.
bool CheckSettable(const DialogField& field, std::string& error);

// The field of that batch name among `fields`; nothing (with the reason) for an unknown name.
const DialogField* FindField(const std::vector<DialogField>& fields, std::string_view name,
                             std::string& error);

// The batch name of every dialog's Help button.
constexpr const char* kHelpField = "help";

// How a Set on a dialog of number boxes and a Help button starts. Refused: unknown field or a
// bad number, with the reason in `error`. Done: Help was answered, or (with `numberField` given)
// another settable field was named, which takes no value. Number: `number` holds the value in the
// field's range, for the caller to take.
enum class NumberSetStep { Refused, Done, Number };
NumberSetStep StartNumberSet(const std::vector<DialogField>& fields, std::string_view name,
                             std::string_view value, const std::function<void()>& help,
                             long& number, std::string& error, std::string_view numberField = {});

}  // namespace qdm
