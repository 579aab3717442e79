// The lock that lets one program at a time drive a camera: a second holder is refused and told
// who holds it, the lock ends with its holder (a closed object, an ended process), a file a dead
// holder left is taken over, and an unsafe folder is never used.

#include "platform/camera_lock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "support/test_support.h"

namespace qdm {
namespace {

// Every test keeps its lock files in a folder of its own.
class CameraLockTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("QDM_R4C_LOCK_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QDM_R4C_LOCK_DIR"); }
    std::string Self() const {
        return std::string(program_invocation_short_name) + " (process " +
               std::to_string(::getpid()) + ")";
    }
    test::TempDir dir_;
};

TEST_F(CameraLockTest, SecondHolderIsRefusedWithTheHolderNamedUntilTheFirstLetsGo) {
    auto first = std::make_unique<CameraLock>("usb-001-004");
    ASSERT_TRUE(first->held());
    {
        const CameraLock second("usb-001-004");
        EXPECT_TRUE(second.busy());
        EXPECT_EQ(second.InUseText(), "The camera is in use by " + Self());
        // Another camera is another lock.
        EXPECT_TRUE(CameraLock("usb-001-005").held());
    }
    first.reset();
    const CameraLock third("usb-001-004");
    EXPECT_TRUE(third.held());
}

TEST_F(CameraLockTest, AnotherProcessHoldsItUntilItEnds) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        const CameraLock lock("usb-002-010");
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);  // the process ends holding it: its end lets go
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    {
        const CameraLock lock("usb-002-010");
        EXPECT_TRUE(lock.busy());
        EXPECT_EQ(lock.holder(), std::string(program_invocation_short_name) + " (process " +
                                     std::to_string(child) + ")");
    }
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(CameraLock("usb-002-010").held());
    for (int fd : {ready[0], ready[1], release[0]})
        ::close(fd);
}

TEST_F(CameraLockTest, FileOfAHolderThatIsGoneIsTakenOverAndRenamed) {
    std::ofstream(dir_ / "camera-usb-003-001.lock") << "99999 qdm-r4c\n";
    const CameraLock lock("usb-003-001");
    ASSERT_TRUE(lock.held());
    std::ifstream in(dir_ / "camera-usb-003-001.lock");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, std::to_string(::getpid()) + " " + program_invocation_short_name);
}

TEST_F(CameraLockTest, UnsafeFoldersAndFilesAreNeverUsed) {
    // A folder others may write into, a link to a folder, and a lock name that is a link: no
    // lock is taken (nor refused), and nothing is written through the link.
    const std::string open = dir_ / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ::setenv("QDM_R4C_LOCK_DIR", open.c_str(), 1);
    EXPECT_EQ(CameraLock("usb-001-001").state(), CameraLock::State::Unavailable);

    const std::string linked = dir_ / "linked";
    ASSERT_EQ(::symlink(dir_.path().c_str(), linked.c_str()), 0);
    ::setenv("QDM_R4C_LOCK_DIR", linked.c_str(), 1);
    EXPECT_EQ(CameraLock("usb-001-001").state(), CameraLock::State::Unavailable);

    ::setenv("QDM_R4C_LOCK_DIR", dir_.path().c_str(), 1);
    const std::string target = dir_ / "precious";
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), (dir_ / "camera-usb-001-002.lock").c_str()), 0);
    EXPECT_EQ(CameraLock("usb-001-002").state(), CameraLock::State::Unavailable);
    EXPECT_EQ(test::ReadBytes(target), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace qdm
