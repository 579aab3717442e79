#include "display/display_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/frame_store.h"
#include "display/display_state.h"

namespace qdm {
namespace {

struct Rgb {
    int red, green, blue;
};

class DisplayMapTest : public ::testing::Test {
  protected:
    Rgb Entry(int i) const { return {palette[i][2], palette[i][1], palette[i][0]}; }
    void Build() { BuildDisplayPalette(frames, display, palette); }

    FrameStore frames;
    DisplayState display;
    BitmapPalette palette{};
};

void ExpectEntry(const Rgb& got, const Rgb& want, int i) {
    EXPECT_EQ(got.red, want.red) << "entry " << i;
    EXPECT_EQ(got.green, want.green) << "entry " << i;
    EXPECT_EQ(got.blue, want.blue) << "entry " << i;
}

TEST_F(DisplayMapTest, PlainGreyIsTheIdentityAndTheDisplayByteIsTheHighByte) {
    Build();
    for (int i = 0; i < 256; ++i) {
        ExpectEntry(Entry(i), {i, i, i}, i);
        EXPECT_EQ(palette[i][3], 0);
    }
    frames.ImageFrame()[0] = 0x80FF;
    frames.ImageFrame()[1] = 0x00FF;
    frames.ImageFrame()[2] = 0xFFFF;
    FillDisplayBytes(frames, 3);
    EXPECT_EQ(frames.DisplayBytes()[0], 128);
    EXPECT_EQ(frames.DisplayBytes()[1], 0);
    EXPECT_EQ(frames.DisplayBytes()[2], 255);
}

TEST_F(DisplayMapTest, FalseColourRampTurnsGreyAbove240) {
    frames.FalseColour = 1;
    Build();
    // red = m, green = m^2 / 256, blue = (255 - m) - (255 - m)^2 / 256, grey above 240.
    ExpectEntry(Entry(0), {0, 0, 1}, 0);
    ExpectEntry(Entry(128), {128, 64, 64}, 128);
    ExpectEntry(Entry(200), {200, 156, 44}, 200);
    ExpectEntry(Entry(240), {240, 225, 15}, 240);
    for (int i = 241; i < 256; ++i)
        ExpectEntry(Entry(i), {i, i, i}, i);
}

TEST_F(DisplayMapTest, ContrastCurveLiftsTheFaintEndAboveTheBackground) {
    frames.AutoContrast = 1;
    display.BackgroundLevel = 0;
    Build();
    // trunc(n^0.3 x 255^0.7): 48.37, 59.55, 96.51, 192.57, 255.
    const std::pair<int, int> levels[] = {{0, 0},   {1, 48},    {2, 59},
                                          {10, 96}, {100, 192}, {255, 255}};
    for (const auto& [i, v] : levels)
        ExpectEntry(Entry(i), {v, v, v}, i);

    display.BackgroundLevel = 100;
    Build();
    for (const auto& [i, v] : {std::pair{0, 0}, {100, 0}, {101, 48}, {110, 96}, {200, 192}})
        ExpectEntry(Entry(i), {v, v, v}, i);

    display.BackgroundLevel = 255;
    Build();
    for (int i = 0; i < 256; ++i)
        ExpectEntry(Entry(i), {0, 0, 0}, i);
}

TEST_F(DisplayMapTest, WhichOptionsSelectTheCurve) {
    display.BackgroundLevel = 100;
    // The display stretch alone puts the curve in the grey table but not in false colour.
    display.DisplayStretch = 1;
    Build();
    ExpectEntry(Entry(110), {96, 96, 96}, 110);
    frames.FalseColour = 1;
    Build();
    ExpectEntry(Entry(128), {128, 64, 64}, 128);
    // Auto contrast drives false colour through the curve: m = C[110] = 96.
    frames.AutoContrast = 1;
    Build();
    ExpectEntry(Entry(110), {96, 36, 61}, 110);
    // Focusing alone builds the curve but shows plain grey.
    frames.FalseColour = frames.AutoContrast = display.DisplayStretch = 0;
    frames.FocusDisplay = 1;
    Build();
    ExpectEntry(Entry(110), {110, 110, 110}, 110);
}

TEST(StretchTable, SlopeOfThePowerAtTheBlackEnd) {
    std::array<uint16_t, 256> table{};
    BuildStretchTable(2.0, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(table[127], 169);
    EXPECT_EQ(table[254], 254);
    EXPECT_EQ(table[255], 0);
    BuildStretchTable(25.0, table);
    EXPECT_EQ(table[1], 22);
    EXPECT_EQ(table[127], 245);
}

TEST(StretchTable, PowerOutsideTheDialogRangesIsHeldToTheCurvesRange) {
    std::array<uint16_t, 256> table{};
    // Power -1: 255 P x / ((P - 1) x + 1) is negative below x = 0.5 and far above 255 past it.
    BuildStretchTable(-1.0, table);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[127], 0);
    EXPECT_EQ(table[128], 255);
    EXPECT_EQ(table[254], 255);
    BuildStretchTable(std::nan(""), table);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], 0) << i;
}

TEST(DisplayStretch, RemapsFromTheBlackLevelAndLeavesNearWhiteAlone) {
    FrameStore frames;
    DisplayState display;
    display.DisplayStretch = 1;
    display.DisplayStretchPower = 2.0;
    const int32_t n = frames.Geometry.PixelCount;
    std::memset(frames.DisplayBytes(), 100, static_cast<std::size_t>(n));
    const std::pair<int32_t, uint8_t> cases[] = {{0, 0},   {1, 5},       {2, 252},      {3, 253},
                                                 {4, 254}, {n - 2, 255}, {n - 1, 4 + 5}};
    for (const auto& [at, b] : cases)
        frames.DisplayBytes()[at] = b;

    ApplyDisplayStretch(frames, display);

    EXPECT_EQ(display.DisplayBlackLevel, 5);
    // b -> table[max(0, b - 5)] with power 2.
    const std::pair<int32_t, uint8_t> want[] = {{0, 0},   {1, 0},       {2, 250},   {3, 253},
                                                {4, 254}, {n - 2, 255}, {n - 1, 7}, {100, 138}};
    for (const auto& [at, b] : want)
        EXPECT_EQ(frames.DisplayBytes()[at], b) << "byte " << at;
}

// Every byte value at every position of a run, whole blocks and a ragged end, against the rule
// written out: below 253 the low byte of table[max(0, b - black)], else unchanged. Bytes past
// `count` stay.
TEST(DisplayStretch, RemapsEveryByteValueAtEveryPosition) {
    std::array<uint16_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = static_cast<uint16_t>(0x0300 + i * 37 + 11);
    for (const int black : {0, 1, 77, 252, 255}) {
        for (const int32_t count : {0, 1, 63, 64, 65, 256 * 3 + 17}) {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(count) + 70);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
            const std::vector<uint8_t> before = bytes;
            RemapDisplayBytes(bytes.data(), count, table, static_cast<uint8_t>(black));
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const int b = before[i];
                int want = b;
                if (static_cast<int32_t>(i) < count && b < 253)
                    want = table[static_cast<std::size_t>(std::max(0, b - black))] & 0xff;
                ASSERT_EQ(bytes[i], want) << "black " << black << " count " << count << " at " << i;
            }
        }
    }
}

TEST(DisplayStretch, BinnedFrameLooksAtAndRemapsOnlyItsOwnBytes) {
    FrameStore frames;
    frames.BinnedMode = 1;
    SetGeometry(frames);
    DisplayState display;
    display.DisplayStretch = 1;
    display.DisplayStretchPower = 2.0;
    std::memset(frames.DisplayBytes(), 100, kByteBufferSize);
    frames.DisplayBytes()[361919] = 50;
    // Left over from an earlier full frame: neither the black level nor remapped.
    frames.DisplayBytes()[361920] = 3;

    ApplyDisplayStretch(frames, display);

    EXPECT_EQ(display.DisplayBlackLevel, 50);
    EXPECT_EQ(frames.DisplayBytes()[0], 83);  // power 2 table[50]
    EXPECT_EQ(frames.DisplayBytes()[361919], 0);
    EXPECT_EQ(frames.DisplayBytes()[361920], 3);
    EXPECT_EQ(frames.DisplayBytes()[361921], 100);
}

TEST(DisplayStretch, NoLitByteMakesTheBlackLevelWhite) {
    FrameStore frames;
    std::memset(frames.DisplayBytes(), 0, 100);
    EXPECT_EQ(FindDisplayBlackLevel(frames.DisplayBytes(), 100), 255);
    frames.DisplayBytes()[50] = 255;
    EXPECT_EQ(FindDisplayBlackLevel(frames.DisplayBytes(), 100), 255);
    frames.DisplayBytes()[51] = 1;
    EXPECT_EQ(FindDisplayBlackLevel(frames.DisplayBytes(), 100), 1);
}

TEST(DisplayStretch, FocusFrameUsesItsOwnPowerAndSize) {
    FrameStore frames;
    DisplayState display;
    frames.FocusDisplay = 1;
    display.FocusStretch = 2;
    display.DisplayStretchPower = 50.0;
    std::memset(frames.DisplayBytes(), 110, 20000);
    // The black level is taken over the first 16,128 bytes only.
    frames.DisplayBytes()[16127] = 10;
    frames.DisplayBytes()[16200] = 3;

    ApplyDisplayStretch(frames, display);

    EXPECT_EQ(display.DisplayBlackLevel, 10);
    EXPECT_EQ(frames.DisplayBytes()[0], 143);  // power 2 table[100]
    EXPECT_EQ(frames.DisplayBytes()[16383], 143);
    EXPECT_EQ(frames.DisplayBytes()[16384], 110);  // past the small frame: untouched
}

// Fills the interior (rows 11..1034, columns 5..1386 of a full frame) in row order with runs of
// high bytes, and everything else with `border`.
void FillInterior(FrameStore& frames, const std::vector<std::pair<uint8_t, int>>& runs,
                  uint8_t border) {
    std::fill_n(frames.ImageFrame(), kFrameSamples, static_cast<uint16_t>(border << 8 | 0x55));
    std::size_t run = 0;
    int left = runs[0].second;
    for (int y = 11; y <= 1034; ++y) {
        for (int x = 5; x <= 1386; ++x) {
            while (left == 0 && run + 1 < runs.size())
                left = runs[++run].second;
            frames.ImageFrame()[y * 1392 + x] = static_cast<uint16_t>(runs[run].first << 8 | 0x7f);
            --left;
        }
    }
}

TEST(BackgroundLevel, InteriorMeanOfTheThreeFullestBinsCountsPast65535) {
    FrameStore frames;
    // 1,382 x 1,024 = 1,415,168 interior samples. The sky bin holds 21 x 65,536 + 100 of them: a
    // 16-bit counter would keep 100 and rank it below the three small bins.
    FillInterior(frames, {{10, 30000}, {20, 8000}, {30, 812}, {80, 1376356}}, 255);
    EXPECT_EQ(InteriorBackgroundLevel(frames), (80 + 10 + 20) / 3);
    EXPECT_EQ(frames.DisplayHistogram[80], 1376356u);
    EXPECT_EQ(frames.DisplayHistogram[255], 0u);

    // One populated bin: the missing two count as 0.
    FillInterior(frames, {{100, 1415168}}, 0);
    EXPECT_EQ(InteriorBackgroundLevel(frames), 33);
}

TEST(BackgroundLevel, InteriorOfABinnedFrame) {
    FrameStore frames;
    frames.BinnedMode = 1;
    SetGeometry(frames);
    std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{0xFF00});
    // Interior: rows 11..514, columns 5..690 of a 696-wide frame.
    for (int y = 11; y <= 514; ++y) {
        for (int x = 5; x <= 690; ++x)
            frames.ImageFrame()[y * 696 + x] = static_cast<uint16_t>(x < 300 ? 60 << 8 : 90 << 8);
    }
    frames.ImageFrame()[300 * 696 + 400] = 30 << 8;
    EXPECT_EQ(InteriorBackgroundLevel(frames), (60 + 90 + 30) / 3);
    // Bins 30 and 40 tie for third place: the lower one counts.
    frames.ImageFrame()[200 * 696 + 100] = 40 << 8;
    EXPECT_EQ(InteriorBackgroundLevel(frames), (60 + 90 + 30) / 3);
}

TEST(BackgroundLevel, BandTakesTheFullestBinOfRows50To249) {
    FrameStore frames;
    std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{0xFFFF});
    // Full band: samples 69,500..347,499. 196,708 in bin 30 (3 x 65,536 + 100) beat 81,292 in bin
    // 200; with 16-bit counters bin 30 would show 100.
    std::fill_n(frames.ImageFrame() + 69500, 196708, uint16_t{30 << 8});
    std::fill_n(frames.ImageFrame() + 69500 + 196708, 81292, uint16_t{200 << 8});
    EXPECT_EQ(BandBackgroundLevel(frames), 30);
    EXPECT_EQ(frames.DisplayHistogram[30], 196708u);
    EXPECT_EQ(frames.DisplayHistogram[255], 0u);

    // Binned band: samples 34,750..173,749; on equal counts the lower bin wins.
    frames.BinnedMode = 1;
    SetGeometry(frames);
    std::fill_n(frames.ImageFrame() + 34750, 69500, uint16_t{40 << 8});
    std::fill_n(frames.ImageFrame() + 34750 + 69500, 69500, uint16_t{20 << 8});
    EXPECT_EQ(BandBackgroundLevel(frames), 20);
    EXPECT_EQ(frames.DisplayHistogram[255], 0u);
}

}  // namespace
}  // namespace qdm
