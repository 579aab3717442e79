#pragma once
// Preferences beyond the fixed settings record, which has no room left: a small text file beside
// it of "key=value" lines, one a line. Keys this version does not know are kept as they were
// read, so a file shared with a newer version loses nothing.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdm {

// Stored beside the settings file (core/settings.h).
constexpr const char* kExtraSettingsPath = "c:\\autosave\\qdm-r4c-extra.ini";

// Write FITS files in the exact older layout (FitsDetails::ExactOldFiles): 1 or 0.
constexpr std::string_view kExactOldFitsKey = "exact-old-fits";

class ExtraSettings {
  public:
    // Reads the file. A missing file leaves every preference at its default and is no failure;
    // false when the file is there but cannot be read (the values in memory are kept). Lines
    // without "=" and "#" comments are skipped; blanks around keys and values are dropped.
    bool Load(const std::string& path);
    // Writes every key, in the order first read or set, through a safe replace. False on failure.
    bool Save(const std::string& path) const;

    // The value of `key`, or `fallback` when there is none.
    std::string Get(std::string_view key, std::string_view fallback = {}) const;
    void Set(std::string_view key, std::string_view value);
    // A flag: "1", "yes", "on" or "true" (any case) is on; a missing key is `fallback`.
    bool Flag(std::string_view key, bool fallback) const;
    void SetFlag(std::string_view key, bool on) { Set(key, on ? "1" : "0"); }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Stores one flag in the file at `path`, keeping every other key. False when the file is there but
// cannot be read (it is then left alone), or cannot be written.
bool StoreExtraFlag(const std::string& path, std::string_view key, bool on);

}  // namespace qdm
