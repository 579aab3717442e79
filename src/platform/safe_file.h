#pragma once
// Writes a file so that a failed save never destroys the one that was there: the bytes go to a
// temporary file beside the target, which replaces the target only when every write succeeded.
// A file opened with Open holds the user's data: Commit puts its bytes on the disk before they
// replace the old file and makes the new name durable before reporting success, so that a power
// cut costs at most the file being written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // replaces, or takes the umask's. The temporary file is locked (flock) while it is open, which
    // tells RemoveAbandonedTemporaries that its writer is still at work.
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
    // For a file that must never take the place of another (a numbered autosave): Publish gives it
    // a name only when that name is free, and says so when it is not, keeping the file for another
    // name. Commit is not used with it.
    bool OpenNew(const std::string& target);
    // Writes all `size` bytes; false on a short or failed write (and every later write fails too).
    bool Write(const void* data, std::size_t size);
    // Closes and renames over the target (flushing first, unless opened reusable). False when
    // anything failed; the target is then untouched and the temporary file is gone.
    bool Commit();
    // After OpenNew: puts the file's bytes on the disk and gives it the name `target` (any name in
    // the temporary file's folder) without ever replacing what is there. NameTaken leaves the file
    // open for another try under another name; Failed drops it.
    enum class Published { Saved, NameTaken, Failed };
    // Puts the bytes written so far on the disk ahead of Publish, which then only names the file.
    bool Flush();
    Published Publish(const std::string& target);
    // Drops the temporary file; the target is untouched.
    void Abandon();

    bool ok() const { return fd_ >= 0 && !failed_; }

  private:
    bool OpenTemporary(const std::string& target, bool durable);
    bool ExchangeWithTarget();
    bool CreateLockedTemporary();
    bool ClaimName(const std::string& target, bool& taken);
    void CloseFile();
    void SyncFolder() const;

    int fd_ = -1;
    bool failed_ = false;
    bool reusable_ = false;
    bool durable_ = true;
    bool synced_ = false;
    long long written_ = 0;
    std::string target_;
    std::string temp_;
};

// Removes from `folder` the temporary files (".<name>.XXXXXX") that a save which never finished
// left behind, when `ours(name)` says the target name is one the program writes there. A file that
// is still being written is locked by its writer and stays. Returns how many were removed.
int RemoveAbandonedTemporaries(const std::string& folder, bool (*ours)(std::string_view name));

// The length of a regular file, or -1 when it is missing or not a regular file.
long long FileLength(const std::string& path);

}  // namespace qdm
