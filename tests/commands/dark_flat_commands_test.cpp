// Dark subtraction and flat fielding with a chosen file, whole, through the script host.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Writes each sample low byte first, so 3000 (0x0BB8) becomes 0xB8 then 0x0B. Any trailer text
// follows the samples.
std::vector<unsigned char> PlaneFile(const std::vector<uint16_t>& samples,
                                     const std::string& trailer = {}) {
    std::vector<unsigned char> bytes;
    for (uint16_t s : samples) {
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// Every test starts from a frame filled with 3000.
class DarkFlatCommandsTest : public test::StateFixture {
  protected:
    DarkFlatCommandsTest() { std::fill_n(Image(), kFrameSamples, uint16_t{3000}); }
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
    uint16_t* Image() { return state->frames.ImageFrame(); }
    uint16_t At(int32_t x, int32_t y) {
        return Image()[static_cast<std::size_t>(y) * kFullWidth + static_cast<std::size_t>(x)];
    }
    std::vector<uint16_t> Frame() { return {Image(), Image() + kFrameSamples}; }
    // Skips empty history slots, so only recorded steps are listed, in slot order.
    std::vector<std::string> History() const {
        std::vector<std::string> lines;
        for (const auto& entry : state->frames.ProcessingHistory) {
            if (entry[0] != '\0')
                lines.emplace_back(entry);
        }
        return lines;
    }
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        test::WriteBytes(dir / name, bytes);
        return dir / name;
    }
};

// 3000 - 1000 gives 2000 everywhere except pixel (1, 1). There the 5000 dark clamps the result to
// 0, while the undo frame keeps the 3000 from before.
TEST_F(DarkFlatCommandsTest, DarkFrameIsSubtractedWithUndoAndHistory) {
    std::vector<uint16_t> dark(kFrameSamples, 1000);
    dark[kFullWidth + 1] = 5000;  // brighter than the image: 0, not a wrapped value
    host.QueueFile(Write("~dark", PlaneFile(dark)));
    ASSERT_EQ(Run(CommandId::SubtractDarkFrame), CommandResult::Done);
    EXPECT_EQ(At(0, 0), 2000);
    EXPECT_EQ(At(1, 1), 0);
    EXPECT_EQ(At(kFullWidth - 1, kFullHeight - 1), 2000);
    EXPECT_EQ(state->frames.UndoFrame()[kFullWidth + 1], 3000);
    EXPECT_EQ(History(), std::vector<std::string>{"Dark Frame Subtracted"});
    EXPECT_EQ(state->files.LastDirectory, dir.path());
    EXPECT_EQ(state->files.LastFileType, 1);
    EXPECT_EQ(host.installedBitmaps().size(), 1u);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(DarkFlatCommandsTest, FlatFieldRunsFromRowSevenOrBelowTheLabel) {
    // Mean 2,000 over rows 10..19, columns 5..504; 4,000 elsewhere halves the image.
    std::vector<uint16_t> flat(kFrameSamples, 4000);
    for (std::size_t y = 10; y <= 19; ++y)
        std::fill_n(flat.begin() + static_cast<std::ptrdiff_t>(y * kFullWidth + 5), 500,
                    uint16_t{2000});
    // The "FLATH" trailer marks the file as a suitable flat; the refusal test shows that a file
    // without it is refused.
    const std::string path = Write("~flat", PlaneFile(flat, "FLATH  1  "));
    struct Case {
        bool labelled;
        int32_t firstRow;
    };
    // Unlabelled, the flat starts at row 7. When the first six samples hold 17 (a label), it
    // starts at row 11.
    for (const Case c : {Case{false, 7}, Case{true, 11}}) {
        std::fill_n(Image(), kFrameSamples, uint16_t{3000});
        if (c.labelled)
            std::fill_n(Image(), 6, uint16_t{17});
        host.ClearRecord();
        host.QueueFile(path);
        ASSERT_EQ(Run(CommandId::ApplyFlatField), CommandResult::Done);
        EXPECT_EQ(At(600, c.firstRow - 1), 3000) << c.firstRow;
        // 3000 × 2000 / 4000 = 1500: the image is scaled by the flat's mean over its own value.
        EXPECT_EQ(At(600, c.firstRow), 1500) << c.firstRow;
        EXPECT_EQ(At(100, 15), 3000) << "where the flat is at its mean";
        EXPECT_EQ(At(2, 500), 3000) << "columns 0..2 are never changed";
        EXPECT_EQ(At(kFullWidth - 1, kFullHeight - 1), 1500);
        EXPECT_EQ(host.progressCaption(), "FLAT FIELD PROGRESS");
        // One progress step per processed row plus one. For example, firstRow 7 gives 1 +
        // kFullHeight - 7.
        EXPECT_EQ(host.progressSteps(), 1 + kFullHeight - c.firstRow);
        EXPECT_FALSE(host.progressOpen());
    }
    EXPECT_EQ(History(), (std::vector<std::string>{"Flat Field Applied", "Flat Field Applied"}));
}

TEST_F(DarkFlatCommandsTest, RefusedOperandsLeaveTheImage) {
    const std::vector<uint16_t> full(kFrameSamples, 100);
    // A binned frame of 696 × 520 samples, which is smaller than the full frame.
    const std::vector<uint16_t> binned(696 * 520, 100);
    struct Case {
        CommandId command;
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {CommandId::ApplyFlatField, Write("~plain", PlaneFile(full)),
         "Sorry, this is not a suitable Flat file"},
        {CommandId::ApplyFlatField, Write("~hires", PlaneFile(full, "HIRES  1  ")),
         "Sorry, this is not a suitable Flat file"},
        {CommandId::SubtractDarkFrame, Write("~odd", {1, 2, 3}),
         "Sorry, you didn't choose a KD File"},
        // A binned frame laid over a full one would be read past its end.
        {CommandId::SubtractDarkFrame, Write("~binned", PlaneFile(binned, "BINNED 2  ")),
         "Sorry, this file holds a binned frame and the image is full size."},
        {CommandId::ApplyFlatField, Write("~bflat", PlaneFile(binned, "FLAT B 2  ")),
         "Sorry, this file holds a binned frame and the image is full size."},
    };
    for (const Case& c : cases) {
        host.ClearRecord();
        host.QueueFile(c.file);
        EXPECT_EQ(Run(c.command), CommandResult::Failed) << c.file;
        EXPECT_EQ(host.messages(), std::vector<std::string>{c.message}) << c.file;
        EXPECT_EQ(Frame(), std::vector<uint16_t>(kFrameSamples, 3000)) << c.file;
        EXPECT_TRUE(History().empty());
    }
    // Dismissing the file dialog changes nothing either.
    EXPECT_EQ(Run(CommandId::SubtractDarkFrame), CommandResult::Cancelled);
    // With no file queued the dialog counts as dismissed, so the command is cancelled and the
    // frame stays untouched.
    EXPECT_EQ(Frame(), std::vector<uint16_t>(kFrameSamples, 3000));
}

}  // namespace
}  // namespace qdm
