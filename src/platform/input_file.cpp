/*
 * Opens a file read-only without blocking, gives its length only when it is a regular file, and
 * reads exact byte counts. ReadSmallText uses these in turn to load a size-capped text file,
 * telling a missing file apart from one refused with a reason.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qdm {

// Non-blocking, so that a named pipe or a device chosen in place of a file is refused by its
// length instead of hanging the open until some writer appears; a regular file reads as usual.
InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0)
        openError_ = errno;
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

long long InputFile::Length() const {
    struct stat st {};
    // -1 also stands for any non-regular file, which is how a pipe or device is refused before any
    // read.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

bool InputFile::Read(void* data, std::size_t size) {
    if (fd_ < 0)
        return false;
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `size` bytes came, and that counts as failure.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

SmallTextRead ReadSmallText(const std::string& path, std::size_t maxBytes, std::string& text,
                            std::string& problem) {
    text.clear();
    problem.clear();
    InputFile file(path);
    if (!file.ok()) {
        // Only a file that does not exist is Missing; every other open error is Refused with the
        // system's message.
        if (file.OpenError() == ENOENT)
            return SmallTextRead::Missing;
        problem = std::string("it cannot be opened (") + std::strerror(file.OpenError()) + ")";
        return SmallTextRead::Refused;
    }
    const long long length = file.Length();
    if (length < 0) {
        problem = "it is not a plain file";
        return SmallTextRead::Refused;
    }
    // With maxBytes 4096, a 5000-byte file is refused unread.
    if (static_cast<unsigned long long>(length) > maxBytes) {
        problem = "it holds " + std::to_string(length) + " bytes, more than the " +
                  std::to_string(maxBytes) + " such a file may have";
        return SmallTextRead::Refused;
    }
    text.resize(static_cast<std::size_t>(length));
    if (!file.Read(text.data(), text.size())) {
        text.clear();
        problem = "it could not be read";
        return SmallTextRead::Refused;
    }
    return SmallTextRead::Read;
}

}  // namespace qdm
