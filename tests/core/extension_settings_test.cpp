#include "core/extension_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace qdm {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys this version does not know travel through a load and a save untouched; lines without a
// key are dropped, a value may hold "=".
TEST(ExtensionSettings, SettingsSurviveALoadAndASave) {
    test::TempDir dir;
    const std::string path = dir / "ext.ini";
    {
        std::ofstream out(path);
        out << "Zeta=1\r\n# a note\n\n=no key\nAlpha=a=b\nGuideStarLostCycles=7\n";
    }
    ExtensionSettings settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.Get("GuideStarLostCycles"), "7");
    EXPECT_EQ(settings.Get("Alpha"), "a=b");
    EXPECT_EQ(settings.Get("Zeta"), "1");
    EXPECT_FALSE(settings.Get("Missing"));
    EXPECT_TRUE(settings.Set("GuideStarLostCycles", "9"));
    for (const auto& [key, value] :
         {std::pair{"", "1"}, {"a=b", "1"}, {"two\nlines", "1"}, {"Key", "two\nlines"}})
        EXPECT_FALSE(settings.Set(key, value)) << key << "|" << value;
    ASSERT_TRUE(settings.Save(path));
    EXPECT_EQ(Contents(path), "Alpha=a=b\nGuideStarLostCycles=9\nZeta=1\n");
}

TEST(ExtensionSettings, AMissingFileIsEmptyAndAFolderCannotBeRead) {
    test::TempDir dir;
    ExtensionSettings settings;
    ASSERT_TRUE(settings.Set("Kept", "1"));
    EXPECT_TRUE(settings.Load(dir / "none.ini"));
    EXPECT_FALSE(settings.Get("Kept"));

    ASSERT_TRUE(settings.Set("Kept", "1"));
    ASSERT_EQ(::mkdir((dir / "folder.ini").c_str(), 0755), 0);
    EXPECT_FALSE(settings.Load(dir / "folder.ini"));
    EXPECT_EQ(settings.Get("Kept"), "1");
    // Nor is a folder replaced by a save.
    EXPECT_FALSE(settings.Save(dir / "folder.ini"));
}

}  // namespace
}  // namespace qdm
