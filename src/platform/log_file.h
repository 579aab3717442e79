#pragma once
// A log that grows while the program runs (the guide log). Lines gather in a buffer of fixed size
// that goes to the disk every few seconds of the program's clock and at the end, so a process that
// is killed, or a power cut, costs at most the last seconds, and the memory it takes stays the
// same however long the night. An existing file is added to, never replaced.

#include <cstdint>
#include <string>
#include <string_view>

namespace qdm {

// How long lines may wait in the buffer before they are put on the disk.
constexpr uint32_t kLogFlushMs = 2000;

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens `path` for adding, creating it when missing. False when it cannot be opened or is
    // no plain file (a named pipe would hold the program up, a device would swallow the lines).
    // `nowMs` starts the flush interval.
    bool Open(const std::string& path, uint32_t nowMs);
    // Adds the text; once kLogFlushMs have passed on the program's clock since the last flush,
    // everything added so far is put on the disk.
    void Add(std::string_view text, uint32_t nowMs);
    // Writes out what is buffered and waits for it to reach the disk.
    void Flush();
    // Flushes and closes. False when a write or a flush failed since Open.
    bool Close();
    bool ok() const { return fd_ >= 0 && !failed_; }

  private:
    void WriteOut();

    int fd_ = -1;
    bool failed_ = false;
    uint32_t lastFlushMs_ = 0;
    std::string buffer_;
};

}  // namespace qdm
