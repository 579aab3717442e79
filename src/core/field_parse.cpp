/*
 * Checks the text the batch tool gives a dialog field and converts it into the value the control
 * takes, or builds a one-line error that names the field. Each field parser calls CheckSettable
 * first and then applies its length, range or format rules. StartNumberSet sorts a name into help,
 * a number to parse, or a field that only needs the settable check.
 */
#include "core/field_parse.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/command_rows.h"

namespace qdm {
namespace {

std::string Quoted(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

bool CheckLength(const DialogField& field, std::string_view value, std::string& error) {
    // A maxLength of 0 means no limit; the length counted is that of the raw value, spaces
    // included.
    if (field.maxLength == 0 || value.size() <= field.maxLength)
        return true;
    error = field.name + ": at most " + std::to_string(field.maxLength) + " characters";
    return false;
}

}  // namespace

std::optional<bool> ParseCheckWord(std::string_view value) {
    std::string v;
    for (char c : value)
        v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Case is ignored, so "ON" and "Yes" are true and "Off" is false. Anything else, the empty
    // value included, gives no answer.
    if (v == "1" || v == "on" || v == "yes")
        return true;
    if (v == "0" || v == "off" || v == "no")
        return false;
    return std::nullopt;
}

std::optional<long> ParseWholeNumber(std::string_view value) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    // from_chars takes no leading "+", so one is dropped first: " +42 " gives 42, while "4 2" and
    // "" give nothing.
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    long v = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size())
        return std::nullopt;
    return v;
}

bool CheckSettable(const DialogField& field, std::string& error) {
    if (!field.enabled) {
        error = field.name + ": the control is disabled";
        return false;
    }
    // Labels and read-only text are refused even when enabled.
    if (field.kind == DialogField::Kind::Label || field.kind == DialogField::Kind::ReadOnly) {
        error = field.name + ": shown read-only";
        return false;
    }
    return true;
}

std::optional<bool> ParseCheckField(const DialogField& field, std::string_view value,
                                    std::string& error) {
    if (!CheckSettable(field, error))
        return std::nullopt;
    // The error is set here only for an unknown word; a field that is not settable already has its
    // own error.
    const auto on = ParseCheckWord(value);
    if (!on)
        error = field.name + ": " + Quoted(value) + " is not one of 1, 0, on, off, yes, no";
    return on;
}

std::optional<long> ParseNumberField(const DialogField& field, std::string_view value,
                                     std::string& error) {
    if (!CheckSettable(field, error) || !CheckLength(field, value, error))
        return std::nullopt;
    const auto v = ParseWholeNumber(value);
    // A range applies only when min < max. With min 1 and max 99, "100" fails with "… is not a
    // whole number in 1..99"; with 0..0 any long is taken.
    const bool ranged = field.min < field.max;
    if (!v || (ranged && (*v < field.min || *v > field.max))) {
        error = field.name + ": " + Quoted(value) + " is not a whole number";
        if (ranged)
            error += " in " + std::to_string(field.min) + ".." + std::to_string(field.max);
        return std::nullopt;
    }
    return v;
}

bool CheckTextField(const DialogField& field, std::string_view value, std::string& error) {
    return CheckSettable(field, error) && CheckLength(field, value, error);
}

bool CheckHeaderTextField(const DialogField& field, std::string_view value, HeaderQuotes quotes,
                          std::string& error) {
    if (!CheckSettable(field, error))
        return false;
    std::size_t quoteCount = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Printable ASCII runs from space to "~". Each single quote is counted for the doubled
        // length below.
        if (c >= 0x20 && c < 0x7F) {
            quoteCount += c == '\'';
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", c);
        const char* what = c < 0x80 ? "a control character" : "not ASCII";
        // The position is 1-based: a tab as the third character is reported as character 3 (0x09),
        // a control character.
        error = field.name + ": character " + std::to_string(i + 1) + " (" + code + ") is " + what +
                "; a FITS header takes printable ASCII only";
        return false;
    }
    // With Doubled quotes each "'" takes two places, so a maxLength of 10 refuses "it's done!" (10
    // characters and one quote, length 11).
    const std::size_t length =
        value.size() + (quotes == HeaderQuotes::Doubled ? quoteCount : std::size_t{0});
    if (field.maxLength == 0 || length <= field.maxLength)
        return true;
    error = field.name + ": at most " + std::to_string(field.maxLength) + " characters";
    if (quotes == HeaderQuotes::Doubled && quoteCount > 0)
        error += " (a quote counts as two: the header doubles it)";
    return false;
}

std::optional<double> ParseRealField(const DialogField& field, std::string_view value,
                                     std::string& error) {
    if (!CheckSettable(field, error) || !CheckLength(field, value, error))
        return std::nullopt;
    std::string_view v = value;
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    const bool plus = !v.empty() && v.front() == '+';
    if (plus)
        v.remove_prefix(1);
    double parsed = 0.0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), parsed);
    // A "+" followed by "-" is refused, and so is trailing text. Out-of-range results pass this
    // test so that they get their own message below.
    if (v.empty() || (plus && v.front() == '-') || r.ptr != v.data() + v.size() ||
        (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
        error = field.name + ": " + Quoted(value) + " is not a number";
        return std::nullopt;
    }
    if (r.ec == std::errc::result_out_of_range) {
        error = field.name + ": " + Quoted(value) + " is out of range";
        return std::nullopt;
    }
    // from_chars takes "nan" and "inf", which no FITS reader takes back.
    if (!std::isfinite(parsed)) {
        error = field.name + ": " + Quoted(value) + " is not a finite number";
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::size_t> ParseChoiceField(const DialogField& field, std::string_view value,
                                            std::string& error) {
    if (!CheckSettable(field, error))
        return std::nullopt;
    // The value and every caption both go through CommandName, so case, "&" and punctuation runs
    // do not matter.
    const std::string wanted = CommandName(value);
    std::optional<std::size_t> prefixMatch;
    int prefixMatches = 0;
    // An empty name matches nothing and falls through to the error.
    for (std::size_t i = 0; !wanted.empty() && i < field.choices.size(); ++i) {
        const std::string name = CommandName(field.choices[i]);
        if (name == wanted)
            return i;
        // Besides an exact name, a value may give the first words of one choice: "half" picks
        // "half-frame" when no other choice's name begins with "half-". Two such choices leave it
        // ambiguous, which is an error.
        if (name.rfind(wanted + "-", 0) == 0) {
            prefixMatch = i;
            ++prefixMatches;
        }
    }
    if (prefixMatches == 1)
        return prefixMatch;
    // The error lists every choice under the name it would accept.
    std::string list;
    for (const auto& c : field.choices)
        list += (list.empty() ? "" : ", ") + CommandName(c);
    error = field.name + ": " + Quoted(value) + " is not one of " + list;
    return std::nullopt;
}

const DialogField* FindField(const std::vector<DialogField>& fields, std::string_view name,
                             std::string& error) {
    for (const DialogField& f : fields) {
        // The first field with the name wins; the pointer stays valid only as long as the vector.
        if (f.name == name)
            return &f;
    }
    error = "no field \"" + std::string(name) + "\"";
    return nullptr;
}

NumberSetStep StartNumberSet(const std::vector<DialogField>& fields, std::string_view name,
                             std::string_view value, const std::function<void()>& help,
                             long& number, std::string& error, std::string_view numberField) {
    const DialogField* field = FindField(fields, name, error);
    if (field == nullptr)
        return NumberSetStep::Refused;
    // The help field must still be among the fields, since an unknown name is refused first.
    if (name == kHelpField) {
        help();
        return NumberSetStep::Done;
    }
    // When numberField is given, any other field is only checked for settability and reported
    // Done, with its value unparsed and number untouched.
    if (!numberField.empty() && name != numberField)
        return CheckSettable(*field, error) ? NumberSetStep::Done : NumberSetStep::Refused;
    const auto parsed = ParseNumberField(*field, value, error);
    if (!parsed)
        return NumberSetStep::Refused;
    // number is written only on this path, the one that returns Number.
    number = *parsed;
    return NumberSetStep::Number;
}

}  // namespace qdm
