#include "core/extra_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

std::string Text(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file is plain key=value text: comments, blank lines, blanks and CRLF are taken, a key it does
// not know survives a save, and a missing file is no failure.
TEST(ExtraSettings, ReadsKeyValueTextAndKeepsUnknownKeys) {
    test::TempDir dir;
    const std::string path = dir / "c/autosave/qdm-r4c-extra.ini";
    ExtraSettings missing;
    EXPECT_TRUE(missing.Load(path));
    EXPECT_FALSE(missing.Flag(kExactOldFitsKey, false));
    EXPECT_TRUE(missing.Flag(kExactOldFitsKey, true));

    std::filesystem::create_directories(dir / "c/autosave");
    const std::string written =
        "# a comment\r\n\r\n  later-key = some value \r\nno equals sign\nexact-old-fits=Yes\n";
    test::WriteBytes(path, {written.begin(), written.end()});
    ExtraSettings read;
    ASSERT_TRUE(read.Load(path));
    EXPECT_TRUE(read.Flag(kExactOldFitsKey, false));
    EXPECT_EQ(read.Get("later-key"), "some value");
    EXPECT_EQ(read.Get("absent", "fallback"), "fallback");

    ASSERT_TRUE(StoreExtraFlag(path, kExactOldFitsKey, false));
    EXPECT_EQ(Text(path),
              "# qdm-r4c preferences beyond the settings record: key=value\n"
              "later-key=some value\nexact-old-fits=0\n");

    // A folder where the file should be: nothing is read, nothing replaced.
    const std::string blocked = dir / "blocked.ini";
    std::filesystem::create_directories(blocked);
    ExtraSettings none;
    EXPECT_FALSE(none.Load(blocked));
    EXPECT_FALSE(StoreExtraFlag(blocked, kExactOldFitsKey, true));
}

// The switch set from the batch tool's FITS DETAILS fields is stored, and a later start of the
// program writes the exact older files until it is cleared.
TEST(ExtraSettings, ExactOlderFilesSwitchFromTheBatchTool) {
    test::TempDir dir;
    std::ostringstream out, err;
    const std::string field = "exact-older-file-layout-lengths-no-extra-cards";
    ASSERT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", field + "=1", dir / "a.fit"},
                       out, err),
              0)
        << err.str();
    EXPECT_NE(Text(dir / "c/autosave/qdm-r4c-extra.ini").find("exact-old-fits=1\n"),
              std::string::npos);
    ASSERT_EQ(RunBatch({"--root", dir.path(), "quick-save-as-fits"}, out, err), 0) << err.str();
    EXPECT_EQ(std::filesystem::file_size(dir / "c/autosave/IMG1.FIT"), 2'903'520u);

    ASSERT_EQ(RunBatch({"--root", dir.path(), "show-edit-current-image-fits-details", field + "=0",
                        "--", "quick-save-as-fits"},
                       out, err),
              0)
        << err.str();
    EXPECT_EQ(std::filesystem::file_size(dir / "c/autosave/IMG2.FIT"), 2'903'040u);
}

}  // namespace
}  // namespace qdm
