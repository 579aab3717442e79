#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qdm {
namespace {

// The offset of the name within `path`, after the last '/'.
std::size_t NameOffset(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// ".<name>.XXXXXX" in the target's folder. A name near the folder's length limit would push the
// suffix past it and make a legal name unsaveable, so the name is cut (at a character boundary)
// to leave room; mkstemp's random part keeps it unique.
std::string TemporaryPattern(const std::string& target) {
    const std::size_t nameAt = NameOffset(target);
    const std::string folder = nameAt == 0 ? std::string(".") : target.substr(0, nameAt);
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    constexpr std::size_t kAdded = 8;  // the leading "." and ".XXXXXX"
    const std::size_t room =
        static_cast<std::size_t>(limit) > kAdded ? static_cast<std::size_t>(limit) - kAdded : 0;
    const std::size_t nameLength = target.size() - nameAt;
    std::size_t keep = std::min(nameLength, room);
    while (keep > 0 && keep < nameLength &&
           (static_cast<unsigned char>(target[nameAt + keep]) & 0xC0) == 0x80)
        --keep;
    return target.substr(0, nameAt) + "." + target.substr(nameAt, keep) + ".XXXXXX";
}

// The file a save lands on. A symbolic link is followed to the file it names (which need not exist
// yet), so the link stays and the file behind it is replaced. False when what is there is no plain
// file (a named pipe, a device, a folder, a loop of links): a save must never turn it into one.
bool ResolveTarget(const std::string& target, std::string& real, bool& exists, mode_t& mode) {
    std::string path = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // Nothing there yet (or an unreachable folder, which creating the file reports).
            real = path;
            exists = false;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string link(PATH_MAX, '\0');
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
                return false;
            link.resize(static_cast<std::size_t>(n));
            path = link.front() == '/' ? link : path.substr(0, NameOffset(path)) + link;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            return false;
        real = path;
        exists = true;
        mode = st.st_mode & 07777;
        return true;
    }
    return false;
}

// The permission bits a newly created file gets from the person's umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

SafeFile::~SafeFile() {
    Abandon();
}

bool SafeFile::Open(const std::string& target) {
    return OpenTemporary(target, true);
}

bool SafeFile::OpenTemporary(const std::string& target, bool durable) {
    Abandon();
    bool exists = false;
    mode_t mode = 0;
    if (!ResolveTarget(target, target_, exists, mode)) {
        failed_ = true;
        return false;
    }
    durable_ = durable;
    if (!CreateLockedTemporary())
        return false;
    // A replaced file keeps its permission bits; a new one gets what the umask allows.
    ::fchmod(fd_, exists ? mode : NewFileMode());
    return true;
}

bool SafeFile::OpenNew(const std::string& target) {
    Abandon();
    // No link is followed: the file takes the name itself, or another.
    target_ = target;
    durable_ = true;
    if (!CreateLockedTemporary())
        return false;
    ::fchmod(fd_, NewFileMode());
    return true;
}

bool SafeFile::CreateLockedTemporary() {
    // The lock tells a later start that this file is being written. A start clearing away
    // abandoned files may catch it between its creation and the lock and remove it; it is then
    // made afresh.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = TemporaryPattern(target_);
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0)
            break;
        struct stat st {};
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
            failed_ = false;
            return true;
        }
        ::close(fd_);
        fd_ = -1;
    }
    temp_.clear();
    failed_ = true;
    return false;
}

bool SafeFile::OpenReusable(const std::string& target) {
    Abandon();
    std::string real;
    bool exists = false;
    mode_t mode = 0;
    if (!ResolveTarget(target, real, exists, mode)) {
        failed_ = true;
        return false;
    }
    const std::size_t nameAt = NameOffset(real);
    std::string spare = real.substr(0, nameAt) + "." + real.substr(nameAt) + ".spare";
    const int fd =
        ::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        fd_ = fd;
        target_ = real;
        temp_ = std::move(spare);
        reusable_ = true;
        durable_ = false;
        written_ = 0;
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    // The spare cannot be used: a fresh temporary file does the same job, only slower.
    return OpenTemporary(real, false);
}

bool SafeFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0 || failed_)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        written_ += n;
    }
    return true;
}

bool SafeFile::Commit() {
    if (fd_ < 0)
        return false;
    bool good = !failed_;
    // A reused spare may be longer than what was written this time.
    if (good && reusable_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
        good = false;
    // The data must be on the disk before the new file takes the old one's name; otherwise a power
    // cut after the swap could leave the name on a file whose blocks were never written.
    if (good && durable_ && ::fdatasync(fd_) != 0)
        good = false;
    // A durable file's data is on the disk already: it stays open, and locked, until it has its
    // name, so that a start clearing away abandoned files never takes it for one.
    if (!durable_ && ::close(fd_) != 0)
        good = false;
    if (!durable_)
        fd_ = -1;
    if (good && reusable_ && ExchangeWithTarget()) {
        reusable_ = false;
        temp_.clear();
        return true;
    }
    reusable_ = false;
    // Swapping the finished file with the old one and then removing the old one replaces it as
    // atomically as a rename does, without the file system's forced write-out of a file renamed
    // over another (which costs more than the whole save).
    if (good && ExchangeWithTarget()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        CloseFile();
        SyncFolder();
        return true;
    }
    if (good && std::rename(temp_.c_str(), target_.c_str()) != 0)
        good = false;
    if (!good)
        ::unlink(temp_.c_str());
    temp_.clear();
    CloseFile();
    if (good)
        SyncFolder();
    return good;
}

bool SafeFile::Flush() {
    if (fd_ < 0 || failed_)
        return false;
    if (!synced_ && ::fdatasync(fd_) != 0)
        failed_ = true;
    synced_ = !failed_;
    return synced_;
}

SafeFile::Published SafeFile::Publish(const std::string& target) {
    if (!Flush()) {
        Abandon();
        return Published::Failed;
    }
    bool taken = false;
    if (!ClaimName(target, taken)) {
        if (taken)
            return Published::NameTaken;
        Abandon();
        return Published::Failed;
    }
    target_ = target;
    temp_.clear();
    CloseFile();
    SyncFolder();
    return Published::Saved;
}

bool SafeFile::ClaimName(const std::string& target, bool& taken) {
    taken = false;
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the no-replace rename: a second name is refused where one exists.
    if (::link(temp_.c_str(), target.c_str()) == 0) {
        ::unlink(temp_.c_str());
        return true;
    }
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // Nor links (FAT): the name is claimed by creating it, and the file renamed over its own claim.
    const int claim =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (claim < 0) {
        taken = errno == EEXIST;
        return false;
    }
    ::close(claim);
    if (std::rename(temp_.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(target.c_str());
    return false;
}

void SafeFile::CloseFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void SafeFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    failed_ = false;
    reusable_ = false;
    synced_ = false;
    written_ = 0;
}

bool SafeFile::ExchangeWithTarget() {
    // Only an existing regular file is swapped out to become the next spare; anything else is
    // left to an ordinary rename (which then fails as it would have anyway).
    struct stat st {};
    if (::lstat(target_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0;
}

void SafeFile::SyncFolder() const {
    if (!durable_)
        return;
    // The new name lives in the folder: until the folder is flushed a power cut may bring back the
    // old name, or none. The file is already in place and its data safe, so a folder that cannot
    // be flushed (some file systems refuse) does not turn the save into a failure.
    const std::size_t nameAt = NameOffset(target_);
    const std::string folder = nameAt == 0 ? std::string(".") : target_.substr(0, nameAt);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int RemoveAbandonedTemporaries(const std::string& folder, bool (*ours)(std::string_view name)) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr)
        return 0;
    const int dirFd = ::dirfd(d);
    int removed = 0;
    constexpr std::size_t kRandom = 6;  // mkstemp's part of the name
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name.size() < kRandom + 3 || name.front() != '.' ||
            name[name.size() - kRandom - 1] != '.')
            continue;
        if (!std::all_of(name.end() - kRandom, name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        if (!ours(name.substr(1, name.size() - kRandom - 2)))
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // Only a plain file no writer holds, and still the one at that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
            ::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

long long FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace qdm
