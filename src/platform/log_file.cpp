#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qdm {
namespace {

// Lines beyond this are written out at once (without waiting for the disk), so the buffer never
// grows past it.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string& path, uint32_t nowMs) {
    Close();
    failed_ = false;
    // Without O_NONBLOCK a pipe with no reader would hold the open up for good; with it the open
    // fails instead.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    lastFlushMs_ = nowMs;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    return true;
}

void LogFile::Add(std::string_view text, uint32_t nowMs) {
    if (fd_ < 0)
        return;
    if (buffer_.size() + text.size() > kBufferBytes)
        WriteOut();
    buffer_.append(text);
    if (nowMs - lastFlushMs_ >= kLogFlushMs) {
        Flush();
        lastFlushMs_ = nowMs;
    }
}

void LogFile::WriteOut() {
    std::size_t done = 0;
    while (done < buffer_.size() && !failed_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed_ = true;
        else
            done += static_cast<std::size_t>(n);
    }
    // A failed write drops the lines rather than letting them pile up in memory.
    buffer_.clear();
}

void LogFile::Flush() {
    if (fd_ < 0)
        return;
    WriteOut();
    if (!failed_ && ::fdatasync(fd_) != 0)
        failed_ = true;
}

bool LogFile::Close() {
    if (fd_ < 0)
        return false;
    Flush();
    if (::close(fd_) != 0)
        failed_ = true;
    fd_ = -1;
    return !failed_;
}

}  // namespace qdm
