#pragma once
// Reading a file in exact-size pieces: a short read is a failure, never a partial success.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdm {

class InputFile {
  public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The length of the open file, or -1 when it is not a regular file.
    long long Length() const;
    // Reads exactly `size` bytes; false on a short or failed read.
    bool Read(void* data, std::size_t size);

    // The errno of a failed open (0 when open).
    int OpenError() const { return openError_; }

  private:
    int fd_;
    int openError_ = 0;
};

// A small configuration text read whole: Missing when there is no such file, Refused (with the
// reason in `problem`) when something is there that cannot be used (a folder, a pipe, a device,
// an unreadable file, or more than `maxBytes`).
enum class SmallTextRead { Read, Missing, Refused };
SmallTextRead ReadSmallText(const std::string& path, std::size_t maxBytes, std::string& text,
                            std::string& problem);

}  // namespace qdm
