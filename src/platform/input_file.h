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

  private:
    int fd_;
};

}  // namespace qdm
