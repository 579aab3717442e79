/*
 * Maps the paths the program stores (drive letters, backslashes, names written for a file system
 * that ignores case) onto the local file system, and supplies small file-system helpers. Map picks
 * a base folder, splits the stored path into components and resolves each one through MatchEntry
 * inside the folder the earlier components led to, so one lookup depends on the one before it.
 * FolderLock takes an flock on an open folder descriptor and keeps it until it is destroyed. The
 * remaining functions wrap stat, mkdir and string slicing.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace qdm {
namespace {

// Only the letter and the colon are checked, so "c:" alone and "c:name" both count as drive paths.
bool HasDrive(std::string_view p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Finds an entry of `dir` equal to `name` without regard to case.
std::string MatchEntry(const std::string& dir, const std::string& name) {
    // The name as written is there: the folder, which may hold a night's frames, is not read.
    struct stat st {};
    if (::lstat((dir + "/" + name).c_str(), &st) == 0)
        return name;
    // An empty `dir` is the file-system root: Map starts absolute paths from an empty base.
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr)
        return name;
    std::string found = name;
    bool exact = false;
    bool folded = false;
    // An exact match anywhere in the folder wins. Otherwise the first case-insensitive match in
    // readdir order is used, and that order is unsorted, so with "Foo" and "FOO" both present the
    // choice depends on the folder.
    while (dirent* e = readdir(d)) {
        if (name == e->d_name) {
            exact = true;
            break;
        }
        if (!folded && strcasecmp(name.c_str(), e->d_name) == 0) {
            found = e->d_name;
            folded = true;
        }
    }
    closedir(d);
    return exact ? name : found;
}

}  // namespace

// "/data//" becomes "/data", while "/" alone is kept.
DataRoot::DataRoot(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

std::string DataRoot::Choose(std::string_view fromCommandLine) {
    if (!fromCommandLine.empty())
        return std::string(fromCommandLine);
    // An empty variable counts as unset.
    if (const char* env = std::getenv("QDM_R4C_ROOT"); env != nullptr && *env != '\0')
        return env;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/.local/share/qdm-r4c";
    return "qdm-r4c-data";
}

std::string DataRoot::Map(std::string_view stored) const {
    std::string base;
    std::string_view rest = stored;
    if (HasDrive(stored)) {
        // The drive letter is lowercased and not matched against the disk, so "C:" and "c:" both
        // land in ROOT/c. With root "/r", "C:\Autosave\x.ini" starts from "/r/c" with rest
        // "\Autosave\x.ini".
        base = root_ + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(stored[0])));
        rest = stored.substr(2);
    } else if (!stored.empty() && (stored[0] == '/' || stored[0] == '\\')) {
        // An empty base makes the first component add the leading '/', giving "/part/...".
        base = "";
    } else {
        // A relative name stays relative to the current directory.
        base = ".";
    }
    std::vector<std::string> parts;
    std::string part;
    // Repeated separators give no empty components: "a\\\\b" splits into "a" and "b".
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);

    std::string out = base;
    for (const auto& p : parts) {
        // "." and ".." are kept as written and not matched. Later components are then looked up
        // through them, which the file system resolves.
        if (p == "." || p == "..") {
            out += '/';
            out += p;
            continue;
        }
        const std::string entry = MatchEntry(out, p);
        out += '/';
        out += entry;
    }
    // Only "/" or "\" alone, or an empty rooted path, leave `out` empty.
    if (out.empty())
        return std::string(1, '/');
    // This drops the "./" that the base added: "a\b" becomes "./a/b", then "a/b". An empty
    // relative path returns ".".
    if (base == "." && out.size() > 2)
        return std::string(std::string_view(out).substr(2));
    return out;
}

bool ClimbsOutOfDrive(std::string_view stored) {
    if (!HasDrive(stored))
        return false;
    // "c:..\x" yields ".." as its first component, which is true. "c:\a..b" has no component equal
    // to "..", which is false. A leading separator gives an empty first component, and that is
    // skipped.
    std::string_view rest = stored.substr(2);
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\\/");
        if (rest.substr(0, end) == "..")
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The result of creating the parents is ignored: only the final mkdir, or finding a folder already
// there (possibly made by another process meanwhile), decides the result. Recursion stops at "."
// and "/".
bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path))
        return !path.empty();
    const std::string parent = ParentOf(path);
    if (parent != path && parent != "." && parent != "/")
        MakeDirectories(parent);
    return MakeDirectory(path) || IsDirectory(path);
}

// "a" gives ".", "/a" gives "/" and "a/b/" gives "a/b", since a trailing slash is not trimmed.
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string AbsoluteDirectoryOf(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? ParentOf(path) : absolute.parent_path().string();
}

FolderLock::FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // Each holder keeps it for a few milliseconds. One that never lets go (a process stopped in a
    // debugger, a hung network mount) is waited for ten seconds at most.
    for (int tries = 0; tries < 1000; ++tries) {
        // 1000 tries with 10 ms pauses make the ten-second limit.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return;
        // Any other error, such as a file system without locks, ends the tries at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::close(fd_);
    // On failure the descriptor is closed, so held() is false.
    fd_ = -1;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string FileTitle(const std::string& path) {
    // Both separators count, so stored and mapped paths work alike. A trailing separator gives an
    // empty title.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace qdm
