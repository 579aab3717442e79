#include "files/native_raw.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/messages.h"
#include "files/file_context.h"
#include "platform/byte_order.h"
#include "platform/input_file.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

constexpr std::size_t kBinnedPlaneBytes =
    static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight * 2;
constexpr std::size_t kFullPlaneBytes = kFrameBytes;
constexpr std::size_t kTrailerBytes = 10;

constexpr long long kBinnedLength = kNativeBinnedLength;
constexpr long long kPlainFullLength = kNativePlainFullLength;
constexpr long long kFullLength = kNativeFullLength;
constexpr long long kFullColourLength = kNativeFullColourLength;

static_assert(kBinnedPlaneBytes + kTrailerBytes == kBinnedLength);
static_assert(kFullPlaneBytes == kPlainFullLength);
static_assert(4 * kFullPlaneBytes + kTrailerBytes == kFullColourLength);

// The planes of a colour file in file order: red, green, blue; in memory red, blue, green.
constexpr int kFilePlaneOrder[3] = {0, 2, 1};

// Writes one plane of `sampleCount` samples in ten equal blocks, staged through `staging`.
bool WritePlane(SafeFile& file, const uint16_t* plane, std::size_t sampleCount, uint8_t* staging) {
    const std::size_t blockSamples = sampleCount / 10;
    for (int block = 0; block < 10; ++block) {
        if (!file.Write(LittleEndianBytes(plane + block * blockSamples, blockSamples, staging),
                        blockSamples * 2))
            return false;
    }
    return true;
}

// Reads `bytes` of little-endian samples.
bool ReadSamples(InputFile& file, uint16_t* out, std::size_t bytes) {
    if (!file.Read(out, bytes))
        return false;
    LittleEndianToNative(out, bytes / 2);
    return true;
}

// Moves the three planes that follow a binned image plane in a full-size buffer into `planes`.
void SplitBinnedColour(const uint16_t* fullPlane, const std::array<uint16_t*, 3>& planes) {
    const std::size_t samples = kBinnedPlaneBytes / 2;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(planes[static_cast<std::size_t>(kFilePlaneOrder[i])],
                    fullPlane + (static_cast<std::size_t>(i) + 1) * samples, kBinnedPlaneBytes);
    }
}

void SetTrailer(char (&trailer)[10], const char* type, char mode) {
    std::memset(trailer, ' ', sizeof trailer);
    std::memcpy(trailer, type, 7);
    trailer[7] = mode;
}

// Ends a save with the trailer; any failed write on the way is reported as message 18.
int FinishSave(FileContext io, SafeFile& file, const char (&trailer)[10], bool good) {
    good = good && file.Write(trailer, sizeof trailer) && file.Commit();
    if (!good) {
        ShowMessage(io.host, kMsgNativeCreateFailed);
        return 1;
    }
    std::memcpy(io.files.Trailer, trailer, sizeof trailer);
    return 0;
}

}  // namespace

int SaveNative(FileContext io, const std::string& path) {
    FrameStore& frames = io.frames;
    SafeFile file;
    if (!file.Open(path)) {
        ShowMessage(io.host, kMsgNativeSaveFailed);
        return 1;
    }
    WaitCursor wait(io.host);
    char trailer[10];
    std::memset(trailer, ' ', sizeof trailer);
    uint8_t* staging = frames.SaveBytes();
    const bool colour = frames.ColourImage != 0;
    bool good = true;
    if (frames.BinnedMode && !colour) {
        good = WritePlane(file, frames.ImageFrame(), kBinnedPlaneBytes / 2, staging);
        SetTrailer(trailer, "BINNED ", frames.ModeCharacter);
    } else if (!frames.BinnedMode) {
        // Chosen by the geometry, not by the mode character alone: a full frame with a stale
        // binned mode character would otherwise be saved as a quarter of itself.
        good = WritePlane(file, frames.ImageFrame(), kFrameSamples, staging);
        for (int i = 0; good && colour && i < 3; ++i) {
            good = WritePlane(file,
                              frames.ColourPlanes()[static_cast<std::size_t>(kFilePlaneOrder[i])],
                              kFrameSamples, staging);
        }
        SetTrailer(trailer, "HIRES  ", '1');
    } else {
        good = WritePlane(file, frames.ImageFrame(), kBinnedPlaneBytes / 2, staging);
        for (int i = 0; good && i < 3; ++i) {
            good = WritePlane(file,
                              frames.ColourPlanes()[static_cast<std::size_t>(kFilePlaneOrder[i])],
                              kBinnedPlaneBytes / 2, staging);
        }
        SetTrailer(trailer, "SUBFRM ", frames.SubFrameBinning);
    }
    return FinishSave(io, file, trailer, good);
}

int SaveFlat(FileContext io, const std::string& path) {
    FrameStore& frames = io.frames;
    // Refused before anything is touched: an existing file of that name survives.
    if (!frames.ColourImage) {
        ShowMessage(io.host, kMsgFlatNeedsColour);
        return 1;
    }
    SafeFile file;
    if (!file.Open(path)) {
        ShowMessage(io.host, kMsgNativeSaveFailed);
        return 1;
    }
    WaitCursor wait(io.host);
    char trailer[10];
    bool good;
    if (frames.BinnedMode) {
        good = WritePlane(file, frames.ImageFrame(), kBinnedPlaneBytes / 2, frames.SaveBytes());
        SetTrailer(trailer, "FLAT B ", frames.ModeCharacter);
    } else {
        good = WritePlane(file, frames.ImageFrame(), kFrameSamples, frames.SaveBytes());
        SetTrailer(trailer, "FLATH  ", '1');
    }
    const int result = FinishSave(io, file, trailer, good);
    // A FITS file of this image says what it was kept as.
    if (result == 0)
        io.fits.ImageType = FrameType::Flat;
    return result;
}

int LoadNativeImage(FileContext io, const std::string& path, long long length) {
    FrameStore& frames = io.frames;
    if (!IsNativeLength(length))
        return 1;
    InputFile file(path);
    if (!file.ok())
        return 1;
    WaitCursor wait(io.host);

    // Everything is read into the scratch frame and planes first, so that a file that cannot be
    // read leaves the current image as it was.
    uint16_t* const stage = frames.WorkFrame();
    const auto& stagePlanes = frames.ColourWorkPlanes();
    char trailer[10];
    std::memset(trailer, ' ', sizeof trailer);
    bool binned = false;
    bool colour = false;
    bool haveTrailer = true;

    if (length == kBinnedLength) {
        if (!ReadSamples(file, stage, kBinnedPlaneBytes) || !file.Read(trailer, sizeof trailer))
            return 1;
        binned = true;
    } else if (length == kPlainFullLength) {
        if (!ReadSamples(file, stage, kFullPlaneBytes))
            return 1;
        haveTrailer = false;
    } else if (length == kFullLength) {
        if (!ReadSamples(file, stage, kFullPlaneBytes) || !file.Read(trailer, sizeof trailer))
            return 1;
        if (trailer[0] != 'H') {
            binned = true;
            colour = true;
            SplitBinnedColour(stage, stagePlanes);
        }
    } else {
        if (!ReadSamples(file, stage, kFullPlaneBytes))
            return 1;
        for (int i = 0; i < 3; ++i) {
            if (!ReadSamples(file, stagePlanes[static_cast<std::size_t>(kFilePlaneOrder[i])],
                             kFullPlaneBytes))
                return 1;
        }
        colour = true;
        haveTrailer = false;
    }

    // Exchanged, not copied: the scratch buffers then hold the image just replaced, which is the
    // base image that Open during merging has put there.
    frames.ExchangeImageWithWork();
    if (colour) {
        for (std::size_t i = 0; i < 3; ++i)
            frames.ExchangeColourPlaneWithWork(i);
    }
    if (haveTrailer)
        std::memcpy(io.files.Trailer, trailer, sizeof trailer);

    frames.BinnedMode = binned ? 1 : 0;
    frames.ColourImage = colour ? 1 : 0;
    if (length == kBinnedLength) {
        frames.ModeCharacter = trailer[7];
        frames.FrameMode = trailer[7] == '5' ? 5 : 2;
    } else if (binned) {
        // A binned colour file is a sub-frame; its trailer keeps the sub-frame's binning.
        frames.ModeCharacter = '5';
        frames.FrameMode = 5;
        if (trailer[7] >= '2' && trailer[7] <= '4')
            frames.SubFrameBinning = trailer[7];
    } else {
        frames.ModeCharacter = '1';
        frames.FrameMode = 1;
    }
    SetGeometry(frames);
    return 0;
}

int LoadOperand(FileContext io, const std::string& path, OperandPurpose purpose, bool* binned) {
    FrameStore& frames = io.frames;
    InputFile file(path);
    if (!file.ok()) {
        ShowMessage(io.host, kMsgNativeOpenFailed);
        return 1;
    }
    WaitCursor wait(io.host);
    // The length of what was opened, not of whatever the name points to by now.
    const long long length = file.Length();
    if (!IsNativeLength(length)) {
        ShowMessage(io.host, kMsgNoNativeChosen);
        return 1;
    }
    char trailer[10];
    std::memset(trailer, ' ', sizeof trailer);
    bool haveTrailer = false;
    bool good = true;
    if (length == kPlainFullLength) {
        good = ReadSamples(file, frames.WorkFrame(), kFullPlaneBytes);
    } else if (length == kFullLength) {
        good = ReadSamples(file, frames.WorkFrame(), kFullPlaneBytes) &&
               file.Read(trailer, sizeof trailer);
        haveTrailer = true;
        if (good && trailer[0] != 'F')
            SplitBinnedColour(frames.WorkFrame(), frames.ColourWorkPlanes());
    } else if (length == kFullColourLength) {
        good = ReadSamples(file, frames.WorkFrame(), kFullPlaneBytes);
        for (int i = 0; good && i < 3; ++i) {
            good = ReadSamples(
                file, frames.ColourWorkPlanes()[static_cast<std::size_t>(kFilePlaneOrder[i])],
                kFullPlaneBytes);
        }
    } else {
        good = ReadSamples(file, frames.WorkFrame(), kBinnedPlaneBytes) &&
               file.Read(trailer, sizeof trailer);
        haveTrailer = true;
    }
    if (!good) {
        ShowMessage(io.host, kMsgNativeOpenFailed);
        return 1;
    }
    if (haveTrailer)
        std::memcpy(io.files.Trailer, trailer, sizeof trailer);
    if (purpose == OperandPurpose::Flat &&
        !(haveTrailer && trailer[0] == 'F' && trailer[1] == 'L')) {
        ShowMessage(io.host, kMsgNotAFlatFile);
        return 1;
    }
    if (binned != nullptr) {
        // A full-length file with a trailer is a binned colour file unless it names itself full.
        *binned = length == kBinnedLength ||
                  (length == kFullLength && trailer[0] != 'H' && trailer[0] != 'F');
    }
    return 0;
}

bool IsNativeLength(long long length) {
    return length == kBinnedLength || length == kPlainFullLength || length == kFullLength ||
           length == kFullColourLength;
}

}  // namespace qdm
