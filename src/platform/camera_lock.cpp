#include "platform/camera_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace qdm {
namespace {

// A folder the lock files may go in: a real directory (not a link) of this user's that nobody
// else may write into, so that no other user can plant or swap a lock file there.
bool PrivateFolder(const std::string& path, bool create) {
    if (create)
        ::mkdir(path.c_str(), 0700);
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
        return false;
    return s.st_uid == ::geteuid() && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void Pause10Ms() {
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
}

// The holder the file names, as "qdm-r4c-cli (process 1234)"; empty when it names none (yet).
std::string ReadHolder(int fd) {
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return {};
    std::string_view content(text, static_cast<std::size_t>(n));
    content = content.substr(0, content.find('\n'));
    const auto space = content.find(' ');
    if (space == std::string_view::npos || space == 0)
        return {};
    const std::string_view pid = content.substr(0, space);
    std::string name;
    for (const char c : content.substr(space + 1))
        if (c > ' ' && c < 0x7F)  // nothing that could disturb a terminal or a log
            name += c;
    if (name.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    return name + " (process " + std::string(pid) + ")";
}

// True when `path` still names the file open on `fd`: a holder that found the file removed and
// made anew (a runtime folder emptied at log-out) must not share the camera with its maker.
bool StillNamed(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

std::string CameraLockFolder() {
    if (const char* own = std::getenv("QDM_R4C_LOCK_DIR"); own != nullptr && *own != '\0')
        return PrivateFolder(own, true) ? std::string(own) : std::string();
    const std::string uid = std::to_string(::geteuid());
    const std::string runtime = "/run/user/" + uid;
    if (PrivateFolder(runtime, false)) {
        const std::string folder = runtime + "/qdm-r4c";
        if (PrivateFolder(folder, true))
            return folder;
    }
    const std::string folder = "/tmp/qdm-r4c-" + uid;
    return PrivateFolder(folder, true) ? folder : std::string();
}

CameraLock::CameraLock(std::string_view name) {
    const std::string folder = CameraLockFolder();
    if (folder.empty())
        return;
    const std::string path = folder + "/camera-" + std::string(name) + ".lock";
    // A holder writes its name just after taking the lock, and clears it as it lets go: a few
    // short pauses let a reader see the name, or the lock come free.
    for (int tries = 0; tries < 20; ++tries) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        struct stat s {};
        if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode))
            break;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            if (!StillNamed(fd_, path)) {
                ::close(fd_);
                fd_ = -1;
                continue;
            }
            state_ = State::Held;
            ownerPid_ = static_cast<int>(::getpid());
            const std::string content =
                std::to_string(ownerPid_) + " " + program_invocation_short_name + "\n";
            if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, content.data(), content.size(), 0) !=
                                                static_cast<ssize_t>(content.size())) {
                // The lock holds all the same; only the name is missing.
            }
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        holder_ = ReadHolder(fd_);
        ::close(fd_);
        fd_ = -1;
        state_ = State::Busy;
        if (!holder_.empty())
            return;
        Pause10Ms();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (state_ == State::Busy)
        holder_ = "another program";
}

CameraLock::~CameraLock() {
    if (fd_ < 0)
        return;
    // A child that was forked without exec shares the lock; only the holder clears the name.
    if (ownerPid_ == static_cast<int>(::getpid()) && ::ftruncate(fd_, 0) != 0) {
        // The file keeps the old name; the lock still ends with the close.
    }
    ::close(fd_);
}

std::string CameraLock::InUseText() const {
    return "The camera is in use by " +
           (holder_.empty() ? std::string("another program") : holder_);
}

}  // namespace qdm
