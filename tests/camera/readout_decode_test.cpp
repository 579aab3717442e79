#include "camera/readout_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace qdm {
namespace {

std::vector<uint8_t> Reply(const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> b;
    for (uint16_t s : samples) {
        b.push_back(static_cast<uint8_t>(s & 0xFF));
        b.push_back(static_cast<uint8_t>(s >> 8));
    }
    return b;
}

TEST(ReadoutDecode, ThreeByThreeCornersAndSaturation) {
    std::vector<uint16_t> s(464 * 346);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>((i * 7) % 50'000);
    s[0] = 65535;  // a saturated corner stays saturated
    s[345 * 464] = 100;
    s[345 * 464 + 1] = 400;
    const auto reply = Reply(s);
    std::vector<uint16_t> image(696 * 520);
    Decode3x3(reply.data(), image.data());
    EXPECT_EQ(image[0], 65535);
    // Row 519 reads source row 345 for both rows; x = 1 lies a third of the way to the next
    // column: 100 + (400 - 100) / 1.5, truncated.
    EXPECT_EQ(image[519 * 696], 100);
    EXPECT_EQ(image[519 * 696 + 1], 300);
    // The last column leans on its own sample, not on the next row's first.
    const std::size_t yi = static_cast<std::size_t>(518 / 1.5028902f);
    EXPECT_EQ(
        image[518 * 696 + 695],
        static_cast<uint16_t>(s[yi * 464 + 463] + (s[(yi + 1) * 464 + 463] - s[yi * 464 + 463]) *
                                                      (518 / 1.5028902f - static_cast<float>(yi))));
}

// The resampling written out per pixel in single precision, as the camera's own software does it,
// except that the last column's right neighbour is the column itself.
std::vector<uint16_t> Resample3x3Reference(const std::vector<uint16_t>& s) {
    std::vector<uint16_t> d(696 * 520);
    for (int y = 0; y < 520; ++y) {
        const float ys = static_cast<float>(y) / 1.5028902f;
        const int yi = static_cast<int>(ys);
        const float yf = ys - static_cast<float>(yi);
        const int lower = y == 519 ? yi : yi + 1;
        for (int x = 0; x < 696; ++x) {
            const float xs = static_cast<float>(x) / 1.5f;
            const int xi = static_cast<int>(xs);
            const float xf = xs - static_cast<float>(xi);
            const int right = xi == 463 ? xi : xi + 1;
            const float a = s[yi * 464 + xi];
            const float b = s[yi * 464 + right];
            const float c = s[lower * 464 + xi];
            const float e = s[lower * 464 + right];
            const float t = (b - a) * xf + a;
            const float u = (e - c) * xf + c;
            const float r = (u - t) * yf + t;
            d[y * 696 + x] = r >= 65535.0f ? uint16_t{65535} : static_cast<uint16_t>(r);
        }
    }
    return d;
}

TEST(ReadoutDecode, ThreeByThreeMatchesThePerPixelFormulaExactly) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, 65535);
    std::uniform_int_distribution<int> coin(0, 3);
    for (const bool nearFull : {false, true}) {
        SCOPED_TRACE(nearFull);
        std::vector<uint16_t> s(464 * 346);
        // Near full scale, interpolations between 65,534 and 65,535 test the clamp.
        for (uint16_t& v : s)
            v = static_cast<uint16_t>(nearFull ? 65535 - coin(random) : any(random));
        const auto reply = Reply(s);
        const auto expected = Resample3x3Reference(s);
        for (const auto decode : {&Decode3x3, &Decode3x3Portable}) {
            std::vector<uint16_t> image(696 * 520 + 16, 0xABCD);
            decode(reply.data(), image.data());
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image.begin()));
            // Nothing is written past the frame.
            EXPECT_EQ(image[696 * 520], 0xABCD);
        }
    }
}

TEST(ReadoutDecode, FourByFourExpansion) {
    std::vector<uint16_t> s(348 * 260);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(i % 3001 * 3);
    const auto reply = Reply(s);
    std::vector<uint16_t> image(696 * 520, 0xFFFF);
    Decode4x4(reply.data(), image.data());
    for (int k : {0, 100, 259}) {
        const uint16_t* src = &s[k * 348];
        const uint16_t* row = &image[2 * k * 696];
        EXPECT_EQ(row[695], src[347]);
        EXPECT_EQ(row[694], src[347]);
        EXPECT_EQ(row[10], src[5]);
        EXPECT_EQ(row[11], src[5] / 2 + src[6] / 2);
    }
    EXPECT_EQ(image[3 * 696 + 7], image[2 * 696 + 7] / 2 + image[4 * 696 + 7] / 2);
    for (int x = 0; x < 696; ++x)
        ASSERT_EQ(image[519 * 696 + x], image[518 * 696 + x]);
}

// The expansion as the camera's software does it, in place from the right end of each row, on
// random samples: every row, the first and the last odd ones included.
TEST(ReadoutDecode, FourByFourMatchesTheInPlaceSteps) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(0, 65535);
    std::vector<uint16_t> s(348 * 260);
    for (uint16_t& v : s)
        v = static_cast<uint16_t>(any(random));
    std::vector<uint16_t> d(696 * 520);
    for (int k = 0; k < 260; ++k) {
        uint16_t* row = &d[2 * k * 696];
        std::copy_n(&s[k * 348], 348, row);
        row[695] = row[347];
        for (int m = 347; m >= 0; --m) {
            if (m < 347)
                row[2 * m + 1] = static_cast<uint16_t>(row[m] / 2 + row[m + 1] / 2);
            row[2 * m] = row[m];
        }
    }
    for (int i = 1; i <= 517; i += 2)
        for (int x = 0; x < 696; ++x)
            d[i * 696 + x] =
                static_cast<uint16_t>(d[(i - 1) * 696 + x] / 2 + d[(i + 1) * 696 + x] / 2);
    std::copy_n(&d[518 * 696], 696, &d[519 * 696]);

    std::vector<uint16_t> image(696 * 520, 0xFFFF);
    Decode4x4(Reply(s).data(), image.data());
    EXPECT_EQ(image, d);
}

TEST(ReadoutDecode, SubFramesSitInTheMiddleWithZeroBorders) {
    struct Case {
        int16_t choice;
        int width, rows, top, left;
    };
    for (const Case& c : {Case{3, 464, 347, 86, 116}, Case{4, 348, 260, 130, 174}}) {
        SCOPED_TRACE(c.choice);
        const auto reply = Reply(std::vector<uint16_t>(c.width * c.rows, 777));
        std::vector<uint16_t> image(696 * 520, 1);
        DecodeSubFrame(c.choice, reply.data(), image.data());
        for (int y = 0; y < 520; ++y) {
            for (int x = 0; x < 696; ++x) {
                const bool inside =
                    y >= c.top && y < c.top + c.rows && x >= c.left && x < c.left + c.width;
                ASSERT_EQ(image[y * 696 + x], inside ? 777 : 0) << x << "," << y;
            }
        }
    }
}

TEST(ReadoutDecode, FocusAnalysisIgnoresALoneHotPixel) {
    std::vector<uint16_t> f(128 * 128, 1000);
    f[40 * 128 + 40] = 60'000;  // hot, with a dark pixel above
    // A star: rows 69..71, columns 58..62, peak at (70, 60).
    for (int y = 69; y <= 71; ++y) {
        for (int x = 58; x <= 62; ++x)
            f[y * 128 + x] = 5000;
    }
    // The peak needs a sample above it brighter than the maximum so far.
    f[69 * 128 + 60] = 8000;
    f[70 * 128 + 60] = 9000;
    f[70 * 128 + 66] = 6000;  // a bright sample further right, not contiguous
    FocusAnalysis a;
    a.leftEdge = 1;
    DecodeFocusFrame(Reply(f).data(), f.data());
    AnalyseFocusFrame(f.data(), a);
    EXPECT_EQ(a.FocusMax, 9000);
    // Background bin 3 (1000 / 256); half level 768 + (9000 - 768) / 2 = 4884.
    EXPECT_EQ(a.leftEdge, 58);
    EXPECT_EQ(a.rightEdge, 66);
    EXPECT_EQ(a.FocusFwhm, 9);
}

TEST(ReadoutDecode, GuideGain) {
    for (const auto& [stretch, expected] :
         std::vector<std::pair<int, int>>{{12, 16000}, {15, 2000}, {16, 1000}, {10, 1000}}) {
        std::vector<uint16_t> image(25'601, 1000);
        image[1] = 5000;
        ApplyGuideGain(image.data(), stretch, false);
        EXPECT_EQ(image[0], expected);
        EXPECT_EQ(image[25'600], 1000);
        EXPECT_EQ(image[1], stretch == 12 ? 65535 : image[1]);
    }
    std::vector<uint16_t> image(25'600, 1000);
    ApplyGuideGain(image.data(), 12, true);
    EXPECT_EQ(image[0], 1000);
}

TEST(ReadoutDecode, GuiderWideningDarkAndMedian) {
    std::vector<uint8_t> binned(250 * 145);
    for (std::size_t i = 0; i < binned.size(); ++i)
        binned[i] = static_cast<uint8_t>(i % 251);
    std::vector<uint16_t> guide(500 * 290, 1);
    WidenGuiderFrame(binned.data(), true, guide.data());
    EXPECT_EQ(guide[2 * 500 + 6], binned[250 + 3] << 8);
    EXPECT_EQ(guide[2 * 500 + 7], (binned[253] / 2 + binned[254] / 2) << 8);
    EXPECT_EQ(guide[3 * 500 + 6], ((binned[253] / 2 + binned[503] / 2) << 8));
    for (int x = 0; x < 500; ++x)
        ASSERT_EQ(guide[289 * 500 + x], guide[288 * 500 + x]);

    std::vector<uint16_t> frame(500 * 290, 3000);
    std::vector<uint16_t> dark(500 * 290, 1000);
    std::vector<uint16_t> scratch(500 * 290, 7);
    frame[10] = 500;                 // darker than the dark: 0
    frame[100 * 500 + 100] = 60000;  // a hot pixel: its neighbours agree, the median wins
    frame[200 * 500 + 200] = 3100;   // within the spread: kept
    frame[200 * 500 + 201] = 2600;
    CleanGuiderFrame(frame.data(), scratch.data(), {true, false, dark.data(), true});
    EXPECT_EQ(frame[10], 0);
    EXPECT_EQ(frame[11], 2000);
    EXPECT_EQ(frame[100 * 500 + 100], 2000);
    EXPECT_EQ(frame[200 * 500 + 200], 2100);
    // Taking the dark itself skips the subtraction.
    std::vector<uint16_t> raw(500 * 290, 3000);
    CleanGuiderFrame(raw.data(), scratch.data(), {true, true, dark.data(), false});
    EXPECT_EQ(raw[5], 3000);
}

}  // namespace
}  // namespace qdm
