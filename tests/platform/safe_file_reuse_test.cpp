/*
 * Checks SafeFile's reusable opening. Each successful rewrite replaces the target and keeps the
 * previous contents in a hidden spare beside it, named "." + name + ".spare", and the spare is
 * reused for the next rewrite. A rewrite that fails leaves the target as it was and removes the
 * spare. A link in the spare's place is never written through, and a folder given as the target is
 * refused and left alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// Commit runs only when both the open and the write succeeded; the result is false at the first
// step that fails.
bool WriteReusable(const std::string& target, const Bytes& bytes) {
    SafeFile f;
    return f.OpenReusable(target) && f.Write(bytes.data(), bytes.size()) && f.Commit();
}

TEST(SafeFileReusable, EachRewriteReplacesTheTargetAndKeepsOneSpare) {
    test::TempDir dir;
    const std::string target = dir / "VIZI4V.bmp";
    const std::string spare = dir / ".VIZI4V.bmp.spare";
    ASSERT_TRUE(WriteReusable(target, Bytes(5000, 1)));
    EXPECT_EQ(test::ReadBytes(target), Bytes(5000, 1));
    // The first write leaves no spare behind.
    EXPECT_FALSE(std::filesystem::exists(spare));

    ASSERT_TRUE(WriteReusable(target, Bytes(300, 2)));
    EXPECT_EQ(test::ReadBytes(target), Bytes(300, 2));
    // After the second write, the spare holds the previous 5000 bytes of 1.
    EXPECT_EQ(test::ReadBytes(spare), Bytes(5000, 1));

    // The longer spare is cut to what was written.
    ASSERT_TRUE(WriteReusable(target, Bytes(1000, 3)));
    EXPECT_EQ(test::ReadBytes(target), Bytes(1000, 3));
    EXPECT_EQ(test::ReadBytes(spare), Bytes(300, 2));
}

TEST(SafeFileReusable, FailedRewriteRemovesTheSpareAndKeepsTheTarget) {
    test::TempDir dir;
    const std::string target = dir / "VIZI4V.bmp";
    ASSERT_TRUE(WriteReusable(target, Bytes(500, 1)));
    ASSERT_TRUE(WriteReusable(target, Bytes(600, 2)));
    {
        // Under the 1000-byte limit, the 5000-byte rewrite fails.
        test::FileSizeLimit limit(1000);
        EXPECT_FALSE(WriteReusable(target, Bytes(5000, 3)));
    }
    EXPECT_EQ(test::ReadBytes(target), Bytes(600, 2));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The single entry is the target itself: no spare and no temporary file remain.
    EXPECT_EQ(entries, 1);
}

TEST(SafeFileReusable, ASpareThatIsNotAPlainFileIsLeftAlone) {
    test::TempDir dir;
    const std::string target = dir / "VIZI4V.bmp";
    const std::string other = dir / "other.bin";
    test::WriteBytes(other, Bytes(10, 9));
    // A symbolic or hard link in the spare's place must not let a rewrite reach another file.
    std::filesystem::create_symlink(other, dir / ".VIZI4V.bmp.spare");
    // Neither rewrite touches the file that the link points to.
    ASSERT_TRUE(WriteReusable(target, Bytes(100, 4)));
    ASSERT_TRUE(WriteReusable(target, Bytes(200, 5)));
    EXPECT_EQ(test::ReadBytes(target), Bytes(200, 5));
    EXPECT_EQ(test::ReadBytes(other), Bytes(10, 9));

    std::filesystem::remove(dir / ".VIZI4V.bmp.spare");
    std::filesystem::create_hard_link(other, dir / ".VIZI4V.bmp.spare");
    ASSERT_TRUE(WriteReusable(target, Bytes(300, 6)));
    EXPECT_EQ(test::ReadBytes(target), Bytes(300, 6));
    EXPECT_EQ(test::ReadBytes(other), Bytes(10, 9));

    // A folder in the target's place is not swapped away.
    const std::string folder = dir / "folder.bmp";
    std::filesystem::create_directory(folder);
    // The folder is refused and is still a folder afterwards.
    EXPECT_FALSE(WriteReusable(folder, Bytes(10, 1)));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace qdm
