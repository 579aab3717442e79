// Merging, dark subtraction and auto-processing from the batch tool.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "core/frame_store.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// A plain full frame file: sky `sky`, a small star of peak sky + 8,000 centred on (x, y).
std::vector<unsigned char> StarFile(uint16_t sky, int32_t x, int32_t y) {
    // Every sample starts at the sky level; kFrameSamples is the frame's whole sample count.
    std::vector<uint16_t> frame(kFrameSamples, sky);
    // A 3 by 3 block: the centre gets sky + 8,000 and its eight neighbours sky + 3,000, so x and y
    // must sit at least one pixel inside the frame or the index leaves the vector.
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx)
            frame[static_cast<std::size_t>((y + dy) * kFullWidth + x + dx)] =
                static_cast<uint16_t>(sky + (dx == 0 && dy == 0 ? 8000 : 3000));
    }
    // Each sample is written low byte first: 8,100 becomes 0xA4 then 0x1F.
    std::vector<unsigned char> bytes;
    for (uint16_t s : frame) {
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
    return bytes;
}

uint16_t SampleOf(const std::vector<unsigned char>& file, int32_t x, int32_t y) {
    // Two bytes per sample, row by row, so (x, y) starts at 2 * (y * kFullWidth + x).
    const std::size_t at = 2 * static_cast<std::size_t>(y * kFullWidth + x);
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// The second star sits 5 pixels right and 3 up from the base's, and each click lands on a star, so
// merging lines the two frames up by that offset before averaging.
TEST(MergeBatch, TwoFilesMergedOnTheMarkedStar) {
    test::TempDir dir;
    test::WriteBytes(dir / "~base", StarFile(100, 200, 300));
    test::WriteBytes(dir / "~second", StarFile(60, 205, 297));
    std::ostringstream out, err;
    const int status = RunBatch({"--root",
                                 dir.path(),
                                 "open",
                                 dir / "~base",
                                 "--",
                                 "merge-two-images-together",
                                 "--",
                                 "click",
                                 "201",
                                 "301",
                                 "--",
                                 "open",
                                 dir / "~second",
                                 "--",
                                 "click",
                                 "205",
                                 "297",
                                 "--",
                                 "merge-images",
                                 "average=1",
                                 "merge=1",
                                 "--",
                                 "save",
                                 dir / "~merged"},
                                out, err);
    ASSERT_EQ(status, 0) << err.str() << out.str();
    const auto merged = test::ReadBytes(dir / "~merged");
    // The saved file's length, which the sample checks below rely on being a whole frame.
    ASSERT_EQ(merged.size(), 2'895'370u);
    // Star centres meet: (8,100 + 8,060) / 2 = 8,080.
    EXPECT_EQ(SampleOf(merged, 200, 300), (8100 + 8060) / 2);
    EXPECT_EQ(SampleOf(merged, 201, 300), (3100 + 3060) / 2);
    EXPECT_EQ(SampleOf(merged, 600, 600), (100 + 60) / 2);
    // Base row 1 pairs with the second frame's row -2, which does not exist, so the base's sky is
    // kept as it was.
    EXPECT_EQ(SampleOf(merged, 600, 1), 100) << "no partner above the loaded image";

    // The window's fields need the window open.
    EXPECT_EQ(RunBatch({"--root", dir.path(), "merge-images", "merge=1"}, out, err), 1);
    std::ostringstream help;
    // Help for the window's fields points to the steps that open it.
    EXPECT_EQ(RunBatch({"help", "merge-images"}, help, err), 0);
    EXPECT_NE(help.str().find("merge-two-images-together -- click"), std::string::npos);
}

TEST(MergeBatch, DarkThenAutoProcessing) {
    test::TempDir dir;
    test::WriteBytes(dir / "~image", StarFile(8000, 500, 500));
    test::WriteBytes(dir / "~dark", StarFile(2000, 10, 10));
    std::ostringstream out, err;
    // The commands run in order: the dark comes off the opened image, the stretch is chosen before
    // auto-process uses it, and the result is saved last.
    const int status =
        RunBatch({"--root", dir.path(), "open", dir / "~image", "--", "subtract-image-dark-frame",
                  dir / "~dark", "--", "set-auto-processing", "stretch=apply-weak-stretch", "--",
                  "auto-process", "--", "save", dir / "~done"},
                 out, err);
    ASSERT_EQ(status, 0) << err.str() << out.str();
    const auto done = test::ReadBytes(dir / "~done");
    ASSERT_EQ(done.size(), 2'895'370u);
    // The dark's star is brighter than the image's sky: 0 there, which the stretch keeps; the
    // rest of the sky, 6,000 after the dark, is lifted.
    EXPECT_EQ(SampleOf(done, 10, 10), 0);
    // Sky of 8,000 less the dark's 2,000 is 6,000 before the stretch.
    EXPECT_GT(SampleOf(done, 600, 600), 6000);
}

}  // namespace
}  // namespace qdm
