#pragma once
// The data root: the one folder that stands in for the drives the program's stored paths name.
// "c:\autosave\QDM_R4C.ini" lives at ROOT/c/autosave/QDM_R4C.ini; a Linux path is used as it is.

#include <string>
#include <string_view>

namespace qdm {

class DataRoot {
  public:
    explicit DataRoot(std::string root);

    // --root, else QDM_R4C_ROOT, else ~/.local/share/qdm-r4c (or ./qdm-r4c-data without HOME).
    static std::string Choose(std::string_view fromCommandLine);

    const std::string& Root() const { return root_; }

    // Maps a stored path to the file system. A drive letter goes under ROOT/<letter>/ and "\" reads
    // as "/". Each component matches an existing entry without regard to case, as the stored paths
    // were written for a file system that ignores case; a missing one is used as written.
    std::string Map(std::string_view stored) const;

  private:
    std::string root_;
};

// Holds an exclusive lock on a folder for its lifetime, so that programs sharing the folder take
// turns. Where the file system has no locks, or a holder never lets go, nothing is held.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// True when a stored drive path ("c:\\..\\escaped") has a ".." component. Mapped, it would climb
// out of ROOT/<letter> and so out of the data root: callers refuse such a path rather than map it.
bool ClimbsOutOfDrive(std::string_view stored);

// Creates one directory; false when it already existed or could not be made.
bool MakeDirectory(const std::string& path);
// Creates a directory and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);
bool IsDirectory(const std::string& path);
// True when anything at all is at `path`: a file, a folder, a pipe, even a dangling link.
bool EntryExists(const std::string& path);
// The directory part of a path (without the trailing slash), or "." for a bare name.
std::string ParentOf(const std::string& path);
// The absolute folder a file is in (the plain parent when the path cannot be made absolute).
std::string AbsoluteDirectoryOf(const std::string& path);
// The last component of a path.
std::string FileTitle(const std::string& path);

}  // namespace qdm
