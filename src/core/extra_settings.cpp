/*
 * Keeps preferences as an ordered list of key/value pairs in a small text file. Get, Set and Flag
 * search the list from the front, and Save writes keys in the order they were first read or set.
 * StoreExtraFlag chains Load, SetFlag and Save to change one flag.
 */
#include "core/extra_settings.h"

#include <algorithm>

#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// A preferences file is a few lines; anything far longer is no file of ours.
constexpr long long kLongestFile = 64 * 1024;

// Strips spaces, tabs and carriage returns at both ends, so "  a = b \r" becomes "a = b"; an
// all-blank line becomes empty.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Keys and values stay on one line of printable text.
std::string OneLine(std::string_view text) {
    std::string out(Trim(text));
    for (char& c : out) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

}  // namespace

bool ExtraSettings::Load(const std::string& path) {
    // A missing file returns true and leaves the entries already held untouched.
    if (!EntryExists(path))
        return true;
    InputFile in(path);
    const long long length = in.ok() ? in.Length() : -1;
    if (length < 0 || length > kLongestFile)
        return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!text.empty() && !in.Read(text.data(), text.size()))
        return false;
    std::vector<std::pair<std::string, std::string>> read;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string_view::npos)
            continue;
        const std::string key(Trim(line.substr(0, equals)));
        if (key.empty())
            continue;
        const std::string value(Trim(line.substr(equals + 1)));
        // A repeated key overwrites the earlier value in its first place, so "a=1" followed by
        // "a=2" leaves one entry, "a=2".
        bool replaced = false;
        for (auto& [k, v] : read) {
            if (k == key) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced)
            read.emplace_back(key, value);
    }
    entries_ = std::move(read);
    return true;
}

bool ExtraSettings::Save(const std::string& path) const {
    std::string text = "# qdm-r4c preferences beyond the settings record: key=value\n";
    for (const auto& [key, value] : entries_)
        text += key + "=" + value + "\n";
    MakeDirectories(ParentOf(path));
    SafeFile file;
    // Short-circuiting means Write runs only after Open succeeds, and Commit only after a full
    // write.
    return file.Open(path) && file.Write(text.data(), text.size()) && file.Commit();
}

std::string ExtraSettings::Get(std::string_view key, std::string_view fallback) const {
    for (const auto& [k, v] : entries_) {
        if (k == key)
            return v;
    }
    return std::string(fallback);
}

void ExtraSettings::Set(std::string_view key, std::string_view value) {
    // An existing key keeps its place in the list. Keys and values are trimmed, and their line
    // breaks are turned into spaces, so that Load reads each one back as one line.
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = OneLine(value);
            return;
        }
    }
    entries_.emplace_back(OneLine(key), OneLine(value));
}

bool ExtraSettings::Flag(std::string_view key, bool fallback) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == entries_.end())
        return fallback;
    std::string value = found->second;
    // Only A to Z are lowered. Any value other than the four "on" words, such as "0", "2" or an
    // empty one, is off rather than the fallback.
    for (char& c : value)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return value == "1" || value == "yes" || value == "on" || value == "true";
}

bool StoreExtraFlag(const std::string& path, std::string_view key, bool on) {
    // A fresh object keeps the file's other keys as they were read. A failed Load returns before
    // Save, so an unreadable file is left as it is.
    ExtraSettings extra;
    if (!extra.Load(path))
        return false;
    extra.SetFlag(key, on);
    return extra.Save(path);
}

}  // namespace qdm
