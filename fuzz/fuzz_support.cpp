/*
 * Shared fuzz-target machinery: a per-process scratch folder, whole-file reads and writes through
 * POSIX calls, fixed-length padded input files, sample digests, and an image harness that
 * snapshots and restores the program state. Every I/O step that fails goes through Require, which
 * stops the process via Broken instead of returning an error. PaddedFile writes the whole pad
 * once, then each Lay rewrites only the previous input's ranges and the new ones. ImageHarness
 * records its baseline at the end of its constructor. Restore copies that baseline back only after
 * Changed() was called, and RequireBaseline compares the live state against it.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/fits.h"

namespace qdm::fuzz {
namespace {

// The longest file a loader recognises: a full colour FITS file.
constexpr std::size_t kPadBytes = static_cast<std::size_t>(kFitsFullColourLength);

// Built once on first call by xorshift steps from a fixed nonzero seed, keeping bits 32 to 39 of
// each state, so every padded file and every run sees the same pad.
const uint8_t* Pad() {
    static const std::vector<uint8_t> pad = [] {
        std::vector<uint8_t> bytes(kPadBytes);
        uint64_t x = 0x9E3779B97F4A7C15u;
        for (uint8_t& b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<uint8_t>(x >> 32);
        }
        return bytes;
    }();
    return pad.data();
}

// Uses the error_code overload so that a failed removal during exit neither throws nor stops the
// exit.
void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
}

bool SameDouble(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The flush puts the message out before the trap ends the process, which libFuzzer then reports as
// a crash.
void Broken(const char* what) {
    std::fprintf(stderr, "\n*** broken property: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

// mkdtemp rewrites the XXXXXX of the pattern in place, which is why the pattern itself is
// returned; an unset or empty TMPDIR falls back to /tmp.
const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/qdm-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            Broken("cannot make the scratch folder");
        return pattern;
    }();
    // Registered once, on the first call, after the folder exists; atexit handlers run only on a
    // normal exit, so a trap from Broken leaves the folder behind.
    static const bool removedAtExit = std::atexit(RemoveScratch) == 0;
    (void)removedAtExit;
    return dir;
}

std::string ScratchPath(const std::string& name) {
    return ScratchDir() + "/" + name;
}

// A fresh FileBytes has an empty buffer, so Read sizes it to exactly the file; the resize trims
// any excess before the buffer is moved out through friend access.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    FileBytes file;
    file.Read(path);
    file.buffer_.resize(file.size_);
    return std::move(file.buffer_);
}

// The length comes from seeking to the end, and pread reads from offset 0, so the seek position
// does not matter; a short read breaks rather than retrying.
void FileBytes::Read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot open a file the target wrote");
    const off_t length = ::lseek(fd, 0, SEEK_END);
    Require(length >= 0, "cannot measure a file the target wrote");
    size_ = static_cast<std::size_t>(length);
    // The buffer only grows; bytes past size_ are leftovers from an earlier, longer file.
    if (buffer_.size() < size_)
        buffer_.resize(size_);
    Require(::pread(fd, buffer_.data(), size_, 0) == static_cast<ssize_t>(size_),
            "cannot read a file the target wrote");
    ::close(fd);
}

// Only the first size_ bytes are compared, so leftovers from longer earlier reads never count.
bool FileBytes::operator==(const FileBytes& other) const {
    return size_ == other.size_ && std::memcmp(buffer_.data(), other.buffer_.data(), size_) == 0;
}

// O_TRUNC drops bytes left by a longer earlier input; a zero size skips the write and leaves an
// empty file.
void WriteWholeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "cannot create an input file");
    Require(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size),
            "cannot write an input file");
    ::close(fd);
}

// The whole file is filled with the pad once here; after that, Lay touches only the ranges that
// change.
PaddedFile::PaddedFile(std::string path, long long length)
    : path_(std::move(path)), length_(length) {
    Require(length > 0 && static_cast<std::size_t>(length) <= kPadBytes, "no pad for this length");
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd_ >= 0, "cannot create a padded input file");
    RestorePad({0, static_cast<std::size_t>(length)});
}

PaddedFile::~PaddedFile() {
    ::close(fd_);
}

// pwrite writes at the given offset without moving the file offset; a short write breaks.
void PaddedFile::Put(const uint8_t* bytes, Range range) {
    if (range.size == 0)
        return;
    Require(::pwrite(fd_, bytes, range.size, static_cast<off_t>(range.offset)) ==
                static_cast<ssize_t>(range.size),
            "cannot write a padded input file");
}

// Takes the pad bytes from the same offsets, so those file bytes become what the constructor first
// wrote.
void PaddedFile::RestorePad(Range range) {
    Put(Pad() + range.offset, range);
}

// Old ranges are restored before the new ones are written, so a byte in both ends up with the new
// value. The tail is written after the head and wins where they overlap. Example: length 100,
// tailAt 95, tailSize 10 gives the tail range {95, 5}; tailAt 120 clamps to 100, giving {100, 0},
// which writes nothing.
void PaddedFile::Lay(const uint8_t* head, std::size_t headSize, const uint8_t* tail,
                     std::size_t tailSize, long long tailAt) {
    const auto length = static_cast<std::size_t>(length_);
    const auto at = static_cast<std::size_t>(std::clamp<long long>(tailAt, 0, length_));
    const std::array<Range, 2> next = {Range{0, std::min(headSize, length)},
                                       Range{at, std::min(tailSize, length - at)}};
    for (const Range& old : laid_)
        RestorePad(old);
    Put(head, next[0]);
    Put(tail, next[1]);
    laid_ = next;
}

// The digest depends on the host's byte order, so it is only comparable on one machine.
uint64_t DigestSamples(const uint16_t* samples, std::size_t count) {
    // Four independent lanes over 64-bit words keep this far cheaper than the load it checks.
    uint64_t lanes[4] = {1, 2, 3, 4};
    std::size_t i = 0;
    // Only whole blocks of 16 samples go through the lanes; for example, count 37 gives two blocks
    // of 32 samples, and the last 5 samples go through the tail loop below.
    for (; i + 16 <= count; i += 16) {
        for (std::size_t k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, samples + i + 4 * k, sizeof word);
            lanes[k] = (lanes[k] ^ word) * 0x100000001B3u + (lanes[k] >> 29);
        }
    }
    // The count seeds the tail hash, so it is mixed into the result.
    uint64_t h = count;
    for (; i < count; ++i)
        h = (h ^ samples[i]) * 0x100000001B3u;
    for (const uint64_t lane : lanes)
        h = (h ^ lane) * 0x9E3779B97F4A7C15u;
    return h;
}

// The planes field stays 0 for a non-colour image; multiplying by 31 makes the combination depend
// on plane order.
LoadedImage LoadedImage::Of(const FrameStore& frames) {
    LoadedImage s;
    const auto count = static_cast<std::size_t>(frames.Geometry.PixelCount);
    s.image = DigestSamples(frames.ImageFrame(), count);
    if (frames.ColourImage) {
        for (const uint16_t* plane : frames.ColourPlanes())
            s.planes = s.planes * 31 + DigestSamples(plane, count);
    }
    s.geometry = frames.Geometry;
    s.binnedMode = frames.BinnedMode;
    s.colourImage = frames.ColourImage;
    s.frameMode = frames.FrameMode;
    s.modeCharacter = frames.ModeCharacter;
    s.subFrameBinning = frames.SubFrameBinning;
    std::memcpy(s.history.data(), frames.ProcessingHistory, s.history.size());
    return s;
}

// Checks run in a fixed order and the first difference found is named; geometry is compared byte
// for byte.
const char* LoadedImage::Difference(const LoadedImage& a, const LoadedImage& b) {
    if (a.image != b.image)
        return "image samples";
    if (a.planes != b.planes)
        return "colour planes";
    if (std::memcmp(&a.geometry, &b.geometry, sizeof a.geometry) != 0)
        return "geometry";
    if (a.binnedMode != b.binnedMode || a.colourImage != b.colourImage)
        return "binned or colour flag";
    if (a.frameMode != b.frameMode || a.modeCharacter != b.modeCharacter ||
        a.subFrameBinning != b.subFrameBinning)
        return "frame mode, mode character or sub-frame binning";
    if (a.history != b.history)
        return "processing history";
    return nullptr;
}

bool SameDetails(const FitsDetails& a, const FitsDetails& b) {
    return a.Object == b.Object && a.Observer == b.Observer && a.Origin == b.Origin &&
           a.Telescope == b.Telescope && a.Instrument == b.Instrument && a.DateObs == b.DateObs &&
           a.TimeObs == b.TimeObs && a.Filter == b.Filter && a.HistoryText == b.HistoryText &&
           a.CommentText == b.CommentText && SameDouble(a.PixelWidth, b.PixelWidth) &&
           SameDouble(a.PixelHeight, b.PixelHeight) &&
           SameDouble(a.ExposureSeconds, b.ExposureSeconds) &&
           SameDouble(a.FocalLength, b.FocalLength) && SameDouble(a.Aperture, b.Aperture) &&
           a.UtOffsetHours == b.UtOffsetHours && a.EightBitFits == b.EightBitFits &&
           a.UnsignedFits == b.UnsignedFits;
}

// The baseline is set up first, and SetGeometry runs after the flags; only then is every part that
// Restore and BaselineDifference use snapshotted.
ImageHarness::ImageHarness() : root(ScratchDir()) {
    // The store starts with its ramp; the baseline adds colour planes and a state unlike any
    // that a load sets, so that a refused load that touched any of it shows.
    frames.ColourImage = 1;
    // Each plane gets its own ramp, for example plane 1, sample 2 holds 2 * 5 + 977 = 987, so the
    // planes differ from each other and from the image.
    for (std::size_t p = 0; p < 3; ++p) {
        uint16_t* plane = frames.ColourPlanes()[p];
        for (std::size_t i = 0; i < kFrameSamples; ++i)
            plane[i] = static_cast<uint16_t>(i * (2 * p + 3) + 977 * p);
    }
    frames.FrameMode = 1;
    frames.ModeCharacter = '1';
    frames.SubFrameBinning = '3';
    AddHistory(frames, "Baseline stretch");
    AddHistory(frames, "Baseline filter");
    frames.CurrentImageName = "baseline";
    SetGeometry(frames);
    fits.Object = "Baseline object";
    fits.Observer = "Baseline observer";
    fits.HistoryText = "Baseline history text";
    fits.PixelWidth = 0.009;
    fits.ExposureSeconds = 12.5;
    fits.UnsignedFits = 1;
    std::memcpy(files.Trailer, "BASELINE 7", sizeof files.Trailer);
    files.AutosaveCursor = 17;

    image_.assign(frames.ImageFrame(), frames.ImageFrame() + kFrameSamples);
    for (std::size_t p = 0; p < 3; ++p)
        planes_[p].assign(frames.ColourPlanes()[p], frames.ColourPlanes()[p] + kFrameSamples);
    geometry_ = frames.Geometry;
    binnedMode_ = frames.BinnedMode;
    colourImage_ = frames.ColourImage;
    frameMode_ = frames.FrameMode;
    modeCharacter_ = frames.ModeCharacter;
    subFrameBinning_ = frames.SubFrameBinning;
    std::memcpy(history_.data(), frames.ProcessingHistory, history_.size());
    imageName_ = frames.CurrentImageName;
    fits_ = fits;
    files_ = files;
}

// When the last load was refused and RequireBaseline passed, Changed was not called and nothing is
// copied.
void ImageHarness::Restore() {
    if (!changed_)
        return;
    std::memcpy(frames.ImageFrame(), image_.data(), kFrameBytes);
    for (std::size_t p = 0; p < 3; ++p)
        std::memcpy(frames.ColourPlanes()[p], planes_[p].data(), kFrameBytes);
    frames.Geometry = geometry_;
    frames.BinnedMode = binnedMode_;
    frames.ColourImage = colourImage_;
    frames.FrameMode = frameMode_;
    frames.ModeCharacter = modeCharacter_;
    frames.SubFrameBinning = subFrameBinning_;
    std::memcpy(frames.ProcessingHistory, history_.data(), history_.size());
    frames.CurrentImageName = imageName_;
    fits = fits_;
    files = files_;
    changed_ = false;
}

// Unlike LoadedImage::Difference, this compares full samples rather than digests, and also the
// image name, FITS details, trailer and autosave cursor.
const char* ImageHarness::BaselineDifference() const {
    if (std::memcmp(frames.ImageFrame(), image_.data(), kFrameBytes) != 0)
        return "image samples";
    for (std::size_t p = 0; p < 3; ++p) {
        if (std::memcmp(frames.ColourPlanes()[p], planes_[p].data(), kFrameBytes) != 0)
            return "colour planes";
    }
    if (std::memcmp(&frames.Geometry, &geometry_, sizeof geometry_) != 0)
        return "geometry";
    if (frames.BinnedMode != binnedMode_ || frames.ColourImage != colourImage_)
        return "binned or colour flag";
    if (frames.FrameMode != frameMode_ || frames.ModeCharacter != modeCharacter_ ||
        frames.SubFrameBinning != subFrameBinning_)
        return "frame mode, mode character or sub-frame binning";
    if (std::memcmp(frames.ProcessingHistory, history_.data(), history_.size()) != 0)
        return "processing history";
    if (frames.CurrentImageName != imageName_)
        return "image name";
    if (!SameDetails(fits, fits_))
        return "FITS details";
    if (std::memcmp(files.Trailer, files_.Trailer, sizeof files.Trailer) != 0 ||
        files.AutosaveCursor != files_.AutosaveCursor)
        return "trailer or autosave cursor";
    return nullptr;
}

void ImageHarness::RequireBaseline(const char* what) const {
    if (const char* part = BaselineDifference()) {
        std::fprintf(stderr, "\n*** changed: %s\n", part);
        Broken(what);
    }
}

// The i + 1 < argc bound ignores a trailing flag that has no folder; the first occurrence wins.
std::optional<std::string> SeedFolder(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--make-seeds") == 0)
            return std::string(argv[i + 1]);
    }
    return std::nullopt;
}

// This overload of create_directories throws on failure rather than breaking through Require.
void WriteSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder + "/" + name, bytes.data(), bytes.size());
}

}  // namespace qdm::fuzz
