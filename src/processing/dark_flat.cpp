#include "processing/dark_flat.h"

#include "core/frame_store.h"
#include "platform/byte_order.h"
#include "platform/input_file.h"

namespace qdm {
namespace {

constexpr std::size_t kTrailerBytes = 10;
constexpr int kReadBlocks = 10;

double SumOfBlock(const uint16_t* frame, int32_t width, int32_t firstColumn, int32_t columns) {
    double sum = 0.0;
    for (int32_t y = 10; y <= 19; ++y) {
        const uint16_t* row = frame + static_cast<std::size_t>(y) * width + firstColumn;
        for (int32_t x = 0; x < columns; ++x)
            sum += row[x];
    }
    return sum;
}

// Reads one plane of the current geometry into `to` in ten equal blocks.
bool ReadPlane(InputFile& file, uint16_t* to, std::size_t samples) {
    const std::size_t block = samples / kReadBlocks;
    for (int i = 0; i < kReadBlocks; ++i) {
        if (!file.Read(to + i * block, block * 2))
            return false;
    }
    LittleEndianToNative(to, samples);
    return true;
}

// The loaded flags say for which geometry the resident frame was read: a frame read for the
// other one would be taken as a different size.
int32_t LoadedMark(const FrameStore& frames) {
    return frames.BinnedMode ? 2 : 1;
}

}  // namespace

void SubtractDark(uint16_t* image, const uint16_t* dark, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint16_t p = image[i];
        const uint16_t d = dark[i];
        image[i] = d < p ? static_cast<uint16_t>(p - d) : 0;
    }
}

double CommandFlatMean(const uint16_t* flat, int32_t width) {
    return SumOfBlock(flat, width, 5, 500) * 0.0002;
}

double AutoFlatMean(const uint16_t* flat, int32_t width) {
    return SumOfBlock(flat, width, 5, 600) / 6000.0;
}

void FlatRow(uint16_t* image, const uint16_t* flat, double mean, int32_t row, int32_t width) {
    uint16_t* p = image + static_cast<std::size_t>(row) * width;
    const uint16_t* f = flat + static_cast<std::size_t>(row) * width;
    // The division dominates: a branch-free form that the compiler vectorises measured no
    // faster, so the rules stay written as they read.
    for (int32_t x = 3; x < width; ++x) {
        double v;
        if (f[x] != 0)
            v = static_cast<double>(p[x]) / f[x] * mean;
        else
            v = p[x] != 0 ? p[x] : mean;
        p[x] = v >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(v);
    }
}

int AutoDarkSubtract(FrameStore& frames, int32_t& loaded, const std::string& path) {
    const std::size_t samples = static_cast<std::size_t>(frames.Geometry.PixelCount);
    if (loaded != LoadedMark(frames)) {
        loaded = 0;
        InputFile file(path);
        // A folder or a device in the file's place cannot be opened as a frame.
        if (!file.ok() || file.Length() < 0)
            return kAutoCannotOpen;
        if (file.Length() != static_cast<long long>(samples * 2))
            return kAutoWrongLength;
        // A file that shrinks under us is one that cannot be read, not a dark of zeros.
        if (!ReadPlane(file, frames.DarkFrame(), samples))
            return kAutoCannotOpen;
        loaded = LoadedMark(frames);
    }
    SubtractDark(frames.ImageFrame(), frames.DarkFrame(), samples);
    return kAutoDone;
}

int AutoFlatField(FrameStore& frames, int32_t& loaded, const std::string& path) {
    const FrameGeometry& g = frames.Geometry;
    if (loaded != LoadedMark(frames)) {
        loaded = 0;
        const std::size_t samples = static_cast<std::size_t>(g.PixelCount);
        InputFile file(path);
        if (!file.ok() || file.Length() < 0)
            return kAutoCannotOpen;
        if (file.Length() != static_cast<long long>(samples * 2 + kTrailerBytes))
            return kAutoWrongLength;
        char trailer[kTrailerBytes];
        if (!ReadPlane(file, frames.FlatFrame(), samples) || !file.Read(trailer, sizeof trailer))
            return kAutoCannotOpen;
        if (trailer[0] != 'F' || trailer[1] != 'L')
            return kAutoNotFlat;
        loaded = LoadedMark(frames);
    }
    const uint16_t* flat = frames.FlatFrame();
    const double mean = AutoFlatMean(flat, g.Width);
    for (int32_t y = 2; y < g.LastRow; ++y)
        FlatRow(frames.ImageFrame(), flat, mean, y, g.Width);
    return kAutoDone;
}

}  // namespace qdm
