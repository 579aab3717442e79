#pragma once
// Settings the fixed-layout settings file has no room for, kept in a small text file beside it:
// one "key=value" a line. Keys this version does not know are kept and written back untouched,
// so that a newer or older program sharing the file loses nothing.

#include <map>
#include <optional>
#include <string>

namespace qdm {

// The stored path of the extension file, mapped through the data root like the settings file.
constexpr const char* kExtensionSettingsPath = "c:\\autosave\\QDM_R4C_EXT.ini";

class ExtensionSettings {
  public:
    // Reads the file. A missing file is an empty set of settings and no failure; false when the
    // file is there but cannot be read (what was held before is kept).
    bool Load(const std::string& path);
    // Writes every setting, sorted by key, through a temporary file that reaches the disk before
    // it replaces the old one. False when the file could not be written.
    bool Save(const std::string& path) const;

    std::optional<std::string> Get(const std::string& key) const;
    // A key is one or more characters without "=" or a line break, a value has no line break;
    // false (nothing changed) otherwise.
    bool Set(const std::string& key, const std::string& value);

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace qdm
