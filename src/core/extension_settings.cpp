/*
 * Reads, edits and writes a map of key=value lines and keeps the keys it does not use. Load swaps
 * in the new map only after the whole file has been read and parsed, so a failed read keeps the
 * old values. Set refuses any key or value that Load could not read back as the same line.
 */
#include "core/extension_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "platform/input_file.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// The file holds a handful of short lines; anything longer is not ours.
constexpr long long kLongestFile = 64 * 1024;

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool ExtensionSettings::Load(const std::string& path) {
    struct stat st {};
    // Only a file that does not exist counts as empty; any other stat failure falls through to the
    // open, and a failed open returns false.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        values_.clear();
        return true;
    }
    InputFile file(path);
    const long long length = file.ok() ? file.Length() : -1;
    if (length < 0 || length > kLongestFile)
        return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !file.Read(text.data(), text.size()))
        return false;
    std::map<std::string, std::string> read;
    std::istringstream lines(text);
    std::string line;
    // CRLF files read the same as LF ones. The split is at the first "=", so "a=b=c" gives key "a"
    // and value "b=c", and a repeated key keeps its last value.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        // Lines without a key (blank ones, notes) are not settings.
        if (eq == std::string::npos || eq == 0)
            continue;
        read[line.substr(0, eq)] = line.substr(eq + 1);
    }
    values_ = std::move(read);
    return true;
}

bool ExtensionSettings::Save(const std::string& path) const {
    std::string text;
    for (const auto& [key, value] : values_)
        text += key + "=" + value + "\n";
    SafeFile file;
    if (!file.Open(path))
        return false;
    // On a failed write the file is abandoned instead of committed, so the partial text is never
    // committed.
    if (!file.Write(text.data(), text.size())) {
        file.Abandon();
        return false;
    }
    return file.Commit();
}

std::optional<std::string> ExtensionSettings::Get(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool ExtensionSettings::Set(const std::string& key, const std::string& value) {
    if (key.empty() || key.find('=') != std::string::npos || HasLineBreak(key) ||
        HasLineBreak(value))
        return false;
    values_[key] = value;
    return true;
}

}  // namespace qdm
