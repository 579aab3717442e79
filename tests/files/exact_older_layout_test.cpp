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

// The switch set from the batch tool's FITS DETAILS fields is stored in the extension settings
// file beside the window's preferences, and a later start of the program writes the exact older
// files until it is cleared.
TEST(ExactOlderLayout, SwitchFromTheBatchToolIsKeptBetweenRuns) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path());
    const std::string conf = dir / "qdm-r4c.conf";
    test::WriteBytes(conf, {'w', '=', '1', '\n'});
    std::ostringstream out, err;
    const std::string field = "exact-older-file-layout-lengths-no-extra-cards";
    ASSERT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", field + "=1", dir / "a.fit"},
                       out, err),
              0)
        << err.str();
    EXPECT_NE(Text(conf).find("fits.exact-older-layout=1\n"), std::string::npos);
    EXPECT_NE(Text(conf).find("w=1\n"), std::string::npos);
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
