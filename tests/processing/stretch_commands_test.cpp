// The stretch commands whole, through the script host and through the batch tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "support/test_support.h"

#ifdef QDM_HAVE_CFITSIO
#include <fitsio.h>
#endif

namespace qdm {
namespace {

// Fixture over the program, state and host of test::StateFixture. Commands run through their
// registered handlers on the shared state, and the helpers read back the image frame and the
// processing history.
class StretchCommandsTest : public test::StateFixture {
  protected:
    // The id must be registered, since the handler found for it is called at once. The result is
    // whatever that handler returns.
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
    uint16_t* Image() { return state->frames.ImageFrame(); }
    // Samples are row-major with a stride of kFullWidth. The row is widened to size_t before the
    // multiply.
    uint16_t Sample(int32_t x, int32_t y) {
        return Image()[static_cast<std::size_t>(y) * kFullWidth + static_cast<std::size_t>(x)];
    }
    std::vector<std::string> History() const {
        std::vector<std::string> lines;
        for (const auto& entry : state->frames.ProcessingHistory) {
            // Each history slot is a character buffer whose first byte is zero when unused. Only
            // filled slots are returned, in slot order.
            if (entry[0] != '\0')
                lines.emplace_back(entry);
        }
        return lines;
    }
    // A sky whose interior rows take three high bytes in turn, 40, 41 and 42: a paint would
    // estimate the background as their mean, 41.
    void ThreeLevelSky() {
        // The 5 added to the middle level moves its table entry from 5248 to 5250 without changing
        // its high byte.
        const uint16_t levels[3] = {40 * 256, 41 * 256 + 5, 42 * 256};
        // Every row, borders included, takes level y % 3, so rows 300, 301 and 302 hold 40, 41 and
        // 42 in their high bytes.
        for (int32_t y = 0; y < kFullHeight; ++y)
            std::fill_n(Image() + static_cast<std::size_t>(y) * kFullWidth, kFullWidth,
                        levels[y % 3]);
    }
    // A copy of the whole frame, for comparing images before and after a command.
    std::vector<uint16_t> Frame() { return {Image(), Image() + kFrameSamples}; }
};

TEST_F(StretchCommandsTest, EveryStretchRecordsItsLineAndShowsTheResult) {
    // Dialog answers are queued before the command that opens the dialog. The sine, log, antilog
    // and invert commands ask nothing, so nothing is queued for them. The last check expects every
    // queued dialog to have been used.
    host.QueueDialog({{"white", "200"}, {"black", "10"}});
    EXPECT_EQ(Run(CommandId::NormalStretch), CommandResult::Done);
    host.QueueDialog({{"power", "15"}});
    EXPECT_EQ(Run(CommandId::PowerLawStretch), CommandResult::Done);
    EXPECT_EQ(Run(CommandId::SineLawStretch), CommandResult::Done);
    host.QueueDialog({{"non-linear-power", "30"}});
    EXPECT_EQ(Run(CommandId::NonLinearStretch), CommandResult::Done);
    // The sky is reset here so the background estimate comes from the three known levels, not from
    // what the four earlier stretches made of the ramp.
    ThreeLevelSky();
    EXPECT_EQ(Run(CommandId::RemoveBackground), CommandResult::Done);
    EXPECT_EQ(Run(CommandId::LogarithmicStretch), CommandResult::Done);
    EXPECT_EQ(Run(CommandId::AntilogarithmicStretch), CommandResult::Done);
    EXPECT_EQ(Run(CommandId::InvertImage), CommandResult::Done);

    // The normal stretch records twice its dialog levels: black 10 and white 200 become min 20 and
    // max 400. A power field of 15 is recorded as the exponent 1.5.
    const std::vector<std::string> expected = {
        "Normal Stretch : max 400 , min : 20",
        "Power Stretch :  1.5",
        "Sine Stretch",
        "Non-Linear Stretch : power 30",
        "Background Removed : min 78",
        "Log Stretch",
        "Antilog Stretch",
        "Invert Image to Negative",
    };
    EXPECT_EQ(History(), expected);
    // One installed bitmap for each command that ran, eight in all.
    EXPECT_EQ(host.installedBitmaps().size(), 8u);
    EXPECT_TRUE(host.scriptErrors().empty());
    EXPECT_EQ(host.unusedDialogs(), 0u);
}

// The batch tool never paints: the command makes the estimate a paint would, from the image it
// is about to change.
TEST_F(StretchCommandsTest, RemoveBackgroundUsesTheEstimateOfThePictureAsPainted) {
    state->display.BackgroundLevel = 200;  // left by some earlier picture
    ThreeLevelSky();
    EXPECT_EQ(Run(CommandId::RemoveBackground), CommandResult::Done);
    // The stale 200 has been replaced by the estimate made from the current image.
    EXPECT_EQ(state->display.BackgroundLevel, 41);
    // lo = 128 x 41 - 256 = 4992, k = 255 / 216: 128 k = 151.1, 258 k = 304.6, 384 k = 453.3.
    EXPECT_EQ(Sample(100, 300), 302);
    // Row 301 holds 41 x 256 + 5 = 10,501, which is entry 5250, 258 above lo. Since 258 k = 304.6,
    // the entry is 304, and doubling gives 608, so the fraction is dropped before the doubling.
    EXPECT_EQ(Sample(100, 301), 608);
    EXPECT_EQ(Sample(100, 302), 906);

    // A black sky has nothing to remove.
    std::fill_n(Image(), kFrameSamples, uint16_t{300});
    // The first removal wrote into slot 0. Blanking it lets the empty-history check after the
    // second run show that this run added no line.
    state->frames.ProcessingHistory[0][0] = '\0';
    EXPECT_EQ(Run(CommandId::RemoveBackground), CommandResult::Done);
    // An even sky of 300 leaves the sample as it was, yet the command still reports Done.
    EXPECT_EQ(Sample(100, 300), 300);
    EXPECT_TRUE(History().empty());
}

// In each case one dialog is answered and then the command runs. Either the dialog is dismissed or
// its values are refused, or, for a power field of 10, the stretch is accepted but changes
// nothing: 10 is the exponent 1.0, whose table BuildPowerTable declines to build.
TEST_F(StretchCommandsTest, CancelledAndIdleStretchesLeaveImageAndHistoryAlone) {
    const auto before = Frame();
    struct Case {
        CommandId id;
        std::vector<std::pair<std::string, std::string>> fields;
        bool confirm;
        CommandResult result;
    };
    const std::vector<Case> cases = {
        {CommandId::NormalStretch, {{"black", "30"}}, false, CommandResult::Cancelled},
        // The bars keep black below white.
        {CommandId::NormalStretch,
         {{"white", "100"}, {"black", "100"}},
         true,
         CommandResult::Cancelled},
        {CommandId::PowerLawStretch, {{"power", "10"}}, true, CommandResult::Done},
        {CommandId::PowerLawStretch, {{"power", "31"}}, true, CommandResult::Cancelled},
        {CommandId::NonLinearStretch, {{"non-linear-power", "51"}}, true, CommandResult::Cancelled},
        {CommandId::NonLinearStretch, {}, false, CommandResult::Cancelled},
    };
    for (const auto& c : cases) {
        host.QueueDialog(c.fields, c.confirm);
        // The id is printed as a number so that a failing case can be told apart.
        EXPECT_EQ(Run(c.id), c.result) << static_cast<int>(c.id);
    }
    // Compared with the copy taken before the first case: no case, not even the accepted one,
    // changed a sample.
    EXPECT_EQ(Frame(), before);
    EXPECT_TRUE(History().empty());
    EXPECT_TRUE(host.installedBitmaps().empty());
    // Three script errors are expected over all six cases.
    EXPECT_EQ(host.scriptErrors().size(), 3u);
}

// AddHistory fills every one of the kHistoryEntries slots. The invert then still changes the
// image, but its line is dropped.
TEST_F(StretchCommandsTest, AFullHistoryStillStretchesButRecordsNoMore) {
    for (int i = 0; i < kHistoryEntries; ++i)
        AddHistory(state->frames, "step " + std::to_string(i));
    EXPECT_EQ(Run(CommandId::InvertImage), CommandResult::Done);
    // Row 1 of the start-up ramp holds 62, and the invert table maps an even sample s to 65,534 -
    // s.
    EXPECT_EQ(Sample(0, 1), 65534 - 62);
    // The 15 lines stay and the last is still step 14, so the full history was neither shifted nor
    // overwritten.
    EXPECT_EQ(History().size(), 15u);
    EXPECT_EQ(History().back(), "step 14");
}

// Undo restores only the frame from before the most recent stretch, here the log stretch, and
// drops that stretch's history line.
TEST_F(StretchCommandsTest, UndoLastFilterPutsTheImageBeforeTheLastStretchBack) {
    EXPECT_EQ(Run(CommandId::InvertImage), CommandResult::Done);
    const auto inverted = Frame();
    EXPECT_EQ(Run(CommandId::LogarithmicStretch), CommandResult::Done);
    // Without this check the undo check could pass with no work done, if the log stretch had left
    // the inverted frame unchanged.
    ASSERT_NE(Frame(), inverted);
    EXPECT_EQ(Run(CommandId::UndoLastFilter), CommandResult::Done);
    EXPECT_EQ(Frame(), inverted);
    EXPECT_EQ(History(), std::vector<std::string>{"Invert Image to Negative"});
    // Three bitmaps: one each for the invert, the log stretch and the undo.
    EXPECT_EQ(host.installedBitmaps().size(), 3u);
}

#ifdef QDM_HAVE_CFITSIO
// From the start-up ramp (row y holds 62 y): invert gives 65,534 - 62 y, that is entry
// 32,767 - 31 y; the normal stretch 10..200 then maps entry i to (i - 1280) x 255 / 190, and the
// low-pass filter weighs rows 499, 500 and 501 (42,994, 42,912 and 42,828) 1, 2, 1.
TEST(StretchBatch, StretchesFiltersAndSavesAFitsFile) {
    test::TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    const std::string path = dir / "stretched.fit";
    // Commands are separated by "--" and take key=value arguments. A non-zero exit prints the
    // error stream.
    ASSERT_EQ(RunBatch({"--root", dir.path(), "invert-image-to-negative", "--", "normal-stretch",
                        "black=10", "white=200", "--", "low-pass-weighted-mean-smoother", "--",
                        "save-as-fits-file", path},
                       out, err),
              0)
        << err.str();

    // The cfitsio status is passed through every call, and each call does nothing once it is
    // non-zero. So the single check after closing covers all the reads.
    fitsfile* f = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
    // Row 0: entry 32,767, past white, and a border row. Row 500: 171,646 / 4 = 42,911.5. Row
    // 1039: entry 558 is below black.
    const std::vector<std::pair<long, uint16_t>> rows = {{0, 65534}, {500, 42911}, {1039, 0}};
    for (const auto& [row, value] : rows) {
        // FITS pixel coordinates count from 1, so each row is given as row + 1. Every sample comes
        // from column 700.
        long first[2] = {700, row + 1};
        // Set to 1 so that a read that writes nothing cannot pass for the expected 0 of row 1039.
        uint16_t sample = 1;
        fits_read_pix(f, TUSHORT, first, 1, nullptr, &sample, nullptr, &status);
        EXPECT_EQ(sample, value) << "row " << row;
    }
    int cards = 0;
    // The number of header cards. Records are then read by their 1-based index.
    fits_get_hdrspace(f, &cards, nullptr, &status);
    std::string history;
    for (int i = 1; i <= cards; ++i) {
        char card[FLEN_CARD] = {};
        fits_read_record(f, i, card, &status);
        // Only HISTORY cards are kept, joined with newlines, so the order of the commands can be
        // checked by position in the text.
        if (std::string(card).starts_with("HISTORY"))
            history += std::string(card) + "\n";
    }
    fits_close_file(f, &status);
    EXPECT_EQ(status, 0);
    const auto invert = history.find("Invert Image to Negative");
    // The batch tool records the same doubled levels for black 10 and white 200 as the script host
    // does.
    const auto normal = history.find("Normal Stretch : max 400 , min : 20");
    EXPECT_NE(invert, std::string::npos) << history;
    EXPECT_NE(normal, std::string::npos) << history;
    const auto filter = history.find("Lowpass Smoother Filter");
    // The not-found checks matter here: npos is the largest value, so an ordering check alone
    // would pass with a later line missing.
    EXPECT_LT(invert, normal);
    EXPECT_NE(filter, std::string::npos) << history;
    EXPECT_LT(normal, filter);
}
#endif

}  // namespace
}  // namespace qdm
