/*
 * Drives RebuildDisplay over the fixture's AppState and checks what it leaves behind: the bitmap
 * written under c, what the host is told to install, the caption, the progress and the messages.
 * The grey, focus, auto-contrast and colour paths each get a hand-filled frame, and the written
 * file is checked at chosen byte offsets. Failures are forced by a file size cap or by a plain
 * file where the folder belongs, and the old picture must survive them. Mirror, flip and the view
 * toggles run through the command table's handlers, as the menu runs them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "display/mirror_flip.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian read. The top byte is widened before the shift by 24 so that a byte of 0x80 or
// more does not shift into an int's sign bit.
uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class RebuildDisplayTest : public test::StateFixture {
  protected:
    std::string Bitmap() const { return dir / "c/VIZI4V.bmp"; }
    // The focus picture has its own file, so a focus rebuild must leave Bitmap() absent.
    std::string Small() const { return dir / "c/VIZI4Vf.bmp"; }
    std::size_t FilesInC() const {
        return static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator(dir / "c"), std::filesystem::directory_iterator()));
    }
    FrameStore& frames() { return state->frames; }
    // Mirror or flip as the menu command does it: the turn, then the display rebuilt.
    void Turn(bool mirror) {
        table.Find(mirror ? CommandId::MirrorImage : CommandId::FlipImage)->handler(*state);
    }
    CommandTable table = CommandTable::Build();
};

TEST_F(RebuildDisplayTest, MonoPictureIsWrittenInstalledAndCaptioned) {
    frames().ImageFrame()[0] = 0x80FF;
    frames().ImageFrame()[kFrameSamples - 1] = 0x1234;
    RebuildDisplay(*state);

    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(host.caption(), "QDM_R4C_USB - (Untitled)");
    ASSERT_EQ(host.installedBitmaps(), std::vector<std::string>{Bitmap()});
    const Bytes b = test::ReadBytes(Bitmap());
    // 1,078 is the 54 header bytes plus a 256-entry, four-byte palette. 1,447,680 is 1,392 x
    // 1,040, one byte a pixel, and a 1,392-byte row needs no padding.
    ASSERT_EQ(b.size(), 1078u + 1447680u);
    EXPECT_EQ(Get32(b, 18), 1392u);
    EXPECT_EQ(Get32(b, 22), 1040u);
    // Top-left sample 0x80FF: display byte 128 at the start of the last file row, grey 128.
    EXPECT_EQ(b[1078 + 1039 * 1392], 128);
    // The last sample, 0x1234, is the picture's bottom-right pixel. The bottom-up file holds it at
    // the end of its first row, as the high byte 0x12.
    EXPECT_EQ(b[1078 + 1391], 0x12);
    // Palette entry 128 starts at 54 + 4 x 128; in plain grey its blue and red bytes are both 128.
    EXPECT_EQ(b[54 + 4 * 128], 128);
    EXPECT_EQ(b[54 + 4 * 128 + 2], 128);
    EXPECT_EQ(state->display.ImageWidth, 1392);
    EXPECT_EQ(state->display.ImageHeight, 1040);

    frames().CurrentImageName = "/data/m42.fit";
    // Binned, the picture is 696 x 520 = 361,920 bytes, and the caption carries the image name in
    // place of (Untitled).
    frames().BinnedMode = 1;
    SetGeometry(frames());
    RebuildDisplay(*state);
    EXPECT_EQ(host.caption(), "QDM_R4C_USB - /data/m42.fit");
    EXPECT_EQ(test::ReadBytes(Bitmap()).size(), 1078u + 361920u);
    EXPECT_EQ(state->display.ImageWidth, 696);
    // Each rebuild installs again, so the record now holds two.
    EXPECT_EQ(host.installedBitmaps().size(), 2u);
}

TEST_F(RebuildDisplayTest, FocusFrameGoesToTheSmallBitmapWithItsStretch) {
    frames().FocusDisplay = 1;
    state->display.FocusStretch = 10;
    // 16,384 = 128 x 128, the whole focus frame.
    std::fill_n(frames().FocusFrame(), 16384, uint16_t{100 << 8});
    frames().FocusFrame()[5] = 50 << 8;
    // The current image is not what the focus picture shows.
    std::fill_n(frames().ImageFrame(), 16384, uint16_t{7 << 8});
    RebuildDisplay(*state);

    ASSERT_EQ(host.installedBitmaps(), std::vector<std::string>{Small()});
    EXPECT_FALSE(std::filesystem::exists(Bitmap()));
    const Bytes b = test::ReadBytes(Small());
    ASSERT_EQ(b.size(), 1078u + 16384u);
    EXPECT_EQ(Get32(b, 18), 128u);
    // Black level 50; 100 -> table[50] = trunc(2550 x / (9 x + 1)), x = 50 / 255: 180.
    EXPECT_EQ(b[1078 + 127 * 128], 180);
    // Sample 5 is the black level itself: 50 - 50 = 0 and table[0] = 0.
    EXPECT_EQ(b[1078 + 127 * 128 + 5], 0);
    EXPECT_EQ(state->display.ImageWidth, 128);
}

TEST_F(RebuildDisplayTest, AutoContrastTakesTheBackgroundFromTheBand) {
    std::fill_n(frames().ImageFrame(), kFrameSamples, uint16_t{40 << 8});
    frames().AutoContrast = 1;
    RebuildDisplay(*state);
    EXPECT_EQ(state->display.BackgroundLevel, 40);
    const Bytes b = test::ReadBytes(Bitmap());
    // Every sample is 40, so the band background is 40. Entry 40 is black, and entry 41 is the
    // first step of the contrast curve, 48.
    EXPECT_EQ(b[54 + 4 * 40], 0);
    EXPECT_EQ(b[54 + 4 * 41], 48);
}

TEST_F(RebuildDisplayTest, ColourPictureIsBuiltInTenStepsAndWritten) {
    frames().ColourImage = 1;
    state->settings.ColourSaturation = 3;
    const std::size_t at = 20 * 1392 + 10;
    // High byte 101 is the grey sample at row 20, column 10.
    frames().ImageFrame()[at] = 101 << 8 | 0x33;
    frames().ColourPlanes()[0][at] = 1000;
    frames().ColourPlanes()[1][at] = 500;
    frames().ColourPlanes()[2][at] = 250;
    RebuildDisplay(*state);

    EXPECT_EQ(host.progressCaption(), "BUILDING COLOUR IMAGE");
    EXPECT_EQ(host.progressSteps(), 10);
    EXPECT_FALSE(host.progressOpen());
    ASSERT_EQ(host.installedBitmaps(), std::vector<std::string>{Bitmap()});
    const Bytes b = test::ReadBytes(Bitmap());
    // 4,343,094 = 54 + 1,392 x 1,040 x 3: 24-bit pixels with no palette.
    ASSERT_EQ(b.size(), 4343094u);
    // Picture row 20 is file row 1019; blue, green, red = 70, 45, 121.
    const std::size_t pixel = 54 + (1019 * 1392 + 10) * 3;
    EXPECT_EQ(b[pixel], 70);
    EXPECT_EQ(b[pixel + 1], 45);
    EXPECT_EQ(b[pixel + 2], 121);

    // Plane view 1 shows plane 0 alone, as red. The high byte 0xAB lands in the red byte, and blue
    // and green stay 0.
    state->display.PlaneView = 1;
    frames().ColourPlanes()[0][at] = 0xAB00;
    RebuildDisplay(*state);
    const Bytes red = test::ReadBytes(Bitmap());
    EXPECT_EQ(red[pixel], 0);
    EXPECT_EQ(red[pixel + 1], 0);
    EXPECT_EQ(red[pixel + 2], 0xAB);
}

// Keeps every progress position, which the script host does not.
class ProgressHost : public ScriptHost {
  public:
    // Records the position before passing it on, so the script host's own handling still runs.
    void SetProgress(int position) override {
        positions.push_back(position);
        ScriptHost::SetProgress(position);
    }
    std::vector<int> positions;
};

TEST(RebuildDisplayProgress, ColourSlicesRunFromTheBottomWithTheirPositions) {
    test::TempDir dir;
    ProgressHost host;
    VirtualClock clock;
    AppState state(host, clock, DataRoot(dir.path()));
    state.frames.ColourImage = 1;
    RebuildDisplay(state);
    // Slice 10 (the bottom rows) first: 250 - 25 x slice.
    EXPECT_EQ(host.positions, (std::vector<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225}));
    EXPECT_EQ(host.installedBitmaps().size(), 1u);
}

TEST_F(RebuildDisplayTest, FailedWriteShowsItsMessageAndKeepsTheOldPicture) {
    RebuildDisplay(*state);
    const Bytes previous = test::ReadBytes(Bitmap());
    ASSERT_EQ(previous.size(), 1078u + 1447680u);
    std::fill_n(frames().ImageFrame(), kFrameSamples, uint16_t{0x7777});

    // 500 bytes is less than the 1,078 header and palette bytes. 200,000 lets those through but
    // not the 1,447,680 pixel bytes, so each cap fails a different write with its own message.
    const struct {
        long long limit;
        const char* message;
    } cases[] = {{500, "Unable to create temp bitmap file header"},
                 {200000, "Unable to create temp bitmap file"}};
    for (const auto& c : cases) {
        host.ClearRecord();
        const test::KeptFileCheck kept(Bitmap());
        {
            // The cap ends with this block, so the reads in the checks below are not limited.
            test::FileSizeLimit cap(c.limit);
            RebuildDisplay(*state);
        }
        EXPECT_EQ(host.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(host.installedBitmaps().empty());
        // The failed write must leave the earlier picture's bytes exactly as they were.
        EXPECT_EQ(test::ReadBytes(Bitmap()), previous);
        kept.Verify();
    }

    // The folder cannot be made: nothing can be created.
    std::filesystem::remove_all(dir / "c");
    test::WriteBytes(dir / "c", {1});
    host.ClearRecord();
    RebuildDisplay(*state);
    // This message differs from those of the two write failures above.
    EXPECT_EQ(host.messages(), std::vector<std::string>{"Failed to create temp bitmap"});
    EXPECT_TRUE(host.installedBitmaps().empty());
}

// A frame whose every sample tells where it came from, with or without the label mark.
void FillPattern(FrameStore& f, bool labelled) {
    // Each sample is built from its x and y, so a sample that moved can be checked against its
    // source. The largest grey value, 60,884, still fits in 16 bits.
    const int w = f.Geometry.Width;
    for (int y = 0; y < f.Geometry.Height; ++y) {
        for (int x = 0; x < w; ++x) {
            f.ImageFrame()[y * w + x] = static_cast<uint16_t>(x * 31 + y * 17 + 100);
            for (std::size_t p = 0; p < 3; ++p)
                f.ColourPlanes()[p][y * w + x] = static_cast<uint16_t>(x * 7 + y * 3 + p * 1000);
        }
    }
    if (labelled) {
        f.ImageFrame()[4] = 10;
        f.ImageFrame()[5] = 24;
    }
}

TEST_F(RebuildDisplayTest, MirrorAndFlipKeepTheLabelBandAndMoveTheColourPlanes) {
    const struct {
        int binned;
        bool labelled;
        bool mirror;
    } cases[] = {{0, true, true}, {0, true, false}, {1, false, true}, {1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.binned << c.labelled << c.mirror);
        frames().BinnedMode = c.binned;
        SetGeometry(frames());
        frames().ColourImage = 1;
        FillPattern(frames(), c.labelled);
        const int w = frames().Geometry.Width, h = frames().Geometry.Height;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        const std::vector<uint16_t> image(frames().ImageFrame(), frames().ImageFrame() + n);
        const std::vector<uint16_t> green(frames().ColourPlanes()[2],
                                          frames().ColourPlanes()[2] + n);
        host.ClearRecord();

        Turn(c.mirror);

        // With the mark, the top ten rows are a label band that stays put, and only rows from r0
        // down move. A flip maps row y to r0 + h - 1 - y, so with h = 1,040 row 10 takes row
        // 1,039.
        const int r0 = c.labelled ? 10 : 0;
        bool same = true;
        // Stops at the first mismatch so that one bad turn reports one failure, not millions.
        for (int y = 0; y < h && same; ++y) {
            for (int x = 0; x < w && same; ++x) {
                int sx = x, sy = y;
                if (y >= r0) {
                    sx = c.mirror ? w - 1 - x : x;
                    sy = c.mirror ? y : r0 + h - 1 - y;
                }
                const std::size_t to = static_cast<std::size_t>(y) * w + x;
                const std::size_t from = static_cast<std::size_t>(sy) * w + sx;
                same = frames().ImageFrame()[to] == image[from] &&
                       frames().ColourPlanes()[2][to] == green[from];
                EXPECT_TRUE(same) << x << "," << y;
            }
        }
        EXPECT_EQ(host.installedBitmaps().size(), 1u);

        // A second turn of the same kind must give back both buffers exactly.
        Turn(c.mirror);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), frames().ImageFrame()));
        EXPECT_TRUE(std::equal(green.begin(), green.end(), frames().ColourPlanes()[2]));
    }
}

TEST_F(RebuildDisplayTest, ViewCommandsToggleShowTheirCheckAndRebuild) {
    for (const auto& [id, flag] :
         {std::pair{CommandId::FalseColourPalette, &FrameStore::FalseColour},
          std::pair{CommandId::AutoContrastStretch, &FrameStore::AutoContrast}}) {
        const Command* command = table.Find(id);
        ASSERT_NE(command, nullptr);
        // Each toggle needs both a handler and a check test for its menu tick.
        ASSERT_TRUE(command->handler && command->checked);
        EXPECT_FALSE(command->checked(*state));
        host.ClearRecord();
        EXPECT_EQ(command->handler(*state), CommandResult::Done);
        // The member pointer picks which flag this pass of the loop checks.
        EXPECT_EQ(frames().*flag, 1);
        EXPECT_TRUE(command->checked(*state));
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        // A second call toggles the flag back to 0.
        command->handler(*state);
        EXPECT_EQ(frames().*flag, 0);
    }

    FillPattern(frames(), false);
    const uint16_t topLeft = frames().ImageFrame()[0];
    table.Find(CommandId::MirrorImage)->handler(*state);
    // This frame is unlabelled, so row 0 moves as well. Mirror sends the top-left sample to column
    // 1,391, and the flip then sends it to row 1,039.
    EXPECT_EQ(frames().ImageFrame()[1391], topLeft);
    table.Find(CommandId::FlipImage)->handler(*state);
    EXPECT_EQ(frames().ImageFrame()[1039 * 1392 + 1391], topLeft);
}

}  // namespace
}  // namespace qdm
