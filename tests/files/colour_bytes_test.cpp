/*
 * Checks the colour byte builders against hand-worked values and, for display bytes, against a
 * direct double-precision evaluation of the same formula. Set writes one pixel's luminance, its
 * low byte as the display byte, and its red, blue and green planes at index y x Width + x, in
 * picture order. BottomUp and Planes read results from outputs stored last row first, as
 * blue-green-red bytes or as work planes. Each builder is called once per slice, from 10 down to
 * 1, and the complete run is compared, except in the test of a single slice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/frame_store.h"
#include "display/colour_display.h"
#include "display/display_map.h"
#include "files/bitmap.h"

namespace qdm {
namespace {

// Plane values are listed red, blue, green, the order of ColourPlanes 0, 1, 2. The luminance goes
// to the 16-bit frame and, truncated, to the display byte.
struct Pixel {
    int x, y;
    uint16_t luminance, red, blue, green;
};

// Channels are in red, green, blue order, which differs from Pixel's order.
struct Rgb {
    int red, green, blue;
};

class ColourBytesTest : public ::testing::Test {
  protected:
    void Set(const Pixel& p) {
        // The index uses the current geometry's width, so Set must follow SetGeometry when the
        // geometry changes.
        const int at = p.y * frames.Geometry.Width + p.x;
        frames.ImageFrame()[at] = p.luminance;
        frames.DisplayBytes()[at] = static_cast<uint8_t>(p.luminance);
        frames.ColourPlanes()[0][at] = p.red;
        frames.ColourPlanes()[1][at] = p.blue;
        frames.ColourPlanes()[2][at] = p.green;
    }
    // Blue-green-red bytes of picture pixel (x, y) in a bottom-up buffer.
    Rgb BottomUp(const uint8_t* bytes, int x, int y) const {
        const FrameGeometry& g = frames.Geometry;
        // Output row LastRow - y holds picture row y, and its three bytes are blue, green, red.
        const uint8_t* p = bytes + (static_cast<std::size_t>(g.LastRow - y) * g.Width + x) * 3;
        return {p[2], p[1], p[0]};
    }
    Rgb Planes(int x, int y) const {
        const FrameGeometry& g = frames.Geometry;
        // The work planes use the same bottom-up rows; plane 2 is returned as green and plane 1 as
        // blue.
        const std::size_t at = static_cast<std::size_t>(g.LastRow - y) * g.Width + x;
        return {frames.ColourWorkPlanes()[0][at], frames.ColourWorkPlanes()[2][at],
                frames.ColourWorkPlanes()[1][at]};
    }

    FrameStore frames;
};

void ExpectRgb(const Rgb& got, const Rgb& want, const char* what) {
    EXPECT_EQ(got.red, want.red) << what;
    EXPECT_EQ(got.green, want.green) << what;
    EXPECT_EQ(got.blue, want.blue) << what;
}

// Channel = trunc(((weight - 1) x s / 2 + 1.2) x v), weights = plane / largest plane,
// s = (saturation + 1) / 2.
TEST_F(ColourBytesTest, RgbPlanesAndBytesFromTheColourWeights) {
    // In the weighted case, saturation 3 gives s = 2 and weights red 1, blue 0.5, green 0.25. The
    // factors 1.2, 0.7 and 0.45 times 10001 truncate to 12001, 7000 and 4500, and the bytes are a
    // 256th of those values, 46, 27 and 17.
    const struct {
        const char* what;
        Pixel pixel;
        int16_t saturation;
        Rgb planes;
        Rgb bytes;
    } cases[] = {
        {"weighted", {10, 20, 10001, 1000, 500, 250}, 3, {12001, 4500, 7000}, {46, 17, 27}},
        {"clipped high", {11, 20, 60000, 5, 5, 5}, 3, {65535, 65535, 65535}, {255, 255, 255}},
        {"black planes", {12, 20, 10001, 0, 0, 0}, 3, {12001, 12001, 12001}, {46, 46, 46}},
        {"clipped low", {13, 20, 10001, 1000, 500, 0}, 9, {12001, 0, 0}, {46, 0, 0}},
        {"saturated", {1391, 1039, 65535, 65535, 0, 0}, 3, {65535, 65535, 65535}, {255, 255, 255}},
        // 65,534 counts as saturated for the bytes only.
        {"nearly saturated", {0, 0, 65534, 65535, 0, 0}, 3, {65535, 13106, 13106}, {255, 255, 255}},
        {"below saturation", {1, 0, 65533, 65535, 0, 0}, 3, {65535, 13106, 13106}, {255, 51, 51}},
    };
    // In the clipped-low case, saturation 9 gives s = 5, so blue gets 1.2 - 0.5 x 2.5 = -0.05 and
    // green 1.2 - 2.5 = -1.3, and both are held at 0.
    for (const auto& c : cases) {
        // Every case uses a different pixel, so values left by earlier cases do not affect it.
        Set(c.pixel);
        for (int slice = 10; slice >= 1; --slice) {
            BuildRgbPlanes(frames, c.saturation, slice);
            BuildRgbBytes(frames, c.saturation, slice);
        }
        ExpectRgb(Planes(c.pixel.x, c.pixel.y), c.planes, c.what);
        ExpectRgb(BottomUp(frames.SaveBytes(), c.pixel.x, c.pixel.y), c.bytes, c.what);
    }
}

TEST_F(ColourBytesTest, SlicesRunBottomUpInTheCurrentGeometry) {
    // 0xEE marks bytes that no slice has written yet.
    std::memset(frames.SaveBytes(), 0xEE, kByteBufferSize);
    Set({7, 1039, 10001, 0, 0, 0});
    Set({7, 935, 10001, 0, 0, 0});
    BuildRgbBytes(frames, 3, 10);  // rows 936..1039: the first 104 rows of the output
    ExpectRgb(BottomUp(frames.SaveBytes(), 7, 1039), {46, 46, 46}, "slice 10");
    ExpectRgb(BottomUp(frames.SaveBytes(), 7, 935), {0xEE, 0xEE, 0xEE}, "slice 9 not yet");
    // Output row 104 starts at byte 104 x 1392 x 3. Slice 10 leaves that byte alone and writes the
    // one just before it.
    EXPECT_EQ(frames.SaveBytes()[104 * 1392 * 3], 0xEE);
    EXPECT_NE(frames.SaveBytes()[104 * 1392 * 3 - 1], 0xEE);

    // In the binned geometry, each of the ten slices covers 52 of the 520 rows.
    frames.BinnedMode = 1;
    SetGeometry(frames);
    Set({695, 519, 10001, 1000, 500, 250});
    Set({695, 0, 10001, 1000, 500, 250});
    for (int slice = 10; slice >= 1; --slice)
        BuildRgbPlanes(frames, 3, slice);
    EXPECT_EQ(frames.ColourWorkPlanes()[0][695], 12001);  // output row 0 is picture row 519
    // Output row 519 is picture row 0; blue 7000 is in plane 1 and green 4500 in plane 2.
    EXPECT_EQ(frames.ColourWorkPlanes()[1][519 * 696 + 695], 7000);
    EXPECT_EQ(frames.ColourWorkPlanes()[2][519 * 696 + 695], 4500);
}

// Display bytes: ((w - 1) x s / 2 + 1.2) x d, or with auto contrast ((w - 1) x s + 1) x t with
// t = trunc((d - L)^0.3 x 255^0.7).
TEST_F(ColourBytesTest, DisplayColourBytesWithAndWithoutTheLevelCurve) {
    // In the plain case, display byte 101 with weights 1, 0.5 and 0.25 gives 121.2, 70.7 and
    // 45.45. In the curve case, s = 1 and t = trunc(101^0.3 x 255^0.7) = 193, so red, blue and
    // green truncate to 193, 96 and 48.
    const struct {
        const char* what;
        int autoContrast;
        int32_t background;
        int16_t saturation;
        Pixel pixel;
        Rgb want;
    } cases[] = {
        {"plain", 0, 0, 3, {3, 4, 101, 1000, 500, 250}, {121, 45, 70}},
        {"saturated byte is white", 0, 0, 3, {4, 4, 255, 0, 65535, 0}, {255, 255, 255}},
        {"byte below saturation", 0, 0, 3, {5, 4, 254, 0, 65535, 0}, {50, 50, 255}},
        {"curve", 1, 0, 1, {6, 4, 101, 1000, 500, 250}, {193, 48, 96}},
        {"curve, saturated", 1, 0, 3, {7, 4, 255, 0, 65535, 0}, {255, 255, 255}},
        {"curve, below background", 1, 150, 3, {8, 4, 100, 1000, 500, 250}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // AutoContrast is read from the frame store, not passed as an argument.
        frames.AutoContrast = c.autoContrast;
        Set(c.pixel);
        for (int slice = 10; slice >= 1; --slice)
            BuildDisplayColourBytes(frames, c.saturation, c.background, slice);
        ExpectRgb(BottomUp(frames.BitmapBytes(), c.pixel.x, c.pixel.y), c.want, c.what);
    }
}

// Every display byte against planes of every kind (random, zero, equal, full scale, one apart),
// in both geometries, every saturation and a few beyond, with and without the level curve, compared
// with a straightforward per-pixel evaluation of the same formula in double precision.
TEST_F(ColourBytesTest, DisplayColourBytesMatchAPlainEvaluationOverManyInputs) {
    // The xorshift generator starts from a fixed seed, so every run sees the same inputs and a
    // failure repeats.
    uint32_t seed = 20240611u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
        // Kinds 0 and 7 keep the random values; kinds 1 to 6 force the special cases.
        const uint32_t kind = next() % 8;
        const auto a = static_cast<uint16_t>(next() >> 16);
        uint16_t r = a, b = static_cast<uint16_t>(next() >> 16), g = static_cast<uint16_t>(next());
        if (kind == 1)
            r = b = g = 0;
        else if (kind == 2)
            b = g = a;
        else if (kind == 3)
            r = 65535;
        else if (kind == 4)
            b = static_cast<uint16_t>(a - 1), g = static_cast<uint16_t>(a / 3);
        else if (kind == 5)
            r = static_cast<uint16_t>(a % 7), b = static_cast<uint16_t>(a % 5), g = 0;
        else if (kind == 6)  // weights of a half and a quarter, whose bytes land on whole numbers
            r = static_cast<uint16_t>((a & ~3u) | 4u), b = static_cast<uint16_t>(r / 2),
            g = static_cast<uint16_t>(r / 4);
        frames.ColourPlanes()[0][i] = r;
        frames.ColourPlanes()[1][i] = b;
        frames.ColourPlanes()[2][i] = g;
        // Display bytes step through all values, shifted by one every 256 pixels, and every 256th
        // byte is random.
        frames.DisplayBytes()[i] = static_cast<uint8_t>(i % 256 == 0 ? next() : i + i / 256);
    }
    // The planes are filled once; the binned pass reads only the first 696 x 520 of them, at its
    // own width.
    for (const int binned : {0, 1}) {
        frames.BinnedMode = binned;
        SetGeometry(frames);
        const FrameGeometry& g = frames.Geometry;
        for (const int autoContrast : {0, 1}) {
            frames.AutoContrast = autoContrast;
            const int32_t background = 37;
            // level maps a display byte to the value being scaled: the byte itself without the
            // curve, or the BuildContrastLevels table at background 37 with it.
            std::array<int32_t, 256> level{};
            for (int i = 0; i < 256; ++i)
                level[static_cast<std::size_t>(i)] = i;
            if (autoContrast)
                BuildContrastLevels(background, level);
            // Every setting, and values a hand-edited settings file could hold.
            for (const int saturation : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 40, 300}) {
                SCOPED_TRACE(std::to_string(binned) + " " + std::to_string(autoContrast) + " " +
                             std::to_string(saturation));
                const double s = (saturation + 1) / 2.0;
                const double swing = autoContrast ? s : s / 2.0;
                const double lift = autoContrast ? 1.0 : 1.2;
                std::memset(frames.BitmapBytes(), 0xEE, kByteBufferSize);
                for (int slice = 10; slice >= 1; --slice)
                    BuildDisplayColourBytes(frames, static_cast<int16_t>(saturation), background,
                                            slice);
                int mismatches = 0;
                for (int y = 0; y < g.Height; ++y) {
                    for (int x = 0; x < g.Width; ++x) {
                        const std::size_t at = static_cast<std::size_t>(y) * g.Width + x;
                        const uint8_t d = frames.DisplayBytes()[at];
                        const uint16_t planes[3] = {frames.ColourPlanes()[0][at],
                                                    frames.ColourPlanes()[1][at],
                                                    frames.ColourPlanes()[2][at]};
                        const uint16_t largest = std::max({planes[0], planes[1], planes[2]});
                        int want[3];
                        for (int k = 0; k < 3; ++k) {
                            // Weights are all 1 when every plane is zero or the display byte is
                            // 255, which also avoids dividing by a largest plane of zero.
                            const double w = largest == 0 || d == 255
                                                 ? 1.0
                                                 : static_cast<double>(planes[k]) / largest;
                            const double v = ((w - 1.0) * swing + lift) * level[d];
                            // The value is clamped to 0..255 and truncated toward zero, like a C
                            // cast.
                            want[k] = v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<int>(v);
                        }
                        const Rgb got = BottomUp(frames.BitmapBytes(), x, y);
                        // want follows plane order, so it is red, blue, green.
                        if (got.red != want[0] || got.blue != want[1] || got.green != want[2]) {
                            // Only the first five mismatches are reported, to keep the log short;
                            // the count still covers every pixel.
                            if (++mismatches <= 5)
                                ADD_FAILURE() << "pixel " << x << "," << y;
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST_F(ColourBytesTest, PlaneViewShowsOnePlaneInItsOwnChannel) {
    Set({5, 6, 0x42, 0xAB12, 0x3400, 0x7F00});
    const struct {
        int plane;
        Rgb want;
    } cases[] = {{1, {0xAB, 0, 0}}, {2, {0, 0, 0x34}}, {3, {0, 0x7F, 0}}, {0, {0x42, 0x42, 0x42}}};
    // Plane 1 puts red's high byte in red, plane 2 blue's in blue and plane 3 green's in green,
    // with the other channels at 0. Plane 0 shows display byte 0x42 as grey.
    for (const auto& c : cases) {
        std::memset(frames.BitmapBytes(), 0xEE, kByteBufferSize);
        for (int slice = 10; slice >= 1; --slice)
            BuildPlaneViewBytes(frames, c.plane, slice);
        ExpectRgb(BottomUp(frames.BitmapBytes(), 5, 6), c.want, "plane");
    }
}

}  // namespace
}  // namespace qdm
