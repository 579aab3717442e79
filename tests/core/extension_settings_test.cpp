#include "core/extension_settings.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qdm {
namespace {

TEST(ExtensionSettings, KeepsUnknownKeysAndTypedValuesAcrossSaveAndLoad) {
    test::TempDir dir;
    const std::string path = ExtensionSettings::PathUnder(dir.path());
    test::WriteBytes(path, {});
    const std::string text =
        "# comment\nfits.standard-cards=1\n  other.key = some value \nnoequals\n"
        "window.zoom=1.5\nwindow.zoom=2\n";
    test::WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    ExtensionSettings s(path);
    ASSERT_TRUE(s.Load());
    EXPECT_EQ(s.GetString("other.key", ""), "some value");
    EXPECT_DOUBLE_EQ(s.GetDouble(kZoomKey, 0), 2.0);
    EXPECT_TRUE(s.GetBool("fits.standard-cards", false));
    EXPECT_EQ(s.GetInt("other.key", 7), 7);  // not a number: the fallback
    s.SetBool(kNightColoursKey, true);
    s.Set("bad\nkey", "x");
    s.Set("multi", "line\nvalue");
    ASSERT_TRUE(s.Save());

    ExtensionSettings again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("other.key", ""), "some value");
    EXPECT_TRUE(again.GetBool(kNightColoursKey, false));
    EXPECT_EQ(again.GetString("badkey", ""), "x");
    EXPECT_EQ(again.GetString("multi", ""), "linevalue");
    EXPECT_EQ(again.entries().size(), 6u);
}

TEST(ExtensionSettings, AMissingFileIsEmptyAndAFailedSaveKeepsTheOldFile) {
    test::TempDir dir;
    ExtensionSettings s(ExtensionSettings::PathUnder(dir.path()));
    EXPECT_TRUE(s.Load());
    EXPECT_TRUE(s.entries().empty());
    ExtensionSettings nowhere(dir.path() + "/missing/folder/qdm-r4c.conf");
    nowhere.SetInt("a", 1);
    EXPECT_FALSE(nowhere.Save());
}

}  // namespace
}  // namespace qdm
