#include "files/autosave_numbers.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace qdm {
namespace {

constexpr std::size_t kWords = 65536 / 64;

// The number of an entry named "IMG<n>.FIT" in any case, or 0. The digits are those the program
// writes: no leading zero, so "IMG05.FIT" is no autosave name.
unsigned AutosaveNumberOf(const char* name) {
    if (strncasecmp(name, "img", 3) != 0 || name[3] < '1' || name[3] > '9')
        return 0;
    unsigned n = 0;
    const char* p = name + 3;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits == 5)
            return 0;
        n = n * 10 + static_cast<unsigned>(*p - '0');
    }
    return n <= 65535 && strcasecmp(p, ".fit") == 0 ? n : 0;
}

}  // namespace

void AutosaveNumbers::Use(const std::string& folder) {
    struct stat st {};
    const bool there = ::stat(folder.c_str(), &st) == 0;
    if (read_ && folder == folder_ && there && st.st_dev == device_ && st.st_ino == inode_)
        return;
    folder_ = folder;
    device_ = there ? st.st_dev : 0;
    inode_ = there ? st.st_ino : 0;
    Reread();
}

void AutosaveNumbers::Reread() {
    taken_.assign(kWords, 0);
    read_ = true;
    DIR* d = ::opendir(folder_.c_str());
    if (d == nullptr)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (const unsigned n = AutosaveNumberOf(e->d_name); n != 0)
            MarkTaken(static_cast<uint16_t>(n));
    }
    ::closedir(d);
}

bool AutosaveNumbers::Taken(uint16_t number) {
    if (!taken_.empty() && (taken_[number / 64] >> (number % 64) & 1) != 0)
        return true;
    // Put there since the reading: by another program, or by hand.
    struct stat st {};
    if (::lstat(PathOf(number).c_str(), &st) != 0)
        return false;
    MarkTaken(number);
    return true;
}

void AutosaveNumbers::MarkTaken(uint16_t number) {
    if (taken_.empty())
        taken_.assign(kWords, 0);
    taken_[number / 64] |= uint64_t{1} << (number % 64);
}

std::string AutosaveNumbers::PathOf(uint16_t number) const {
    return folder_ + "/IMG" + std::to_string(number) + ".FIT";
}

}  // namespace qdm
