#pragma once
// Writes a file so that a failed save never destroys the one that was there: the bytes go to a
// temporary file beside the target, which replaces the target only when every write succeeded.
// A file opened with Open holds the user's data: Commit puts its bytes on the disk before they
// replace the old file and makes the new name durable before reporting success, so that a power
// cut costs at most the file being written.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qdm {

class SafeFile {
  public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary file beside `target`: a hidden name in the same folder, shortened so
    // that it stays within the file system's name limit whatever the target's name. A symbolic
    // link is followed: the file it names is replaced and the link stays. False when it cannot be
    // created, and when what is at `target` is no plain file (a named pipe, a device, a folder),
    // which a save must never replace. The new file keeps the permission bits of the file it
    // replaces, or takes the umask's.
    bool Open(const std::string& target);
    // For a file that is rewritten again and again (the display bitmaps, on every frame): the
    // temporary file is a hidden spare beside the target, ".<name>.spare", overwritten in place,
    // and Commit exchanges it with the target, so the previous version becomes the next spare.
    // A rewrite then lands on pages the page cache already holds instead of a new file's. A failed
    // write removes the spare and leaves the target untouched, as with Open.
    // These files are not flushed to the disk: the display rebuilds them from the frame on every
    // change, so losing one to a power cut costs nothing, while a flush per frame would cost more
    // than the whole rebuild.
    bool OpenReusable(const std::string& target);
    // Writes all `size` bytes; false on a short or failed write (and every later write fails too).
    bool Write(const void* data, std::size_t size);
    // Writes the parts one after another as Write would, in as few calls as the system allows, so
    // that pieces lying apart in memory need not be gathered into one buffer first. The parts are
    // used up: a partly written one is advanced past what went out.
    bool WriteGather(std::span<iovec> parts);
    // Closes and renames over the target (flushing first, unless opened reusable). False when
    // anything failed; the target is then untouched and the temporary file is gone.
    bool Commit();
    // Drops the temporary file; the target is untouched.
    void Abandon();

    bool ok() const { return fd_ >= 0 && !failed_; }

  private:
    bool OpenTemporary(const std::string& target, bool durable);
    bool ExchangeWithTarget();
    void SyncFolder() const;

    int fd_ = -1;
    bool failed_ = false;
    bool reusable_ = false;
    bool durable_ = true;
    long long written_ = 0;
    std::string target_;
    std::string temp_;
};

// The length of a regular file, or -1 when it is missing or not a regular file.
long long FileLength(const std::string& path);

}  // namespace qdm
