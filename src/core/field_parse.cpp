#include "core/field_parse.h"

#include <cctype>
#include <charconv>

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

std::optional<std::size_t> ParseChoiceField(const DialogField& field, std::string_view value,
                                            std::string& error) {
    if (!CheckSettable(field, error))
        return std::nullopt;
    const std::string wanted = CommandName(value);
    std::optional<std::size_t> prefixMatch;
    int prefixMatches = 0;
    for (std::size_t i = 0; !wanted.empty() && i < field.choices.size(); ++i) {
        const std::string name = CommandName(field.choices[i]);
        if (name == wanted)
            return i;
        if (name.rfind(wanted + "-", 0) == 0) {
            prefixMatch = i;
            ++prefixMatches;
        }
    }
    if (prefixMatches == 1)
        return prefixMatch;
    std::string list;
    for (const auto& c : field.choices)
        list += (list.empty() ? "" : ", ") + CommandName(c);
    error = field.name + ": " + Quoted(value) + " is not one of " + list;
    return std::nullopt;
}

}  // namespace qdm
