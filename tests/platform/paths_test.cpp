/*
 * Checks how DataRoot turns drive-letter paths into paths under a root folder: the drive letter
 * becomes a lower-case folder, backslashes become slashes, and entries already on disk are matched
 * without regard to case. Linux paths and relative paths come back as given. ClimbsOutOfDrive
 * flags drive paths whose ".." parts lead out of the drive, and DataRoot::Choose prefers an
 * explicit root over QDM_R4C_ROOT.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace qdm {
namespace {

TEST(DataRoot, MapsDrivePathsUnderTheRoot) {
    test::TempDir dir;
    DataRoot root(dir.path());
    EXPECT_EQ(root.Map("c:\\autosave\\QDM_R4C.ini"), dir.path() + "/c/autosave/QDM_R4C.ini");
    EXPECT_EQ(root.Map("D:\\images\\m42.fit"), dir.path() + "/d/images/m42.fit");
    EXPECT_EQ(root.Map("/tmp/plain/linux.fit"), "/tmp/plain/linux.fit");
    EXPECT_EQ(root.Map("relative.fit"), "relative.fit");
}

TEST(DataRoot, DrivePathsThatClimbOutOfTheirDriveAreTold) {
    // Only whole ".." parts count. Even "c:\x\..", which ends back at the top of the drive, is
    // flagged.
    for (const char* climbs : {"c:\\..\\..\\escaped", "c:..", "D:/a/../../b", "c:\\x\\..",
                               "c:\\autosave\\..\\..\\..\\..\\escaped\\IMG1.FIT"})
        EXPECT_TRUE(ClimbsOutOfDrive(climbs)) << climbs;
    // Names with dots are names; a Linux or relative path is used as it stands.
    for (const char* stays : {"c:\\autosave\\IMG1.FIT", "c:\\...\\x", "c:\\..x\\y", "c:\\x..\\y",
                              "c:\\.\\x", "/tmp/../x", "../x", ""})
        EXPECT_FALSE(ClimbsOutOfDrive(stays)) << stays;
}

TEST(DataRoot, ExistingEntriesMatchWithoutRegardToCase) {
    test::TempDir dir;
    DataRoot root(dir.path());
    ASSERT_TRUE(MakeDirectories(dir.path() + "/c/AUTOSAVE"));
    test::WriteBytes(dir.path() + "/c/VIZI4V.bmp", {1});
    // The existing AUTOSAVE folder keeps its on-disk case, while the missing file name is kept as
    // written.
    EXPECT_EQ(root.Map("c:\\autosave\\IMG1.FIT"), dir.path() + "/c/AUTOSAVE/IMG1.FIT");
    EXPECT_EQ(root.Map("c:\\vizi4v.BMP"), dir.path() + "/c/VIZI4V.bmp");
}

TEST(DataRoot, ChoosesCommandLineThenEnvironment) {
    ::setenv("QDM_R4C_ROOT", "/from/env", 1);
    EXPECT_EQ(DataRoot::Choose("/from/args"), "/from/args");
    EXPECT_EQ(DataRoot::Choose(""), "/from/env");
    ::unsetenv("QDM_R4C_ROOT");
    // With the variable unset, the choice falls to a default whose value is not checked here.
    EXPECT_NE(DataRoot::Choose(""), "/from/env");
}

}  // namespace
}  // namespace qdm
