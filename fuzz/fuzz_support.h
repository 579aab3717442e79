#pragma once
// What the fuzz targets share: a quiet host, the process's scratch folder, input files laid out
// to the exact lengths the image loaders recognise, the image state a load may change, and the
// --make-seeds mode.
//
// A target checks properties, not only that nothing crashed. A broken property stops the process
// through Broken(), which libFuzzer reports as a crash and keeps the input of.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "core/quiet_host.h"
#include "core/settings.h"
#include "files/file_context.h"
#include "files/file_state.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace qdm::fuzz {

[[noreturn]] void Broken(const char* what);
inline void Require(bool holds, const char* what) {
    if (!holds)
        Broken(what);
}

// The input, read a byte at a time; 0 once it is used up.
class Feed {
  public:
    void Reset(const uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        at_ = 0;
    }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    std::string Text(std::size_t most) {
        const std::size_t n = std::min<std::size_t>(Byte() % (most + 1), size_ - at_);
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }
    // Up to `into.size()` bytes of the input; how many is the input's choice.
    std::size_t Bytes(std::span<uint8_t> into) {
        const std::size_t n =
            std::min({static_cast<std::size_t>(Byte()), into.size(), size_ - at_});
        std::copy_n(data_ + at_, n, into.begin());
        at_ += n;
        return n;
    }
    // Fills `into` with what is left of the input, repeated; a fixed pattern when nothing is.
    void Fill(std::span<uint8_t> into) const {
        const std::size_t left = size_ - at_;
        if (left == 0) {
            std::fill(into.begin(), into.end(), uint8_t{0x5A});
            return;
        }
        // The pattern once, then what is filled doubled until the reply is full.
        std::size_t filled = std::min(left, into.size());
        std::memcpy(into.data(), data_ + at_, filled);
        while (filled < into.size()) {
            const std::size_t n = std::min(filled, into.size() - filled);
            std::memcpy(into.data() + filled, into.data(), n);
            filled += n;
        }
    }

  private:
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

// Shows nothing and answers no question: the loaders under test ask none.
using QuietHost = qdm::QuietHost;

// A folder of this process under $TMPDIR (else /tmp), made on first use and reused by every
// input; removed when the process exits normally.
const std::string& ScratchDir();
std::string ScratchPath(const std::string& name);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The bytes of a file, read into a buffer that is kept and only grows: the image targets read
// files of megabytes several times for every input.
class FileBytes {
  public:
    void Read(const std::string& path);
    std::size_t size() const { return size_; }
    bool operator==(const FileBytes& other) const;

  private:
    friend std::vector<uint8_t> ReadWholeFile(const std::string& path);
    std::vector<uint8_t> buffer_;
    std::size_t size_ = 0;
};
void WriteWholeFile(const std::string& path, const uint8_t* data, std::size_t size);

// A file of one fixed length whose bytes are a fixed pseudo-random pad, except where an input
// lays its own bytes. Only the bytes that differ from the previous input's are rewritten, so a
// megabyte file costs an input no more than its few kilobytes.
class PaddedFile {
  public:
    PaddedFile(std::string path, long long length);
    ~PaddedFile();
    PaddedFile(const PaddedFile&) = delete;
    PaddedFile& operator=(const PaddedFile&) = delete;

    // `head` from offset 0 and `tail` from offset `tailAt`, each cut to the file; the pad
    // everywhere else.
    void Lay(const uint8_t* head, std::size_t headSize, const uint8_t* tail, std::size_t tailSize,
             long long tailAt);
    const std::string& path() const { return path_; }
    long long length() const { return length_; }

  private:
    struct Range {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    void Put(const uint8_t* bytes, Range range);
    void RestorePad(Range range);

    std::string path_;
    long long length_;
    int fd_;
    std::array<Range, 2> laid_{};
};

// A digest of `count` samples; equal samples give equal digests.
uint64_t DigestSamples(const uint16_t* samples, std::size_t count);

// What a successful load decides about the current image, and that a save and reload must give
// back: the samples (and colour planes of a colour image), geometry, flags and history.
struct LoadedImage {
    uint64_t image = 0;
    uint64_t planes = 0;
    FrameGeometry geometry{};
    int32_t binnedMode = 0;
    int32_t colourImage = 0;
    int32_t frameMode = 0;
    char modeCharacter = 0;
    char subFrameBinning = 0;
    std::array<char, sizeof FrameStore::ProcessingHistory> history{};

    static LoadedImage Of(const FrameStore& frames);
    // The name of the first part that differs, or nothing.
    static const char* Difference(const LoadedImage& a, const LoadedImage& b);
};

// The program state the image loaders work on, built once per process. Before every input it is
// put back to one baseline: a full-frame colour image with its own samples, planes, history,
// FITS details and trailer, so that every input starts from the same state (a crash reproduces
// from its input alone) and a refused load is checked against all of it.
class ImageHarness {
  public:
    ImageHarness();
    FileContext io() { return {host, clock, root, frames, settings, fits, files}; }
    // Back to the baseline, when a load has changed the state since.
    void Restore();
    // The state is not the baseline any more.
    void Changed() { changed_ = true; }
    // Breaks with `what` and the part that differs unless the state is exactly the baseline.
    void RequireBaseline(const char* what) const;

    QuietHost host;
    VirtualClock clock;
    DataRoot root;
    FrameStore frames;
    ProgramSettings settings;
    FitsDetails fits;
    FileState files;

  private:
    const char* BaselineDifference() const;

    std::vector<uint16_t> image_;
    std::array<std::vector<uint16_t>, 3> planes_;
    FrameGeometry geometry_{};
    int32_t binnedMode_ = 0;
    int32_t colourImage_ = 0;
    int32_t frameMode_ = 0;
    char modeCharacter_ = 0;
    char subFrameBinning_ = 0;
    std::array<char, sizeof FrameStore::ProcessingHistory> history_{};
    std::string imageName_;
    FitsDetails fits_;
    FileState files_;
    bool changed_ = false;
};

bool SameDetails(const FitsDetails& a, const FitsDetails& b);

// "--make-seeds DIR" among the arguments: the folder to write the seed inputs to.
std::optional<std::string> SeedFolder(int argc, char** argv);
void WriteSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes);

}  // namespace qdm::fuzz

// libFuzzer's two entry points for a target file that defines, in qdm::fuzz, `TheTarget()` (the
// one target of the process, with a Run(data, size)) and `MakeSeeds(folder)`: with
// --make-seeds FOLDER the process writes the seeds and ends, otherwise it fuzzes.
#define QDM_FUZZ_ENTRY_POINTS()                                                    \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                 \
        if (const auto folder = qdm::fuzz::SeedFolder(*argc, *argv)) {             \
            qdm::fuzz::MakeSeeds(*folder);                                         \
            std::exit(0);                                                          \
        }                                                                          \
        qdm::fuzz::TheTarget();                                                    \
        return 0;                                                                  \
    }                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { \
        qdm::fuzz::TheTarget().Run(data, size);                                    \
        return 0;                                                                  \
    }
