#include "processing/dark_flat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/frame_store.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// A native plane as the files hold it: little-endian samples, then the trailer text if any.
std::vector<unsigned char> PlaneFile(const std::vector<uint16_t>& samples,
                                     const std::string& trailer = {}) {
    std::vector<unsigned char> bytes;
    bytes.reserve(samples.size() * 2 + trailer.size());
    for (uint16_t s : samples) {
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

TEST(DarkFlat, DarkSubtractionNeverWraps) {
    struct Case {
        uint16_t image, dark, want;
    };
    const Case cases[] = {
        {1000, 400, 600}, {400, 1000, 0}, {500, 500, 0}, {65535, 0, 65535}, {0, 65535, 0},
    };
    for (const Case& c : cases) {
        uint16_t image = c.image;
        SubtractDark(&image, &c.dark, 1);
        EXPECT_EQ(image, c.want) << c.image << " - " << c.dark;
    }
}

TEST(DarkFlat, FlatRowRulesAndTheTopBoundary) {
    struct Case {
        uint16_t image, flat;
        double mean;
        uint16_t want;
    };
    const Case cases[] = {
        {1001, 4000, 2000.0, 500},     // 500.5 truncated
        {1234, 0, 2000.0, 1234},       // no flat: a lit sample stays
        {0, 0, 2000.7, 2000},          // no flat, no light: the mean
        {1, 10, 655354.0, 65535},      // 65,535.4
        {1, 10, 655349.0, 65534},      // 65,534.9
        {60000, 1000, 5000.0, 65535},  // far above the top
    };
    constexpr int32_t kWidth = 8;
    for (const Case& c : cases) {
        std::vector<uint16_t> image(2 * kWidth, 7);
        std::vector<uint16_t> flat(2 * kWidth, 1);
        for (int32_t x = 0; x < kWidth; ++x) {
            image[kWidth + x] = c.image;
            flat[kWidth + x] = c.flat;
        }
        FlatRow(image.data(), flat.data(), c.mean, 1, kWidth);
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(image[kWidth + x], c.image) << "column " << x << " is never changed";
        for (int32_t x = 3; x < kWidth; ++x)
            EXPECT_EQ(image[kWidth + x], c.want) << c.image << " / " << c.flat << " x " << c.mean;
        EXPECT_EQ(image[0], 7) << "other rows are left alone";
    }
}

class AutoDarkFlatTest : public ::testing::Test {
  protected:
    // A binned frame: a 723,840-byte plane.
    AutoDarkFlatTest() {
        frames.BinnedMode = 1;
        SetGeometry(frames);
        std::fill_n(frames.ImageFrame(), kSamples, uint16_t{3000});
    }
    static constexpr std::size_t kSamples = 696 * 520;
    std::vector<uint16_t> Image() const {
        return {frames.ImageFrame(), frames.ImageFrame() + kSamples};
    }
    test::TempDir dir;
    FrameStore frames;
};

TEST_F(AutoDarkFlatTest, DarkIsReadOnceAndKeptResident) {
    std::vector<uint16_t> dark(kSamples, 1000);
    dark[5] = 4000;
    test::WriteBytes(dir / "dark.def", PlaneFile(dark));
    int32_t loaded = 0;
    ASSERT_EQ(AutoDarkSubtract(frames, loaded, dir / "dark.def"), kAutoDone);
    EXPECT_NE(loaded, 0);
    EXPECT_EQ(frames.ImageFrame()[0], 2000);
    EXPECT_EQ(frames.ImageFrame()[5], 0);

    // The next frame of the run: the file is gone, the resident dark is used.
    std::filesystem::remove(dir / "dark.def");
    std::fill_n(frames.ImageFrame(), kSamples, uint16_t{3000});
    SaveUndo(frames);  // an undo copy on the way (auto-processing) must not disturb the dark
    ASSERT_EQ(AutoDarkSubtract(frames, loaded, dir / "dark.def"), kAutoDone);
    EXPECT_EQ(frames.ImageFrame()[kSamples - 1], 2000);
}

TEST_F(AutoDarkFlatTest, RefusedDarkOrFlatLeavesTheImageAndTheFlagAlone) {
    const std::vector<uint16_t> plane(kSamples, 500);
    test::WriteBytes(dir / "plain", PlaneFile(plane));
    test::WriteBytes(dir / "flat", PlaneFile(plane, "FLAT B 2  "));
    test::WriteBytes(dir / "binned", PlaneFile(plane, "BINNED 2  "));
    test::WriteBytes(dir / "short", PlaneFile(std::vector<uint16_t>(kSamples - 1, 500)));
    struct Case {
        bool flat;
        const char* file;
        int want;
    };
    const Case cases[] = {
        {false, "missing", kAutoCannotOpen}, {false, "flat", kAutoWrongLength},
        {false, "short", kAutoWrongLength},  {true, "missing", kAutoCannotOpen},
        {true, "plain", kAutoWrongLength},   {true, "binned", kAutoNotFlat},
    };
    for (const Case& c : cases) {
        int32_t loaded = 0;
        const int result = c.flat ? AutoFlatField(frames, loaded, dir / c.file)
                                  : AutoDarkSubtract(frames, loaded, dir / c.file);
        EXPECT_EQ(result, c.want) << c.file;
        EXPECT_EQ(loaded, 0) << c.file;
        EXPECT_EQ(Image(), std::vector<uint16_t>(kSamples, 3000)) << c.file;
    }
    // A folder in the file's place cannot be opened as a file.
    int32_t loaded = 0;
    EXPECT_EQ(AutoFlatField(frames, loaded, dir.path()), kAutoCannotOpen);
}

TEST_F(AutoDarkFlatTest, FlatNormalisesToItsMeanAndSkipsTheEdgeRows) {
    // Mean over rows 10..19, columns 5..604: 2,000. The rest of the flat is 4,000, so the image
    // is halved there.
    std::vector<uint16_t> flat(kSamples, 4000);
    for (std::size_t y = 10; y <= 19; ++y)
        std::fill_n(flat.begin() + static_cast<std::ptrdiff_t>(y * 696 + 5), 600, uint16_t{2000});
    test::WriteBytes(dir / "flat", PlaneFile(flat, "FLAT B 2  "));
    int32_t loaded = 0;
    ASSERT_EQ(AutoFlatField(frames, loaded, dir / "flat"), kAutoDone);
    EXPECT_NE(loaded, 0);
    const uint16_t* p = frames.ImageFrame();
    EXPECT_EQ(p[1 * 696 + 100], 3000) << "row 1 is not corrected";
    EXPECT_EQ(p[2 * 696 + 100], 1500);
    EXPECT_EQ(p[2 * 696 + 2], 3000) << "column 2 is not corrected";
    EXPECT_EQ(p[518 * 696 + 695], 1500);
    EXPECT_EQ(p[519 * 696 + 100], 3000) << "the last row is not corrected";
    EXPECT_EQ(p[15 * 696 + 100], 3000) << "where the flat is at its mean";

    // A later run at full size: the binned flat still resident is not laid over the full frame;
    // the file is read again, and refused for its length.
    frames.BinnedMode = 0;
    SetGeometry(frames);
    std::fill_n(frames.ImageFrame(), kFrameSamples, uint16_t{3000});
    EXPECT_EQ(AutoFlatField(frames, loaded, dir / "flat"), kAutoWrongLength);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(frames.ImageFrame()[kFrameSamples - 2], 3000);
}

}  // namespace
}  // namespace qdm
