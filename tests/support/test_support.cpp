/*
 * Test helpers built on the file system and POSIX limits: a temporary folder that deletes itself,
 * whole-file reads and writes, a before-and-after check that a failed write left a file and its
 * folder as they were, a scoped lower file-size limit, and a search for the brightest guider
 * sample. KeptFileCheck is built before the failing write and Verify is called after it; both take
 * the existence, kind, bytes and folder listing the same way.
 */
#include "support/test_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qdm::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place inside pattern's buffer and creates the
    // folder, so pattern holds the final path afterwards; failure aborts the whole test program.
    std::string pattern = (std::filesystem::temp_directory_path() / "qdm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Sorting makes the comparison independent of directory order; an unreadable folder gives an
    // empty list.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

KeptFileCheck::KeptFileCheck(std::string path)
    : path_(std::move(path)),
      existed_(std::filesystem::exists(std::filesystem::symlink_status(path_))),
      regular_(IsRegular(path_)),
      bytes_(regular_ ? ReadBytes(path_) : std::vector<unsigned char>{}),
      entries_(EntriesOf(std::filesystem::path(path_).parent_path())) {}

void KeptFileCheck::Verify() const {
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path_)), existed_) << path_;
    EXPECT_EQ(IsRegular(path_), regular_) << path_;
    if (regular_) {
        EXPECT_EQ(ReadBytes(path_), bytes_) << path_ << " changed";
    }
    EXPECT_EQ(EntriesOf(std::filesystem::path(path_).parent_path()), entries_)
        << "something was left beside " << path_;
}

FileSizeLimit::FileSizeLimit(long long bytes) {
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    previous_ = static_cast<long long>(lim.rlim_cur);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves; the hard limit stays as read.
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    // Restores the soft limit saved at construction, then the earlier SIGXFSZ handler.
    lim.rlim_cur = static_cast<rlim_t>(previous_);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, previousHandler_);
}

IntPair BrightestGuiderSample(const FrameStore& frames, int32_t x0, int32_t x1, int32_t y0,
                              int32_t y1) {
    const uint16_t* g = frames.GuideFrame();
    IntPair best{0, 0};
    uint16_t peak = 0;
    // Scans row by row with a strict >, so among equal peaks the first one found wins; when every
    // sample is 0 the result stays {0, 0}, which may lie outside the window.
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (g[y * kGuideWidth + x] > peak) {
                peak = g[y * kGuideWidth + x];
                best = {x, y};
            }
    return best;
}

}  // namespace qdm::test
