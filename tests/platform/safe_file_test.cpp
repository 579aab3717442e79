/*
 * Checks SafeFile, which writes under a temporary name and makes the result the target only on
 * Commit or Publish, so a failed write leaves the old file in place. Open replaces an existing
 * plain file, OpenReusable also keeps a spare, and OpenNew followed by Publish never takes a name
 * that already exists. The tests cover name lengths up to 255 bytes, failed writes under a
 * file-size limit, targets that are not plain files, links followed to the file behind them, and
 * permission bits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// The names in `folder`, leaving out a display file's kept spare.
std::vector<std::string> Entries(const std::string& folder) {
    // Names come in the order the directory lists them, unsorted.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Leaves out hidden names ending in ".spare", such as ".VIZI4V.bmp.spare", so reusable and
        // plain openings can be checked against the same list.
        if (!(name.starts_with(".") && name.ends_with(".spare")))
            names.push_back(name);
    }
    return names;
}

// Names up to the file system's 255-byte limit save, new and over an older file, through both
// kinds of opening, and leave nothing else in the folder. The temporary name must not grow past
// the limit; a cut inside a multi-byte character must not matter either.
TEST(SafeFile, NamesUpToTheLengthLimitSaveAndLeaveNoTemporaryFile) {
    // The two UTF-8 bytes of é.
    const std::string eAcute = "\xC3\xA9";
    // The last name is 246 + 4 * 2 + 1 = 255 bytes, with multi-byte characters right before its
    // end.
    const std::vector<std::string> names = {
        "a",
        std::string(248, 'n'),
        std::string(249, 'n'),
        std::string(255, 'n'),
        std::string(246, 'x') + eAcute + eAcute + eAcute + eAcute + "y",  // 255 bytes
    };
    for (const bool reusable : {false, true}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::to_string(name.size()) + (reusable ? " reusable" : ""));
            test::TempDir dir;
            const std::string target = dir / name;
            // The first fill creates the file and the second replaces it, so each name is tried
            // both new and over an older file.
            for (const int fill : {1, 2}) {
                SafeFile f;
                ASSERT_TRUE(reusable ? f.OpenReusable(target) : f.Open(target));
                const Bytes bytes(700, static_cast<unsigned char>(fill));
                ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
                ASSERT_TRUE(f.Commit());
                EXPECT_EQ(test::ReadBytes(target), bytes);
                // The target is the only entry left.
                EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
            }
        }
    }
}

TEST(SafeFile, FailedSaveOfALongNameKeepsTheOldFile) {
    test::TempDir dir;
    const std::string target = dir / std::string(255, 'n');
    test::WriteBytes(target, Bytes(10, 7));
    {
        test::FileSizeLimit limit(1000);
        SafeFile f;
        // Open succeeds; only the write runs into the 1000-byte limit.
        ASSERT_TRUE(f.Open(target));
        const Bytes bytes(5000, 1);
        EXPECT_FALSE(f.Write(bytes.data(), bytes.size()));
        // Commit after a failed Write also fails, so the partly written file never becomes the
        // target.
        EXPECT_FALSE(f.Commit());
    }
    EXPECT_EQ(test::ReadBytes(target), Bytes(10, 7));
    // Only the old file is left, with no temporary file beside it.
    EXPECT_EQ(Entries(dir.path()).size(), 1u);
}

TEST(SafeFile, FailedWriteKeepsThePreviousFile) {
    test::TempDir dir;
    const std::string target = dir / "kept.bin";
    test::WriteBytes(target, {1, 2, 3});
    const test::KeptFileCheck kept(target);
    {
        test::FileSizeLimit limit(1000);
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        std::vector<unsigned char> big(5000, 7);
        EXPECT_FALSE(f.Write(big.data(), big.size()));
        EXPECT_FALSE(f.Commit());
    }
    // The check runs after the failed save has ended.
    kept.Verify();
}

TEST(SafeFile, ReplacesAnExistingFileAndLeavesNothingBeside) {
    test::TempDir dir;
    const std::string target = dir / "image.fit";
    for (unsigned char round = 1; round <= 3; ++round) {
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        // Each round writes round * 10 bytes of value round (10, 20 and 30 bytes), so every
        // replacement differs from the one before in both size and contents.
        const std::vector<unsigned char> bytes(round * 10u, round);
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(test::ReadBytes(target), bytes);
    }
    // Counted without the spare filter: a plain Open leaves exactly one entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SafeFile, CannotCreateInAMissingFolder) {
    test::TempDir dir;
    SafeFile f;
    EXPECT_FALSE(f.Open(dir / "missing/file.bin"));
    // Commit on a file that never opened returns false.
    EXPECT_FALSE(f.Commit());
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// Same as WriteReusable, but with the plain Open.
bool WriteThrough(const std::string& target, const std::vector<unsigned char>& bytes) {
    SafeFile f;
    return f.Open(target) && f.Write(bytes.data(), bytes.size()) && f.Commit();
}

// stat's result is not checked, so a failed stat gives mode 0. The 07777 mask keeps the permission
// bits together with the setuid, setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A FIFO, a folder, a link to a character device, a two-step link chain to that link, and a link
// loop: both openings refuse each of them, and each entry is left as it was.
TEST(SafeFileTargets, WhatIsNoPlainFileIsNeverReplaced) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("/dev/null", dir / "to-device");
    std::filesystem::create_symlink("to-device", dir / "to-link-to-device");
    // loop-a and loop-b point at each other, so neither resolves.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    for (const char* name : {"pipe", "folder", "to-device", "to-link-to-device", "loop-a"}) {
        SCOPED_TRACE(name);
        const test::KeptFileCheck kept(dir / name);
        for (bool reusable : {false, true}) {
            SafeFile f;
            EXPECT_FALSE(reusable ? f.OpenReusable(dir / name) : f.Open(dir / name));
            EXPECT_FALSE(f.Commit());
        }
        kept.Verify();
    }
    // The FIFO is still a FIFO and /dev/null is still a character device: nothing was put in place
    // of either.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(SafeFileTargets, ALinkIsFollowedAndTheFileBehindItReplaced) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    test::WriteBytes(dir / "real/image.fit", {1});
    std::filesystem::create_symlink("real/image.fit", dir / "link.fit");
    ASSERT_TRUE(WriteThrough(dir / "link.fit", {2, 3}));
    // The link itself stays a link, and the file behind it gets the new bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.fit"));
    EXPECT_EQ(test::ReadBytes(dir / "real/image.fit"), (Bytes{2, 3}));
    // A link to a file not there yet makes the file where the link points.
    std::filesystem::create_symlink(dir / "real/new.fit", dir / "dangling.fit");
    ASSERT_TRUE(WriteThrough(dir / "dangling.fit", {4}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.fit"));
    EXPECT_EQ(test::ReadBytes(dir / "real/new.fit"), (Bytes{4}));
    // Nothing but the two files in the real folder.
    EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string>{"image.fit", "new.fit"}));
}

TEST(SafeFileTargets, PermissionsKeptOrTakenFromTheUmask) {
    test::TempDir dir;
    test::WriteBytes(dir / "kept", {1});
    ::chmod((dir / "kept").c_str(), 0604);
    ASSERT_TRUE(WriteThrough(dir / "kept", {2}));
    // Replacing the file keeps its 0604 mode.
    EXPECT_EQ(ModeOf(dir / "kept"), 0604u);
    const mode_t previous = ::umask(027);
    // The umask is restored before any assertion can end the test, so later tests never run with
    // 027.
    const bool written = WriteThrough(dir / "new", {3});
    ::umask(previous);
    ASSERT_TRUE(written);
    // A new file gets 0666 with the umask's bits cleared: 0666 & ~027 = 0640.
    EXPECT_EQ(ModeOf(dir / "new"), 0640u);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// A file that must never replace another: a name taken after the file was opened (by another
// program) is left as it is, and the same finished file then takes a free name.
TEST(SafeFile, PublishNeverReplacesANameTakenMeanwhile) {
    test::TempDir dir;
    const std::string target = dir / "IMG5.FIT";
    SafeFile f;
    // The target name is free when the file is opened and is taken afterwards, while the file is
    // still being written.
    ASSERT_TRUE(f.OpenNew(target));
    const Bytes mine(3000, 7);
    ASSERT_TRUE(f.Write(mine.data(), mine.size()));
    test::WriteBytes(target, {1, 2, 3});
    ASSERT_TRUE(std::filesystem::create_directory(dir / "IMG6.FIT"));
    std::filesystem::create_symlink(dir / "nowhere", dir / "IMG7.FIT");
    for (const char* taken : {"IMG5.FIT", "IMG6.FIT", "IMG7.FIT"})
        EXPECT_EQ(f.Publish(dir / taken), SafeFile::Published::NameTaken) << taken;
    // After the refusals, the same finished file is saved under a free name.
    EXPECT_EQ(f.Publish(dir / "IMG8.FIT"), SafeFile::Published::Saved);
    EXPECT_EQ(test::ReadBytes(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(test::ReadBytes(dir / "IMG8.FIT"), mine);
    auto names = Entries(dir.path());
    std::sort(names.begin(), names.end());
    // Nothing else was created: the three taken names and the one saved file.
    EXPECT_EQ(names, (std::vector<std::string>{"IMG5.FIT", "IMG6.FIT", "IMG7.FIT", "IMG8.FIT"}));
}

}  // namespace
}  // namespace qdm
