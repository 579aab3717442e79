/*
 * Checks the three bitmap writers byte for byte against headers and pixel rows built here, and,
 * when Qt's GUI module is present, checks that Qt decodes the written files back to the expected
 * pixels. The fixture supplies a temporary folder, a frame store whose geometry each test sets
 * through BinnedMode and SetGeometry, and a palette whose entries all differ, so a misplaced
 * palette byte shows. Each expected file is built from ExpectedHeader, then the palette, then the
 * rows in file order, last picture row first. The final test runs each writer under a
 * test::FileSizeLimit and checks both the return code and that the earlier file is kept.
 */
#include "files/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_store.h"
#include "support/test_support.h"

#ifdef QDM_HAVE_QTGUI
#include <QImage>
#include <QString>
#endif

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// Stores the low 16 bits of v little-endian at offset at and drops the higher bits, so Put16(b,
// 26, 1) writes 01 00.
void Put16(Bytes& b, std::size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Stores v as four little-endian bytes, least significant first: 1078 at offset 10 becomes 36 04
// 00 00.
void Put32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// The 54 bytes every bitmap starts with, from the fields the files have always carried.
Bytes ExpectedHeader(std::size_t size, uint32_t fileSize, uint32_t offset, uint32_t width,
                     uint32_t height, uint32_t bits, uint32_t imageSize) {
    // size is 54 for files without a palette and 1078 when 1024 palette bytes follow, which come
    // back zeroed for the caller to fill. Fields not set below (reserved, compression,
    // resolutions, colour counts) stay zero.
    Bytes b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, fileSize);
    Put32(b, 10, offset);
    // The info-header size is 40, so a paletted file's pixels start at 14 + 40 + 256 x 4 = 1078.
    Put32(b, 14, 40);
    Put32(b, 18, width);
    Put32(b, 22, height);
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    Put32(b, 34, imageSize);
    return b;
}

class BitmapTest : public ::testing::Test {
  protected:
    // Entry i holds i, 255 - i, 7i modulo 256 and 0. A shifted or reordered palette therefore
    // fails the comparison; the Qt tests read the first three bytes as blue, green, red.
    BitmapTest() {
        for (int i = 0; i < 256; ++i) {
            palette[i][0] = static_cast<uint8_t>(i);
            palette[i][1] = static_cast<uint8_t>(255 - i);
            palette[i][2] = static_cast<uint8_t>(i * 7);
            palette[i][3] = 0;
        }
    }

    // The value wraps to a byte, and consecutive rows differ by 5, so a row written out of order
    // is visible.
    static uint8_t Pattern(int x, int y) { return static_cast<uint8_t>(x * 3 + y * 5); }

    test::TempDir dir;
    FrameStore frames;
    uint8_t palette[256][4];
};

struct DisplayCase {
    const char* name;
    int binned;
    bool small;
    uint32_t width, height, fileSize, imageSize;
};

TEST_F(BitmapTest, DisplayBitmapHeaderPaletteAndBottomUpRows) {
    // 1392 x 1040 = 1447680 pixel bytes plus 1078 gives 1448758; binning halves both sides to 696
    // x 520.
    const DisplayCase cases[] = {
        {"full", 0, false, 1392, 1040, 1448758, 1447680},
        {"binned", 1, false, 696, 520, 362998, 361920},
        {"small", 0, true, 128, 128, 17462, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.BinnedMode = c.binned;
        SetGeometry(frames);
        // The small case keeps the full geometry but fills only the first 128 x 128 bytes, packed
        // at width 128, which is the layout the writer must read.
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x)
                frames.DisplayBytes()[y * c.width + x] =
                    Pattern(static_cast<int>(x), static_cast<int>(y));
        }
        const std::string path = dir / (std::string(c.name) + ".bmp");
        ASSERT_EQ(WriteDisplayBitmap(path, frames, frames.DisplayBytes(), palette, c.small), 0);

        Bytes want = ExpectedHeader(1078, c.fileSize, 1078, c.width, c.height, 8, c.imageSize);
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t k = 0; k < 4; ++k)
                want[54 + 4 * i + k] = palette[i][k];
        }
        for (uint32_t r = 0; r < c.height; ++r) {
            for (uint32_t x = 0; x < c.width; ++x)
                want.push_back(Pattern(static_cast<int>(x), static_cast<int>(c.height - 1 - r)));
        }
        const Bytes got = test::ReadBytes(path);
        // The size is asserted first, so the comparisons below never read past the end of got.
        ASSERT_EQ(got.size(), 1078 + c.width * c.height);
        // The header and palette are compared separately, so a header fault is reported apart from
        // a pixel fault.
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 1078, got.begin())) << "header";
        EXPECT_TRUE(got == want) << "pixel rows";
    }
}

TEST_F(BitmapTest, ColourBitmapHeaderAndRows) {
    const struct {
        int binned;
        uint32_t width, height, fileSize;
    } cases[] = {{0, 1392, 1040, 4343094}, {1, 696, 520, 1085814}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binned);
        frames.BinnedMode = c.binned;
        SetGeometry(frames);
        const std::size_t n = std::size_t{c.width} * c.height * 3;
        // A period of 251 does not divide a row's 4176 or 2088 bytes, so a shifted row changes the
        // bytes.
        for (std::size_t i = 0; i < n; ++i)
            frames.BitmapBytes()[i] = static_cast<uint8_t>(i % 251);
        const std::string path = dir / "colour.bmp";
        ASSERT_EQ(WriteColourBitmap(path, frames, frames.BitmapBytes()), 0);

        // There is no palette, so the pixels start at 54. The pixels are expected in the buffer's
        // own order, so the writer must not reorder rows. The image-size field is expected to be
        // 1447680 in both geometries.
        Bytes want = ExpectedHeader(54, c.fileSize, 54, c.width, c.height, 24, 1447680);
        for (std::size_t i = 0; i < n; ++i)
            want.push_back(static_cast<unsigned char>(i % 251));
        const Bytes got = test::ReadBytes(path);
        ASSERT_EQ(got.size(), c.fileSize);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 54, got.begin())) << "header";
        EXPECT_TRUE(got == want);
    }
}

TEST_F(BitmapTest, GuiderBitmapBlackLevelAndNonLinearPalette) {
    // High bytes 0..255 along each row; the low byte must not matter.
    for (int y = 0; y < kGuideHeight; ++y) {
        for (int x = 0; x < kGuideWidth; ++x)
            frames.GuideFrame()[y * kGuideWidth + x] =
                static_cast<uint16_t>(((x + y) % 256) << 8 | 0xC3);
    }
    const std::string path = dir / "guider.bmp";
    ASSERT_EQ(WriteGuiderBitmap(path, frames, frames.GuideFrame(), 20, true, 3.0), 0);
    const Bytes got = test::ReadBytes(path);
    // 500 x 290 guider pixels plus the 1078-byte header and palette give 146078.
    ASSERT_EQ(got.size(), 146078u);
    const Bytes header = ExpectedHeader(54, 146078, 1078, 500, 290, 8, 0);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), got.begin()));
    // grey trunc(3 x 255 x x / (2x + 1)), x = i / 255
    for (const auto& [i, grey] :
         {std::pair{0, 0}, {1, 2}, {100, 168}, {200, 233}, {250, 253}, {255, 255}}) {
        // Palette entry i starts at 54 + 4i. For i = 100, x = 0.392, so 765 x 0.392 / 1.784 =
        // 168.1, which truncates to 168.
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        EXPECT_EQ(got[at], grey) << i;
        EXPECT_EQ(got[at + 1], grey) << i;
        EXPECT_EQ(got[at + 2], grey) << i;
        EXPECT_EQ(got[at + 3], 0) << i;
    }
    // 0 up to the black level, lowered by it above, 253 and up kept.
    auto expected = [](int h) { return h >= 253 ? h : h <= 20 ? 0 : h - 20; };
    for (int r = 0; r < kGuideHeight; ++r) {
        // File row r shows picture row kGuideHeight - 1 - r, whose high bytes are (x + y) mod 256.
        const int y = kGuideHeight - 1 - r;
        for (int x = 0; x < kGuideWidth; ++x)
            ASSERT_EQ(got[1078 + static_cast<std::size_t>(r * kGuideWidth + x)],
                      expected((x + y) % 256))
                << x << "," << y;
    }

    // A power with no defined curve gives a black palette, not an out-of-range conversion.
    for (double power : {std::nan(""), HUGE_VAL}) {
        // Only the green byte is checked; a NaN or infinite power must still produce a file.
        ASSERT_EQ(WriteGuiderBitmap(path, frames, frames.GuideFrame(), 20, true, power), 0);
        const Bytes dark = test::ReadBytes(path);
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_EQ(dark[54 + 4 * i + 1], 0) << power << " " << i;
    }

    ASSERT_EQ(WriteGuiderBitmap(path, frames, frames.GuideFrame(), 300, false, 3.0), 0);
    const Bytes linear = test::ReadBytes(path);
    EXPECT_EQ(linear[54 + 4 * 100], 100);
    // The black level is held to 254: byte 254 stays, everything below is black.
    const std::size_t topRow = 1078 + static_cast<std::size_t>(289 * kGuideWidth);
    // topRow is the last file row, which is picture row 0, where the high byte equals x.
    EXPECT_EQ(linear[topRow + 254], 254);
    EXPECT_EQ(linear[topRow + 252], 0);
}

#ifdef QDM_HAVE_QTGUI
// Qt's own BMP reader confirms that the rows decode top-down as the picture. Every 7th row and 5th
// column are sampled to keep the test short.
TEST_F(BitmapTest, QtDecodesTheDisplayAndColourBitmaps) {
    for (int binned : {0, 1}) {
        frames.BinnedMode = binned;
        SetGeometry(frames);
        const int w = frames.Geometry.Width, h = frames.Geometry.Height;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                frames.DisplayBytes()[y * w + x] = Pattern(x, y);
        }
        const std::string mono = dir / "mono.bmp";
        ASSERT_EQ(WriteDisplayBitmap(mono, frames, frames.DisplayBytes(), palette, false), 0);
        QImage image(QString::fromStdString(mono), "BMP");
        ASSERT_FALSE(image.isNull()) << binned;
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        for (int y = 0; y < h; y += 7) {
            for (int x = 0; x < w; x += 5) {
                const uint8_t b = Pattern(x, y);
                // qRgb takes red, green, blue, while the palette entries hold blue, green, red.
                ASSERT_EQ(image.pixel(x, y), qRgb(palette[b][2], palette[b][1], palette[b][0]))
                    << x << "," << y;
            }
        }

        // Bottom-up blue, green, red: file row r is picture row h - 1 - r.
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) {
                // The buffer is filled in file order: row r holds blue x, green h - 1 - r and red
                // x xor r, so decoded picture row y shows green y.
                uint8_t* p = frames.BitmapBytes() + (static_cast<std::size_t>(r) * w + x) * 3;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(h - 1 - r);
                p[2] = static_cast<uint8_t>(x ^ r);
            }
        }
        const std::string colour = dir / "colour.bmp";
        ASSERT_EQ(WriteColourBitmap(colour, frames, frames.BitmapBytes()), 0);
        QImage rgb(QString::fromStdString(colour), "BMP");
        ASSERT_FALSE(rgb.isNull()) << binned;
        ASSERT_EQ(rgb.width(), w);
        ASSERT_EQ(rgb.height(), h);
        for (int y = 0; y < h; y += 3) {
            for (int x = 0; x < w; x += 11) {
                const int r = h - 1 - y;
                ASSERT_EQ(rgb.pixel(x, y), qRgb((x ^ r) & 255, y & 255, x & 255)) << x << "," << y;
            }
        }
    }
}

TEST_F(BitmapTest, QtDecodesTheSmallAndGuiderBitmaps) {
    for (int i = 0; i < 128 * 128; ++i)
        frames.DisplayBytes()[i] = static_cast<uint8_t>(i / 128 + i % 128);
    const std::string small = dir / "small.bmp";
    ASSERT_EQ(WriteDisplayBitmap(small, frames, frames.DisplayBytes(), palette, true), 0);
    QImage image(QString::fromStdString(small), "BMP");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(128, 128));
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint8_t b = static_cast<uint8_t>(x + y);
            ASSERT_EQ(image.pixel(x, y), qRgb(palette[b][2], palette[b][1], palette[b][0]));
        }
    }

    // With high bytes x mod 200 + 30, black level 30 and a linear power-1 palette, the greys come
    // back as x mod 200. Where x mod 200 = 0, the high byte equals the black level and turns
    // black.
    for (int y = 0; y < kGuideHeight; ++y) {
        for (int x = 0; x < kGuideWidth; ++x)
            frames.GuideFrame()[y * kGuideWidth + x] = static_cast<uint16_t>((x % 200 + 30) << 8);
    }
    const std::string guider = dir / "guider.bmp";
    ASSERT_EQ(WriteGuiderBitmap(guider, frames, frames.GuideFrame(), 30, false, 1.0), 0);
    QImage guide(QString::fromStdString(guider), "BMP");
    ASSERT_FALSE(guide.isNull());
    ASSERT_EQ(guide.size(), QSize(500, 290));
    for (int y = 0; y < kGuideHeight; y += 17) {
        for (int x = 0; x < kGuideWidth; ++x) {
            const int g = x % 200;
            ASSERT_EQ(guide.pixel(x, y), qRgb(g, g, g)) << x << "," << y;
        }
    }
}
#endif

// Each writer fails with its own code and leaves the previous file, and nothing else, behind.
TEST_F(BitmapTest, FailedWritesKeepThePreviousFile) {
    const std::string path = dir / "VIZI4V.bmp";
    const Bytes previous(777, 0x5A);
    using Writer = std::function<int()>;
    const struct {
        const char* name;
        // Each limit lies below what the writer must reach: under 1078 or 54 in the header cases,
        // and between the header and the full file size in the pixel cases.
        long long limit;
        // A failed header write returns 2 and a failed pixel write returns 3; 1, for a file that
        // cannot be created, is checked at the end.
        int code;
        Writer write;
    } cases[] = {
        {"display header", 500, 2,
         [&] { return WriteDisplayBitmap(path, frames, frames.DisplayBytes(), palette, false); }},
        {"display pixels", 200000, 3,
         [&] { return WriteDisplayBitmap(path, frames, frames.DisplayBytes(), palette, false); }},
        {"small pixels", 2000, 3,
         [&] { return WriteDisplayBitmap(path, frames, frames.DisplayBytes(), palette, true); }},
        {"colour header", 20, 2,
         [&] { return WriteColourBitmap(path, frames, frames.BitmapBytes()); }},
        {"colour pixels", 1000000, 3,
         [&] { return WriteColourBitmap(path, frames, frames.BitmapBytes()); }},
        {"guider pixels", 100000, 3,
         [&] { return WriteGuiderBitmap(path, frames, frames.GuideFrame(), 0, false, 1.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten on each pass, so every case starts from the same previous file
        // before kept is built over it.
        test::WriteBytes(path, previous);
        const test::KeptFileCheck kept(path);
        {
            // The limit lives only in this block, so it no longer applies when Verify runs.
            test::FileSizeLimit limit(c.limit);
            EXPECT_EQ(c.write(), c.code);
        }
        kept.Verify();
    }

    // No folder to create the file in.
    EXPECT_EQ(WriteDisplayBitmap(dir / "missing/VIZI4V.bmp", frames, frames.DisplayBytes(), palette,
                                 false),
              1);
    EXPECT_EQ(WriteColourBitmap(dir / "missing/VIZI4V.bmp", frames, frames.BitmapBytes()), 1);
}

}  // namespace
}  // namespace qdm
