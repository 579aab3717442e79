/*
 * Writes the program's bitmap files and builds the RGB planes and bytes of a colour image. The
 * 8-bit palettised files are the display bitmap and the guider bitmap; the 24-bit file is the
 * colour bitmap. Every writer puts a file header and a 40-byte info header through SafeFile, then
 * the pixel rows bottom row first, and calls Commit only after every write has succeeded. A failed
 * step returns its kBitmap code before Commit. The guider bitmap stages rows through
 * WritePaletteFile into BitmapBytes, while the display bitmap gathers its rows straight from the
 * caller's bytes. The colour builders scale the grey pixel by each plane's share of the brightest
 * plane, adjusted by the saturation setting, one slice of rows per call.
 */
#include "files/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"
#include "files/little_endian.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// 14-byte file header, 40-byte info header and 256 four-byte palette entries, which comes to 1078
// bytes; this is also the pixel offset of every palettised file.
constexpr std::size_t kPaletteHeaderSize = 14 + 40 + 256 * 4;
constexpr std::size_t kColourHeaderSize = 54;
// The colour pixels are written in blocks of at most this many bytes, and the last write takes
// whatever remains.
constexpr std::size_t kColourBlock = 108576;
static_assert(kFullHeight >= kBinnedHeight && kFullHeight >= kSmallBitmapSide,
              "one row list serves every display bitmap");

// The size fields are the values the display files have always carried; readers take the
// picture's size from the width, height and pixel offset.
struct PaletteLayout {
    int32_t width;
    int32_t height;
    uint32_t fileSize;
    uint32_t imageSize;
    // Rows staged and written per step by WritePaletteFile; the guider layout writes its whole
    // height in one step. WriteDisplayBitmap does not use this field.
    int32_t rowsPerWrite;
};

constexpr PaletteLayout kFullLayout{kFullWidth, kFullHeight, 1340078, 1447680, 104};
constexpr PaletteLayout kBinnedLayout{kBinnedWidth, kBinnedHeight, 336858, 361920, 260};
// The small and guider layouts carry 0 as the image size, which the BMP format allows for
// uncompressed pixels.
constexpr PaletteLayout kSmallLayout{kSmallBitmapSide, kSmallBitmapSide, 26680, 0,
                                     kSmallBitmapSide};
constexpr PaletteLayout kGuiderLayout{kGuideWidth, kGuideHeight, 146078, 0, kGuideHeight};

// Only the fields set here are written; compression, resolution and colour counts keep the zeros
// of the caller's cleared header, so the pixels are uncompressed. A positive height marks the rows
// as stored bottom row first.
void PutInfoHeader(uint8_t* h, uint32_t fileSize, uint32_t pixelOffset, int32_t width,
                   int32_t height, uint32_t bitsPerPixel, uint32_t imageSize) {
    h[0] = 'B';
    h[1] = 'M';
    PutLE32(h + 2, fileSize);
    PutLE32(h + 10, pixelOffset);
    PutLE32(h + 14, 40);
    PutLE32(h + 18, static_cast<uint32_t>(width));
    PutLE32(h + 22, static_cast<uint32_t>(height));
    PutLE16(h + 26, 1);
    PutLE16(h + 28, bitsPerPixel);
    PutLE32(h + 34, imageSize);
}

void PutPaletteHeader(uint8_t (&header)[kPaletteHeaderSize], const PaletteLayout& layout,
                      const uint8_t (&palette)[256][4]) {
    PutInfoHeader(header, layout.fileSize, kPaletteHeaderSize, layout.width, layout.height, 8,
                  layout.imageSize);
    // The palette follows directly after the 54 bytes of the two headers.
    std::memcpy(header + 54, &palette[0][0], 256 * 4);
}

// Writes an 8-bit palettised file whose rows `fillRows` stages, a write's worth at a time, into
// `staging` bottom row first: fillRows(first output row, row count, destination).
template <typename FillRows>
int WritePaletteFile(const std::string& path, const PaletteLayout& layout,
                     const uint8_t (&palette)[256][4], uint8_t* staging, FillRows fillRows) {
    uint8_t header[kPaletteHeaderSize] = {};
    PutPaletteHeader(header, layout, palette);

    SafeFile file;
    if (!file.OpenReusable(path))
        return kBitmapNotCreated;
    if (!file.Write(header, sizeof header))
        return kBitmapHeaderFailed;
    const std::size_t width = static_cast<std::size_t>(layout.width);
    // Each step stages rowsPerWrite rows; with the guider layout this is one step of 290 rows.
    for (int32_t row = 0; row < layout.height; row += layout.rowsPerWrite) {
        fillRows(row, layout.rowsPerWrite, staging);
        if (!file.Write(staging, width * static_cast<std::size_t>(layout.rowsPerWrite)))
            return kBitmapPixelsFailed;
    }
    return file.Commit() ? kBitmapWritten : kBitmapPixelsFailed;
}

// Red, blue and green weights of one pixel: each plane over the largest, all 1 for a black pixel
// or a saturated luminance (which must come out white, whatever the planes hold).
struct Weights {
    double red;
    double blue;
    double green;
};

Weights ColourWeights(uint16_t r, uint16_t b, uint16_t g, bool saturated) {
    const uint16_t largest = std::max(r, std::max(b, g));
    // Example: planes r 100, b 50, g 200 give weights 0.5, 0.25 and 1.
    if (saturated || largest == 0)
        return {1.0, 1.0, 1.0};
    const double m = largest;
    return {r / m, b / m, g / m};
}

// trunc(value) held to 0..high, for the colour channels, whose values stay far inside the 64-bit
// range whatever the planes hold.
int32_t Clamp(double value, int32_t high) {
    const auto whole = static_cast<int64_t>(std::trunc(value));
    return static_cast<int32_t>(std::clamp<int64_t>(whole, 0, high));
}

}  // namespace

int WriteDisplayBitmap(const std::string& path, FrameStore& frames, const uint8_t* bytes,
                       const uint8_t (&palette)[256][4], bool small) {
    // Any geometry whose width is not the full width takes the binned layout.
    const PaletteLayout& layout = small                                 ? kSmallLayout
                                  : frames.Geometry.Width == kFullWidth ? kFullLayout
                                                                        : kBinnedLayout;
    uint8_t header[kPaletteHeaderSize] = {};
    PutPaletteHeader(header, layout, palette);

    SafeFile file;
    if (!file.OpenReusable(path))
        return kBitmapNotCreated;
    if (!file.Write(header, sizeof header))
        return kBitmapHeaderFailed;
    // The rows go out bottom row first straight from the display bytes, with no flipped copy.
    const auto width = static_cast<std::size_t>(layout.width);
    const auto height = static_cast<std::size_t>(layout.height);
    // The array is sized for the tallest layout; the static_assert guarantees that the binned and
    // small heights fit.
    iovec rows[kFullHeight];
    for (std::size_t r = 0; r < height; ++r) {
        // File row r is display row height-1-r: with height 128, file row 0 comes from the bytes
        // of row 127.
        rows[r].iov_base = const_cast<uint8_t*>(bytes + (height - 1 - r) * width);
        rows[r].iov_len = width;
    }
    if (!file.WriteGather(std::span<iovec>(rows, height)))
        return kBitmapPixelsFailed;
    return file.Commit() ? kBitmapWritten : kBitmapPixelsFailed;
}

int WriteColourBitmap(const std::string& path, const FrameStore& frames, const uint8_t* bgr) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t pixelBytes = static_cast<std::size_t>(g.PixelCount) * 3;
    uint8_t header[kColourHeaderSize] = {};
    // The file size is 54 plus three bytes per pixel of the current geometry.
    PutInfoHeader(header, static_cast<uint32_t>(kColourHeaderSize + pixelBytes), kColourHeaderSize,
                  g.Width, g.Height, 24, 1447680);

    SafeFile file;
    if (!file.OpenReusable(path))
        return kBitmapNotCreated;
    if (!file.Write(header, sizeof header))
        return kBitmapHeaderFailed;
    for (std::size_t at = 0; at < pixelBytes; at += kColourBlock) {
        if (!file.Write(bgr + at, std::min(kColourBlock, pixelBytes - at)))
            return kBitmapPixelsFailed;
    }
    return file.Commit() ? kBitmapWritten : kBitmapPixelsFailed;
}

int WriteGuiderBitmap(const std::string& path, FrameStore& frames, const uint16_t* guideFrame,
                      int blackLevel, bool nonLinear, double power) {
    // Holding the black level to at most 254 always leaves a non-black top byte value.
    const int black = std::clamp(blackLevel, 0, 254);
    uint8_t palette[256][4] = {};
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) {
        int grey = i;
        if (nonLinear) {
            const double x = i / 255.0;
            // The curve runs from 0 at x 0 to 255 at x 1. With power 25 and i 51, x is 0.2 and the
            // result is 1275 / 5.8, about 219.8, stored as 219.
            const double curve = power * 255.0 * x / (x * (power - 1.0) + 1.0);
            // Held before the conversion: a degenerate power gives values beyond any integer, or
            // no number at all (which stays black).
            grey = curve > 0.0 ? static_cast<int>(std::min(curve, 255.0)) : 0;
        }
        palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(grey);
        // The test for 253 and above comes first, so those bytes keep their value even when the
        // black level is higher. With black level 20, byte 10 becomes 0, byte 100 becomes 80 and
        // byte 253 stays 253.
        lut[i] = static_cast<uint8_t>(i >= 253 ? i : i <= black ? 0 : i - black);
    }
    const std::size_t width = kGuideWidth;
    const int32_t lastRow = kGuideHeight - 1;
    return WritePaletteFile(path, kGuiderLayout, palette, frames.BitmapBytes(),
                            [&](int32_t first, int32_t rows, uint8_t* out) {
                                for (int32_t r = 0; r < rows; ++r) {
                                    // Staged row r of step `first` comes from guide row
                                    // lastRow-first-r, so the file starts with the frame's bottom
                                    // row.
                                    const uint16_t* in =
                                        guideFrame +
                                        static_cast<std::size_t>(lastRow - first - r) * width;
                                    uint8_t* row = out + static_cast<std::size_t>(r) * width;
                                    for (std::size_t x = 0; x < width; ++x)
                                        row[x] = lut[in[x] >> 8];
                                }
                            });
}

void BuildRgbPlanes(FrameStore& frames, int16_t colourSaturation, int slice) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t width = static_cast<std::size_t>(g.Width);
    // Setting 5 gives 1.5. A channel's factor is then (weight - 1) * 1.5 + 1.2: 1.2 for the
    // brightest plane and 0.45 for a weight of 0.5, so a pixel of 10000 gives 12000 and 4500.
    const double halfSaturation = (colourSaturation + 1) * 0.5 * 0.5;
    const SliceRows rows = RowsOfSlice(g, slice);
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        // Input row y lands in output row LastRow - y, so the planes come out bottom row first.
        const std::size_t out = static_cast<std::size_t>(g.LastRow - y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const uint16_t v = frames.ImageFrame()[in + x];
            const Weights w =
                ColourWeights(frames.ColourPlanes()[0][in + x], frames.ColourPlanes()[1][in + x],
                              frames.ColourPlanes()[2][in + x], v == 65535);
            frames.ColourWorkPlanes()[0][out + x] =
                static_cast<uint16_t>(Clamp(((w.red - 1.0) * halfSaturation + 1.2) * v, 65535));
            frames.ColourWorkPlanes()[1][out + x] =
                static_cast<uint16_t>(Clamp(((w.blue - 1.0) * halfSaturation + 1.2) * v, 65535));
            frames.ColourWorkPlanes()[2][out + x] =
                static_cast<uint16_t>(Clamp(((w.green - 1.0) * halfSaturation + 1.2) * v, 65535));
        }
    }
}

void BuildRgbBytes(FrameStore& frames, int16_t colourSaturation, int slice) {
    const FrameGeometry& g = frames.Geometry;
    const std::size_t width = static_cast<std::size_t>(g.Width);
    const double halfSaturation = (colourSaturation + 1) * 0.5 * 0.5;
    const SliceRows rows = RowsOfSlice(g, slice);
    // Truncate the 16-bit channel, then drop its low byte, rounding toward zero.
    auto channel = [](double value) {
        const auto whole = static_cast<int64_t>(std::trunc(value));
        // Example: 4500.7 truncates to 4500, and 4500 / 256 gives byte 17; values of 65536 and
        // above give 255.
        return static_cast<uint8_t>(std::clamp<int64_t>(whole / 256, 0, 255));
    };
    for (int32_t y = rows.first; y < rows.end; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * width;
        uint8_t* out = frames.SaveBytes() + static_cast<std::size_t>(g.LastRow - y) * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            const uint16_t v = frames.ImageFrame()[in + x];
            const Weights w =
                ColourWeights(frames.ColourPlanes()[0][in + x], frames.ColourPlanes()[1][in + x],
                              frames.ColourPlanes()[2][in + x], v >= 65534);
            // Each pixel is stored as blue, green, red, the byte order of a 24-bit bitmap.
            out[3 * x] = channel(((w.blue - 1.0) * halfSaturation + 1.2) * v);
            out[3 * x + 1] = channel(((w.green - 1.0) * halfSaturation + 1.2) * v);
            out[3 * x + 2] = channel(((w.red - 1.0) * halfSaturation + 1.2) * v);
        }
    }
}

}  // namespace qdm
