/*
 * Checks that WriteTiff produces a little-endian TIFF whose header, 13-entry directory, strip
 * tables and pixel bytes match a precomputed layout for each of eight cases: mono or colour,
 * binned or full size, 8 or 16 bits. The fixture fills the frame store's mono frame, colour work
 * planes and save-byte buffer with known patterns. Use applies a case, and Samples predicts from
 * those buffers which samples each picture pixel should hold. When libtiff is available, the same
 * files are read back through it, and a final test confirms that a failed write leaves the earlier
 * file in place.
 */
#include "files/tiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/frame_store.h"
#include "support/test_support.h"

#ifdef QDM_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// Reads a little-endian 16-bit value at byte offset at; Get32 joins two of them low half first,
// matching the "II" byte order the file declares.
uint32_t Get16(const Bytes& b, std::size_t at) {
    return b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
}

uint32_t Get32(const Bytes& b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// Expected layout of one file: dataAt is 186 plus two tables of 4 bytes per strip (186 + 8 * 5 =
// 226 for five strips), and fileSize is dataAt plus strips * stripBytes, plus 6 for colour, whose
// three BitsPerSample shorts follow the pixels.
struct TiffCase {
    const char* name;
    int binned;
    bool colour;
    bool sixteenBit;
    uint32_t strips, stripBytes, dataAt, fileSize;
};

// Worked row: mono binned 8 has 696-pixel rows and 104 rows per strip, so a strip is 696 * 104 =
// 72384 bytes and 226 + 5 * 72384 = 362146; colour triples the row and halves the rows per strip,
// 696 * 3 * 52 = 108576.
constexpr TiffCase kCases[] = {
    {"mono binned 8", 1, false, false, 5, 72384, 226, 362146},
    {"mono binned 16", 1, false, true, 5, 144768, 226, 724066},
    {"mono full 8", 0, false, false, 10, 144768, 266, 1447946},
    {"mono full 16", 0, false, true, 10, 289536, 266, 2895626},
    {"colour binned 8", 1, true, false, 10, 108576, 266, 1086032},
    {"colour binned 16", 1, true, true, 10, 217152, 266, 2171792},
    {"colour full 8", 0, true, false, 20, 217152, 346, 4343392},
    {"colour full 16", 0, true, true, 20, 434304, 346, 8686432},
};

class TiffTest : public ::testing::Test {
  protected:
    // Each source gets a different index-derived pattern, so a sample taken from the wrong buffer,
    // plane or pixel fails the comparison.
    TiffTest() {
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            frames.ImageFrame()[i] = static_cast<uint16_t>(i * 40503u >> 3);
            // The prepared colour sources, as BuildRgbPlanes and BuildRgbBytes leave them.
            for (std::size_t p = 0; p < 3; ++p)
                frames.ColourWorkPlanes()[p][i] = static_cast<uint16_t>(i * 13 + p * 21000);
        }
        for (std::size_t i = 0; i < kByteBufferSize; ++i)
            frames.SaveBytes()[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    }

    // Applies a case to the frame store: binning, then SetGeometry, then the colour flag, before
    // each WriteTiff below.
    void Use(const TiffCase& c) {
        frames.BinnedMode = c.binned;
        SetGeometry(frames);
        frames.ColourImage = c.colour ? 1 : 0;
    }

    // The samples of picture pixel (x, y), top row first: red, green, blue for colour.
    std::vector<uint32_t> Samples(const TiffCase& c, int x, int y) const {
        const FrameGeometry& g = frames.Geometry;
        const std::size_t top = static_cast<std::size_t>(y) * g.Width + x;
        // Colour sources are stored bottom row first: picture row y comes from stored row LastRow
        // - y.
        const std::size_t bottom = static_cast<std::size_t>(g.LastRow - y) * g.Width + x;
        if (!c.colour) {
            const uint32_t sample = frames.ImageFrame()[top];
            // An 8-bit mono sample keeps the high byte of the 16-bit frame value.
            return {c.sixteenBit ? sample : sample >> 8};
        }
        if (!c.sixteenBit) {
            // SaveBytes holds three bytes per pixel in blue, green, red order, reversed here to
            // red, green, blue.
            const uint8_t* bgr = frames.SaveBytes() + bottom * 3;
            return {bgr[2], bgr[1], bgr[0]};
        }
        // For 16-bit colour, plane 0 gives red, plane 2 green and plane 1 blue.
        return {frames.ColourWorkPlanes()[0][bottom], frames.ColourWorkPlanes()[2][bottom],
                frames.ColourWorkPlanes()[1][bottom]};
    }

    test::TempDir dir;
    FrameStore frames;
};

TEST_F(TiffTest, DirectoryStripsAndPixelsOfEveryCase) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Use(c);
        const std::string path = dir / "image.tif";
        ASSERT_EQ(WriteTiff(path, frames, c.sixteenBit), 0);
        const Bytes b = test::ReadBytes(path);
        // The size is checked first so the fixed-offset reads below stay inside the buffer.
        ASSERT_EQ(b.size(), c.fileSize);

        // "II" marks little-endian order and 42 is the TIFF magic number; the directory starts at
        // byte 8 with 13 entries.
        EXPECT_EQ(b[0], 'I');
        EXPECT_EQ(b[1], 'I');
        EXPECT_EQ(Get16(b, 2), 42u);
        EXPECT_EQ(Get32(b, 4), 8u);
        EXPECT_EQ(Get16(b, 8), 13u);
        const uint32_t width = c.binned ? 696 : 1392, height = c.binned ? 520 : 1040;
        const uint32_t bits = c.sixteenBit ? 16 : 8;
        const uint32_t dataBytes = c.strips * c.stripBytes;
        // An entry's last field holds the value when it fits in four bytes, otherwise an offset:
        // colour BitsPerSample points past the pixels, strip offsets sit at 186, byte counts at
        // 186 + 4 * strips, resolutions at 170 and 178. Compression 1 is none, photometric 2 RGB
        // and 1 black-is-zero, unit 3 centimetres.
        const struct {
            uint32_t tag, type, count, value;
        } entries[] = {
            {254, 4, 1, 0},
            {256, 3, 1, width},
            {257, 3, 1, height},
            {258, 3, c.colour ? 3u : 1u, c.colour ? c.dataAt + dataBytes : bits},
            {259, 3, 1, 1},
            {262, 3, 1, c.colour ? 2u : 1u},
            {273, 4, c.strips, 186},
            {277, 3, 1, c.colour ? 3u : 1u},
            {278, 4, 1, c.colour ? 52u : 104u},
            {279, 4, c.strips, 186 + 4 * c.strips},
            {282, 5, 1, 170},
            {283, 5, 1, 178},
            {296, 3, 1, 3},
        };
        for (std::size_t i = 0; i < 13; ++i) {
            // Entries are 12 bytes each after the 2-byte count, so the 13 end at 10 + 156 = 166,
            // where the zero next-directory offset sits.
            const std::size_t at = 10 + 12 * i;
            const auto& e = entries[i];
            EXPECT_EQ(Get16(b, at), e.tag) << i;
            EXPECT_EQ(Get16(b, at + 2), e.type) << e.tag;
            EXPECT_EQ(Get32(b, at + 4), e.count) << e.tag;
            EXPECT_EQ(Get32(b, at + 8), e.value) << e.tag;
        }
        EXPECT_EQ(Get32(b, 166), 0u);
        // The two resolution rationals: 510 / 6 = 85 and 256 / 4 = 64, the values libtiff reports
        // below.
        EXPECT_EQ(Get32(b, 170), 510u);
        EXPECT_EQ(Get32(b, 174), 6u);
        EXPECT_EQ(Get32(b, 178), 256u);
        EXPECT_EQ(Get32(b, 182), 4u);
        for (uint32_t s = 0; s < c.strips; ++s) {
            EXPECT_EQ(Get32(b, 186 + 4 * s), c.dataAt + s * c.stripBytes) << s;
            EXPECT_EQ(Get32(b, 186 + 4 * (c.strips + s)), c.stripBytes) << s;
        }
        if (c.colour) {
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(Get16(b, c.dataAt + dataBytes + 2 * k), bits);
        }

        // Pixels top row first, samples interleaved, 16-bit ones low byte first.
        const std::size_t perSample = c.sixteenBit ? 2 : 1;
        std::size_t at = c.dataAt;
        // same stops the walk at the first mismatch, so a bad file gives one failure instead of
        // one per sample.
        bool same = true;
        for (uint32_t y = 0; y < height && same; ++y) {
            for (uint32_t x = 0; x < width && same; ++x) {
                for (uint32_t v : Samples(c, static_cast<int>(x), static_cast<int>(y))) {
                    const uint32_t got = perSample == 2 ? Get16(b, at) : b[at];
                    same = got == v;
                    EXPECT_EQ(got, v) << x << "," << y;
                    at += perSample;
                }
            }
        }
    }
}

#ifdef QDM_HAVE_LIBTIFF
TEST_F(TiffTest, LibtiffReadsEveryCaseBack) {
    // A null handler silences libtiff's warnings during the run.
    TIFFSetWarningHandler(nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Use(c);
        const std::string path = dir / "image.tif";
        ASSERT_EQ(WriteTiff(path, frames, c.sixteenBit), 0);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samples = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        float xres = 0, yres = 0;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
        EXPECT_EQ(width, static_cast<uint32_t>(frames.Geometry.Width));
        EXPECT_EQ(height, static_cast<uint32_t>(frames.Geometry.Height));
        EXPECT_EQ(bits, c.sixteenBit ? 16 : 8);
        EXPECT_EQ(samples, c.colour ? 3 : 1);
        EXPECT_EQ(photometric, c.colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        EXPECT_FLOAT_EQ(xres, 85.0f);
        EXPECT_FLOAT_EQ(yres, 64.0f);
        EXPECT_EQ(TIFFNumberOfStrips(tif), c.strips);

        std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        bool same = true;
        for (uint32_t y = 0; y < height && same; ++y) {
            // The expected samples come from the same Samples helper as the raw-byte test, so both
            // readers are held to one picture.
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
            std::size_t at = 0;
            for (uint32_t x = 0; x < width && same; ++x) {
                for (uint32_t v : Samples(c, static_cast<int>(x), static_cast<int>(y))) {
                    uint32_t got = row[at];
                    if (c.sixteenBit) {
                        uint16_t s;
                        std::memcpy(&s, &row[at], 2);  // libtiff hands samples in host order
                        got = s;
                    }
                    same = got == v;
                    EXPECT_EQ(got, v) << x << "," << y;
                    at += c.sixteenBit ? 2 : 1;
                }
            }
        }
        TIFFClose(tif);
    }
}
#endif

TEST_F(TiffTest, FailedWriteKeepsThePreviousFile) {
    const std::string path = dir / "image.tif";
    const Bytes previous(123, 0x11);
    // Each limit cuts the write at a different point; WriteTiff must return 1, and once the cap is
    // lifted the path must still hold the 123 bytes of 0x11 written first.
    for (long long limit : {100LL, 300LL, 1000000LL}) {
        SCOPED_TRACE(limit);
        test::WriteBytes(path, previous);
        const test::KeptFileCheck kept(path);
        {
            test::FileSizeLimit cap(limit);
            EXPECT_EQ(WriteTiff(path, frames, true), 1);
        }
        kept.Verify();
    }
    // A path inside a directory that does not exist also returns 1.
    EXPECT_EQ(WriteTiff(dir / "missing/image.tif", frames, false), 1);
}

}  // namespace
}  // namespace qdm
