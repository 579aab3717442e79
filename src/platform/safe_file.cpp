#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qdm {

SafeFile::~SafeFile() {
    Abandon();
}

bool SafeFile::Open(const std::string& target) {
    Abandon();
    target_ = target;
    temp_ = target + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    failed_ = fd_ < 0;
    if (fd_ >= 0)
        ::fchmod(fd_, 0644);
    if (fd_ < 0)
        temp_.clear();
    return fd_ >= 0;
}

bool SafeFile::OpenReusable(const std::string& target) {
    Abandon();
    const std::size_t slash = target.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string spare = target.substr(0, nameAt) + "." + target.substr(nameAt) + ".spare";
    const int fd =
        ::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        fd_ = fd;
        target_ = target;
        temp_ = std::move(spare);
        reusable_ = true;
        written_ = 0;
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    // The spare cannot be used: a fresh temporary file does the same job, only slower.
    return Open(target);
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
    if (::close(fd_) != 0)
        good = false;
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
        return true;
    }
    if (good && std::rename(temp_.c_str(), target_.c_str()) != 0)
        good = false;
    if (!good)
        ::unlink(temp_.c_str());
    temp_.clear();
    return good;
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

long long FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace qdm
