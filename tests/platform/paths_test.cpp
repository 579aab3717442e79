#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/safe_file.h"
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

TEST(DataRoot, ExistingEntriesMatchWithoutRegardToCase) {
    test::TempDir dir;
    DataRoot root(dir.path());
    ASSERT_TRUE(MakeDirectories(dir.path() + "/c/AUTOSAVE"));
    test::WriteBytes(dir.path() + "/c/VIZI4V.bmp", {1});
    EXPECT_EQ(root.Map("c:\\autosave\\IMG1.FIT"), dir.path() + "/c/AUTOSAVE/IMG1.FIT");
    EXPECT_EQ(root.Map("c:\\vizi4v.BMP"), dir.path() + "/c/VIZI4V.bmp");
}

TEST(DataRoot, ChoosesCommandLineThenEnvironment) {
    ::setenv("QDM_R4C_ROOT", "/from/env", 1);
    EXPECT_EQ(DataRoot::Choose("/from/args"), "/from/args");
    EXPECT_EQ(DataRoot::Choose(""), "/from/env");
    ::unsetenv("QDM_R4C_ROOT");
    EXPECT_NE(DataRoot::Choose(""), "/from/env");
}

TEST(SafeFile, FailedWriteKeepsThePreviousFile) {
    test::TempDir dir;
    const std::string target = dir / "kept.bin";
    test::WriteBytes(target, {1, 2, 3});
    {
        test::FileSizeLimit limit(1000);
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        std::vector<unsigned char> big(5000, 7);
        EXPECT_FALSE(f.Write(big.data(), big.size()));
        EXPECT_FALSE(f.Commit());
    }
    EXPECT_EQ(test::ReadBytes(target), (std::vector<unsigned char>{1, 2, 3}));
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SafeFile, ReplacesAnExistingFileAndLeavesNothingBeside) {
    test::TempDir dir;
    const std::string target = dir / "image.fit";
    for (unsigned char round = 1; round <= 3; ++round) {
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        const std::vector<unsigned char> bytes(round * 10u, round);
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(test::ReadBytes(target), bytes);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SafeFile, CannotCreateInAMissingFolder) {
    test::TempDir dir;
    SafeFile f;
    EXPECT_FALSE(f.Open(dir / "missing/file.bin"));
    EXPECT_FALSE(f.Commit());
}

TEST(Clock, VirtualClockJumpsToDeadlinesAcrossTheWrap) {
    VirtualClock clock(1000, 0xFFFFFF00u);
    clock.WaitUntil(0x00000100u);
    EXPECT_EQ(clock.Milliseconds(), 0x100u);
    EXPECT_TRUE(Reached(0x100u, 0xFFFFFF00u));
    EXPECT_EQ(clock.Now(), 1000);  // 512 ms later: still the same second
    clock.Advance(2000);
    EXPECT_EQ(clock.Now(), 1002);
}

}  // namespace
}  // namespace qdm
