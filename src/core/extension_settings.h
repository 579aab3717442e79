#pragma once
// Preferences beyond the fixed settings record (which has no room for them): one small text file
// of "key=value" lines beside it, ROOT/qdm-r4c.conf. Keys this program version does not know are
// kept as they are and written back, so a newer version's preferences survive an older one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdm {

class ExtensionSettings {
  public:
    // The file's usual place under a data root.
    static std::string PathUnder(const std::string& root);

    explicit ExtensionSettings(std::string path = {}) : path_(std::move(path)) {}

    // Reads the file; a missing file is an empty set (true). False for an unreadable file, whose
    // values then stay as they were.
    bool Load();
    // Writes every key through a safe replacement of the file; false when it could not be written.
    bool Save() const;

    std::optional<std::string> Get(std::string_view key) const;
    // Keys and values are single lines: a line break or a leading or trailing blank is dropped.
    void Set(std::string_view key, std::string_view value);

    std::string GetString(std::string_view key, std::string_view fallback) const;
    bool GetBool(std::string_view key, bool fallback) const;
    int64_t GetInt(std::string_view key, int64_t fallback) const;
    double GetDouble(std::string_view key, double fallback) const;
    void SetBool(std::string_view key, bool value);
    void SetInt(std::string_view key, int64_t value);
    void SetDouble(std::string_view key, double value);

    const std::string& path() const { return path_; }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // The text of the file for these entries, and the entries of a text (comments and lines
    // without "=" are skipped; a later key replaces an earlier one).
    static std::string Encode(const std::vector<std::pair<std::string, std::string>>& entries);
    static std::vector<std::pair<std::string, std::string>> Decode(std::string_view text);

  private:
    std::string path_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The keys the window keeps.
constexpr const char* kNightColoursKey = "window.night-colours";
constexpr const char* kZoomKey = "window.zoom";
constexpr const char* kAspectFitKey = "window.fit-keeping-shape";
// Write FITS files in the exact older layout (FitsDetails::ExactOldFiles).
constexpr const char* kExactOldFitsKey = "fits.exact-older-layout";

}  // namespace qdm
