/*
 * Writes the current image as an uncompressed little-endian TIFF with a single directory.
 * MakeLayout works out the strip sizes and file offsets once. PutHeader uses them to fill a stack
 * buffer with the file header, the directory, the two resolution rationals and the strip tables.
 * WriteTiff writes that buffer, then encodes each strip into the frame store's bitmap buffer and
 * writes it, and for colour appends the bits-per-sample values that the directory points to past
 * the pixel data. The row encoders pick the source by mode: the 16-bit mono frame, the colour byte
 * buffer or the colour planes.
 */
#include "files/tiff.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/frame_store.h"
#include "files/little_endian.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// TIFF field types: 3 is SHORT (16-bit), 4 is LONG (32-bit) and 5 is RATIONAL (two LONGs).
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
// These offsets follow from the directory layout. It starts at 8 and its 2-byte count ends at 10.
// Thirteen 12-byte entries end at 166, and the next-directory offset ends at 170. The two 8-byte
// rationals then end at 186.
constexpr uint32_t kXResolutionAt = 170;
constexpr uint32_t kYResolutionAt = 178;
constexpr uint32_t kStripTablesAt = 186;
constexpr int kMaxStrips = 20;
// Sized for the largest strip tables: 186 + 8 × 20 = 346 bytes.
constexpr std::size_t kMaxHeader = kStripTablesAt + 8 * kMaxStrips;

// Sizes and file offsets shared by the header writer and the strip loop; the byte counts are given
// per strip or for all strips.
struct Layout {
    bool colour;
    bool sixteenBit;
    int32_t width;
    int32_t height;
    int32_t rowsPerStrip;
    int32_t strips;
    uint32_t samplesPerPixel;
    uint32_t bytesPerSample;
    uint32_t stripBytes;
    uint32_t dataAt;
    uint32_t dataBytes;
};

Layout MakeLayout(const FrameStore& frames, bool sixteenBit) {
    Layout l{};
    l.colour = frames.ColourImage != 0;
    l.sixteenBit = sixteenBit;
    l.width = frames.Geometry.Width;
    l.height = frames.Geometry.Height;
    // Example: colour, 16-bit, width 1000 gives stripBytes = 1000 × 52 × 3 × 2 = 312000.
    l.rowsPerStrip = l.colour ? 52 : 104;
    // Integer division: a colour image of height 1040 gives 1040 / 52 = 20 strips.
    l.strips = l.height / l.rowsPerStrip;
    l.samplesPerPixel = l.colour ? 3 : 1;
    l.bytesPerSample = sixteenBit ? 2 : 1;
    l.stripBytes = static_cast<uint32_t>(l.width) * static_cast<uint32_t>(l.rowsPerStrip) *
                   l.samplesPerPixel * l.bytesPerSample;
    // Pixel data begins after the two strip tables (offsets, then byte counts, 4 bytes each). For
    // 20 strips that is 186 + 160 = 346.
    l.dataAt = kStripTablesAt + 8 * static_cast<uint32_t>(l.strips);
    l.dataBytes = l.stripBytes * static_cast<uint32_t>(l.strips);
    return l;
}

// Writes one 12-byte directory entry (tag, type, count, then value or offset) and returns where
// the next entry goes.
uint8_t* PutEntry(uint8_t* at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLE16(at, tag);
    PutLE16(at + 2, type);
    PutLE32(at + 4, count);
    // A SHORT value sits in the first two bytes of the value field, the other two stay 0.
    if (type == kShort && count == 1) {
        PutLE16(at + 8, value);
        PutLE16(at + 10, 0);
    } else {
        // A LONG value, or the offset of a RATIONAL or of several values, fills all four bytes.
        PutLE32(at + 8, value);
    }
    return at + 12;
}

// Fills `h` with everything that precedes the pixel data and returns its length, l.dataAt. The
// entries are written in ascending tag order.
std::size_t PutHeader(uint8_t* h, const Layout& l) {
    h[0] = 'I';
    h[1] = 'I';
    PutLE16(h + 2, 42);
    PutLE32(h + 4, 8);
    // The count must match the thirteen PutEntry calls below. Changing one without the other
    // shifts every fixed offset above.
    PutLE16(h + 8, 13);
    const uint32_t strips = static_cast<uint32_t>(l.strips);
    const uint32_t bits = l.sixteenBit ? 16 : 8;
    uint8_t* e = h + 10;
    e = PutEntry(e, 254, kLong, 1, 0);
    e = PutEntry(e, 256, kShort, 1, static_cast<uint32_t>(l.width));
    e = PutEntry(e, 257, kShort, 1, static_cast<uint32_t>(l.height));
    // Three SHORTs take 6 bytes and do not fit the 4-byte value field. The entry therefore points
    // past the pixel data, where WriteTiff appends them last.
    if (l.colour)
        e = PutEntry(e, 258, kShort, 3, l.dataAt + l.dataBytes);
    else
        e = PutEntry(e, 258, kShort, 1, bits);
    // Compression 1 is none. Photometric 1 is grey with 0 as black; 2 is RGB.
    e = PutEntry(e, 259, kShort, 1, 1);
    e = PutEntry(e, 262, kShort, 1, l.colour ? 2 : 1);
    e = PutEntry(e, 273, kLong, strips, kStripTablesAt);
    e = PutEntry(e, 277, kShort, 1, l.samplesPerPixel);
    e = PutEntry(e, 278, kLong, 1, static_cast<uint32_t>(l.rowsPerStrip));
    // The byte-count table follows the offset table, 4 × strips bytes further on.
    e = PutEntry(e, 279, kLong, strips, kStripTablesAt + 4 * strips);
    e = PutEntry(e, 282, kRational, 1, kXResolutionAt);
    e = PutEntry(e, 283, kRational, 1, kYResolutionAt);
    // Resolution unit 3 is centimetres, so the rationals read 510/6 = 85 across and 256/4 = 64
    // down.
    e = PutEntry(e, 296, kShort, 1, 3);
    PutLE32(e, 0);  // no further directory
    PutLE32(h + kXResolutionAt, 510);
    PutLE32(h + kXResolutionAt + 4, 6);
    PutLE32(h + kYResolutionAt, 256);
    PutLE32(h + kYResolutionAt + 4, 4);
    // Strip i starts i strip lengths after dataAt, and every strip has the same byte count.
    for (uint32_t i = 0; i < strips; ++i) {
        PutLE32(h + kStripTablesAt + 4 * i, l.dataAt + i * l.stripBytes);
        PutLE32(h + kStripTablesAt + 4 * (strips + i), l.stripBytes);
    }
    return l.dataAt;
}

// Each row loop runs in fixed blocks over buffers that cannot overlap, so that the compiler turns
// the blocks into vector instructions; a 16-bit sample is one store of its little-endian bytes.
constexpr std::size_t kBlock = 16;

// Stores the low byte first on any host: on a big-endian host, 258 (bytes 1, 2) is swapped so that
// memcpy writes 2 then 1. memcpy also avoids an unaligned 16-bit store.
inline void PutSample(uint8_t* at, uint16_t value) {
    if constexpr (std::endian::native != std::endian::little)
        value = static_cast<uint16_t>((value << 8) | (value >> 8));
    std::memcpy(at, &value, 2);
}

// For 8-bit mono, keeps the high byte of each sample (4660 becomes 18). The tail loop finishes
// widths that are not a multiple of kBlock.
void HighBytesRow(const uint16_t* __restrict in, uint8_t* __restrict out, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k)
            out[x + k] = static_cast<uint8_t>(in[x + k] >> 8);
    }
    for (; x < width; ++x)
        out[x] = static_cast<uint8_t>(in[x] >> 8);
}

// 16-bit mono: two bytes per pixel.
void SamplesRow(const uint16_t* __restrict in, uint8_t* __restrict out, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k)
            PutSample(out + 2 * (x + k), in[x + k]);
    }
    for (; x < width; ++x)
        PutSample(out + 2 * x, in[x]);
}

// Blue-green-red bytes to red-green-blue.
void RgbRow(const uint8_t* __restrict bgr, uint8_t* __restrict out, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            out[3 * (x + k)] = bgr[3 * (x + k) + 2];
            out[3 * (x + k) + 1] = bgr[3 * (x + k) + 1];
            out[3 * (x + k) + 2] = bgr[3 * (x + k)];
        }
    }
    for (; x < width; ++x) {
        out[3 * x] = bgr[3 * x + 2];
        out[3 * x + 1] = bgr[3 * x + 1];
        out[3 * x + 2] = bgr[3 * x];
    }
}

// Interleaves three 16-bit planes into six bytes per pixel.
void RgbSamplesRow(const uint16_t* __restrict red, const uint16_t* __restrict green,
                   const uint16_t* __restrict blue, uint8_t* __restrict out, std::size_t width) {
    std::size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            PutSample(out + 6 * (x + k), red[x + k]);
            PutSample(out + 6 * (x + k) + 2, green[x + k]);
            PutSample(out + 6 * (x + k) + 4, blue[x + k]);
        }
    }
    for (; x < width; ++x) {
        PutSample(out + 6 * x, red[x]);
        PutSample(out + 6 * x + 2, green[x]);
        PutSample(out + 6 * x + 4, blue[x]);
    }
}

// Encodes the rows [first, first + count) of the picture, top row first, into `out`.
void EncodeRows(const FrameStore& frames, const Layout& l, int32_t first, int32_t count,
                uint8_t* out) {
    const std::size_t width = static_cast<std::size_t>(l.width);
    for (int32_t y = first; y < first + count; ++y) {
        // The colour sources are stored bottom row first.
        const std::size_t bottomUp = static_cast<std::size_t>(l.height - 1 - y) * width;
        // Mono rows come from ImageFrame top row first, so row y starts at y × width with no flip.
        const std::size_t topDown = static_cast<std::size_t>(y) * width;
        // Each branch advances `out` by one row of its mode. `out` must therefore hold `count`
        // such rows, which is stripBytes when count is rowsPerStrip.
        if (!l.colour && !l.sixteenBit) {
            HighBytesRow(frames.ImageFrame() + topDown, out, width);
            out += width;
        } else if (!l.colour) {
            SamplesRow(frames.ImageFrame() + topDown, out, width);
            out += 2 * width;
        } else if (!l.sixteenBit) {
            // The byte buffer has 3 bytes per pixel, so its row offset is scaled by 3; the planes
            // are indexed per sample.
            RgbRow(frames.SaveBytes() + bottomUp * 3, out, width);
            out += 3 * width;
        } else {
            RgbSamplesRow(frames.ColourWorkPlanes()[0] + bottomUp,
                          frames.ColourWorkPlanes()[2] + bottomUp,
                          frames.ColourWorkPlanes()[1] + bottomUp, out, width);
            out += 6 * width;
        }
    }
}

}  // namespace

// Each failure returns 1 at once, without reaching Commit.
int WriteTiff(const std::string& path, const FrameStore& frames, bool sixteenBit) {
    const Layout layout = MakeLayout(frames, sixteenBit);
    uint8_t header[kMaxHeader] = {};
    const std::size_t headerSize = PutHeader(header, layout);

    SafeFile file;
    if (!file.Open(path) || !file.Write(header, headerSize))
        return 1;
    // One buffer holds one strip at a time and is reused for every strip, so it must hold
    // stripBytes.
    uint8_t* staging = frames.BitmapBytes();
    for (int32_t strip = 0; strip < layout.strips; ++strip) {
        EncodeRows(frames, layout, strip * layout.rowsPerStrip, layout.rowsPerStrip, staging);
        if (!file.Write(staging, layout.stripBytes))
            return 1;
    }
    // Written at dataAt + dataBytes, the offset that the BitsPerSample entry names.
    if (layout.colour) {
        const uint32_t bits = sixteenBit ? 16 : 8;
        uint8_t bitsPerSample[6];
        for (int i = 0; i < 3; ++i)
            PutLE16(bitsPerSample + 2 * i, bits);
        if (!file.Write(bitsPerSample, sizeof bitsPerSample))
            return 1;
    }
    // Returns 0 only when every write and the commit succeeded.
    return file.Commit() ? 0 : 1;
}

}  // namespace qdm
