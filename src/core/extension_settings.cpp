#include "core/extension_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// A preferences file is a few hundred bytes; anything far larger is not one.
constexpr long long kLongestFile = 1 << 20;

std::string Clean(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\n' && c != '\r')
            out += c;
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

}  // namespace

std::string ExtensionSettings::PathUnder(const std::string& root) {
    return root + "/qdm-r4c.conf";
}

std::string ExtensionSettings::Encode(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "# qdm-r4c preferences beyond the settings record: key=value\n";
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    return text;
}

std::vector<std::pair<std::string, std::string>> ExtensionSettings::Decode(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto eq = line.find('=');
        const std::string key = Clean(line.substr(0, eq == std::string_view::npos ? 0 : eq));
        if (eq == std::string_view::npos || key.empty() || key[0] == '#')
            continue;
        const std::string value = Clean(line.substr(eq + 1));
        bool replaced = false;
        for (auto& entry : entries)
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            entries.emplace_back(key, value);
    }
    return entries;
}

bool ExtensionSettings::Load() {
    InputFile in(path_);
    if (!in.ok())
        return !EntryExists(path_);
    const long long length = in.Length();
    if (length < 0 || length > kLongestFile)
        return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !in.Read(text.data(), text.size()))
        return false;
    entries_ = Decode(text);
    return true;
}

bool ExtensionSettings::Save() const {
    const std::string text = Encode(entries_);
    SafeFile out;
    if (!out.Open(path_) || !out.Write(text.data(), text.size()))
        return false;
    return out.Commit();
}

std::optional<std::string> ExtensionSettings::Get(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (k == key)
            return v;
    return std::nullopt;
}

void ExtensionSettings::Set(std::string_view key, std::string_view value) {
    const std::string k = Clean(key);
    if (k.empty() || k.find('=') != std::string::npos || k[0] == '#')
        return;
    for (auto& entry : entries_)
        if (entry.first == k) {
            entry.second = Clean(value);
            return;
        }
    entries_.emplace_back(k, Clean(value));
}

std::string ExtensionSettings::GetString(std::string_view key, std::string_view fallback) const {
    const auto v = Get(key);
    return v ? *v : std::string(fallback);
}

bool ExtensionSettings::GetBool(std::string_view key, bool fallback) const {
    const auto v = Get(key);
    if (!v)
        return fallback;
    if (*v == "1" || *v == "on" || *v == "yes" || *v == "true")
        return true;
    if (*v == "0" || *v == "off" || *v == "no" || *v == "false")
        return false;
    return fallback;
}

int64_t ExtensionSettings::GetInt(std::string_view key, int64_t fallback) const {
    const auto v = Get(key);
    int64_t n = 0;
    if (!v || v->empty())
        return fallback;
    const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), n);
    return error == std::errc() && end == v->data() + v->size() ? n : fallback;
}

double ExtensionSettings::GetDouble(std::string_view key, double fallback) const {
    const auto v = Get(key);
    if (!v || v->empty())
        return fallback;
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    return end == v->c_str() + v->size() ? d : fallback;
}

void ExtensionSettings::SetBool(std::string_view key, bool value) {
    Set(key, value ? "1" : "0");
}

void ExtensionSettings::SetInt(std::string_view key, int64_t value) {
    Set(key, std::to_string(value));
}

void ExtensionSettings::SetDouble(std::string_view key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    Set(key, text);
}

}  // namespace qdm
