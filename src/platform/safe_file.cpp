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
    }
    return true;
}

bool SafeFile::Commit() {
    if (fd_ < 0)
        return false;
    bool good = !failed_;
    if (::close(fd_) != 0)
        good = false;
    fd_ = -1;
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
}

long long FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace qdm
