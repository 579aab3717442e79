#pragma once
// Reading a file in exact-size pieces: a short read is a failure, never a partial success.

#include <bit>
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

// Turns 16-bit samples read as little-endian bytes into native values, in place.
inline void LittleEndianToNative(uint16_t* samples, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<uint16_t>((samples[i] << 8) | (samples[i] >> 8));
    } else {
        (void)samples;
        (void)count;
    }
}

}  // namespace qdm
