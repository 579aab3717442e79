// The colour menu's commands on the mosaic: refusals, the synthesis dialog's rules, what follows
// a synthesis, the anti-alias's undo, and the batch tool's run from a raw file to an RGB file.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/frame_store.h"
#include "core/messages.h"
#include "processing/colour/synthesis_dialog.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Each test calls a command's handler directly on the fixture's state. The host's record is
// cleared first, so message counts and dialog use belong to that one run.
class ColourSynthesisCommandsTest : public test::StateFixture {
  protected:
    CommandResult Run(CommandId id) {
        host.ClearRecord();
        return program.commands().Find(id)->handler(*state);
    }
    int32_t W() const { return state->frames.Geometry.Width; }
    // The frame is row-major with the geometry's width as stride, so pixel (x, y) is at y * W() +
    // x.
    uint16_t& Image(int32_t x, int32_t y) { return state->frames.ImageFrame()[y * W() + x]; }
    // Lays down a 2x2 mosaic. The even-row, even-column site is 1000, the odd/odd site is 3000,
    // and the two other sites are 2000, so every cell holds 1000, 2000, 2000 and 3000.
    void Mosaic() {
        const auto& g = state->frames.Geometry;
        for (int32_t y = 0; y < g.Height; ++y)
            for (int32_t x = 0; x < g.Width; ++x)
                Image(x, y) = (x & 1) == 0 && (y & 1) == 0   ? 1000
                              : (x & 1) == 1 && (y & 1) == 1 ? 3000
                                                             : 2000;
    }
};

// Each case sets the colour and binned flags that its command must refuse. It then checks for
// exactly one message and that a pixel marked beforehand is untouched.
TEST_F(ColourSynthesisCommandsTest, RefusalsLeaveTheImageAlone) {
    struct Case {
        CommandId id;
        int colour;
        int binned;
        const char* message;
    };
    const char* kRaw = "Sorry, Can only be applied to raw full frame images";
    for (const Case c :
         {Case{CommandId::SynthesizeColour, 1, 0, "68"}, Case{CommandId::UseRedPixels, 1, 0, "68"},
          Case{CommandId::UseGreenPixels, 1, 0, "68"}, Case{CommandId::UseBluePixels, 1, 0, "68"},
          Case{CommandId::AntiAliasFilter, 0, 0, "69"},
          Case{CommandId::MonoFromRawData, 1, 0, kRaw},
          Case{CommandId::MonoFromRawData, 0, 1, kRaw}}) {
        state->frames.ColourImage = c.colour;
        state->frames.BinnedMode = c.binned;
        Image(40, 40) = 1234;
        EXPECT_EQ(Run(c.id), CommandResult::Failed);
        ASSERT_EQ(host.messages().size(), 1u);
        // The codes "68" and "69" pick catalogue texts through MessageText; any other string is
        // taken as the expected text itself.
        const std::string code = c.message;
        const std::string expected(code == "68"   ? MessageText(kMsgAlreadyColour)
                                   : code == "69" ? MessageText(kMsgNotColour)
                                                  : std::string_view(c.message));
        EXPECT_EQ(host.messages()[0], expected);
        EXPECT_EQ(Image(40, 40), 1234);
        EXPECT_EQ(host.unusedDialogs(), 0u);
    }
}

// (100, 100) is an even/even site, so it held 1000 before synthesis. With no anti-alias and no
// stretch, the pinned luminance and first-plane values come from synthesis alone.
TEST_F(ColourSynthesisCommandsTest, SynthesisMakesTheLuminanceTheImage) {
    Mosaic();
    host.QueueDialog({{"apply-anti-alias", "0"}, {"stretch", "no-auto-stretch"}});
    EXPECT_EQ(Run(CommandId::SynthesizeColour), CommandResult::Done);
    EXPECT_EQ(state->frames.ColourImage, 1);
    EXPECT_EQ(Image(100, 100), 2132);
    EXPECT_EQ(state->frames.ColourPlanes()[0][100 * W() + 100], 1333);
    // Choosing no anti-alias in the dialog is also left in the settings as 0.
    EXPECT_EQ(state->settings.AntiAliasAfter, 0);
}

TEST_F(ColourSynthesisCommandsTest, FollowUpStepsRunInTheirOrder) {
    Mosaic();
    for (int32_t x = 300; x < 340; ++x)
        Image(x, 400) = 30000;  // something for the filters to work on
    host.QueueDialog({{"apply-anti-alias", "1"},
                      {"stretch", "apply-weak-stretch"},
                      {"remove-background", "1"},
                      {"high-pass-low-power", "1"},
                      {"unsharp-mask", "1"},
                      {"dia", "3"},
                      {"power", "2"}});
    EXPECT_EQ(Run(CommandId::SynthesizeColour), CommandResult::Done);
    std::vector<std::string> history;
    // Gathers only the live history entries, up to HistoryCount, in the order they were recorded.
    for (int i = 0; i < HistoryCount(state->frames); ++i)
        history.emplace_back(state->frames.ProcessingHistory[i]);
    ASSERT_GE(history.size(), 3u);
    // The remove-background line is there only when the sky is bright enough to remove.
    const auto stretch = std::find_if(history.begin(), history.end(), [](const std::string& h) {
        return h.find("Non") != std::string::npos || h.find("non") != std::string::npos;
    });
    // The weak stretch's line is found by "Non" or "non", so the lines after it can be checked
    // whatever came before it.
    ASSERT_NE(stretch, history.end());
    // Ensures stretch[1] and stretch[2] exist before they are read.
    ASSERT_GE(history.end() - stretch, 3);
    EXPECT_EQ(stretch[1], "High Pass Low Power Filter");
    // "nsharp" matches the unsharp line whether it begins with a capital or not.
    EXPECT_NE(stretch[2].find("nsharp"), std::string::npos);
    // The anti-alias ran last and took the undo copy of the planes as synthesis left them.
    EXPECT_EQ(state->frames.ColourUndoPlanes()[0][100 * W() + 100], 1333);
}

// Each bad value is set on a fresh dialog so that one refusal cannot mask the next. Set takes the
// text, but Accept refuses it and beeps exactly once. The accepted 29 and 6 below mark the top of
// each range.
TEST_F(ColourSynthesisCommandsTest, DialogRefusesNumbersOutOfRangeAndCancelPutsChoicesBack) {
    state->settings.UserStretchPower = 4;
    state->settings.IrFilterUsed = 0;
    SynthesisDialog dialog(state->settings, host);
    std::string error;
    struct Case {
        const char* field;
        const char* value;
    };
    for (const Case c :
         {Case{"user-stretch", "30"}, Case{"user-stretch", "1"}, Case{"dia", "7"}, Case{"dia", "1"},
          Case{"power", "0"}, Case{"power", "7"}, Case{"power", "x"}}) {
        SynthesisDialog fresh(state->settings, host);
        const int beeps = host.beeps();
        ASSERT_TRUE(fresh.Set(c.field, c.value, error)) << error;
        EXPECT_FALSE(fresh.Accept()) << c.field << "=" << c.value;
        EXPECT_EQ(host.beeps(), beeps + 1);
        // A refused Accept leaves the dialog showing the stretch power it was opened with.
        EXPECT_EQ(fresh.Get("user-stretch"), "4");
    }
    ASSERT_TRUE(dialog.Set("user-stretch", "29", error));
    ASSERT_TRUE(dialog.Set("dia", "6", error));
    EXPECT_TRUE(dialog.Accept());
    EXPECT_EQ(state->settings.UserStretchPower, 29);
    EXPECT_EQ(state->settings.UnsharpAfterDiameter, 6);

    // Set writes straight into the settings, as IrFilterUsed reading 1 before Reject shows. Reject
    // restores both changed choices to their values from when the dialog opened.
    SynthesisDialog cancelled(state->settings, host);
    ASSERT_TRUE(cancelled.Set("ir-filter-used", "1", error));
    ASSERT_TRUE(cancelled.Set("stretch", "apply-strong-stretch", error));
    EXPECT_EQ(state->settings.IrFilterUsed, 1);
    cancelled.Reject();
    EXPECT_EQ(state->settings.IrFilterUsed, 0);
    EXPECT_EQ(state->settings.AutoStrongStretch, 0);
}

TEST_F(ColourSynthesisCommandsTest, UndoAfterTwoAntiAliasRunsRestoresTheFirstResult) {
    state->frames.ColourImage = 1;
    const auto n = static_cast<std::size_t>(state->frames.Geometry.PixelCount);
    // Gives each sample a value spread over 0..4095 that differs per plane. For example, i = 1 and
    // p = 2 gives (7919 + 62) % 4096 = 3885.
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < n; ++i)
            state->frames.ColourPlanes()[p][i] = static_cast<uint16_t>((i * 7919 + p * 31) % 4096);
    ASSERT_EQ(Run(CommandId::AntiAliasFilter), CommandResult::Done);
    const std::vector<uint16_t> first(state->frames.ColourPlanes()[2],
                                      state->frames.ColourPlanes()[2] + n);
    ASSERT_EQ(Run(CommandId::AntiAliasFilter), CommandResult::Done);
    // Proves the second run changed the blue plane, so the equality after undo can only come from
    // the restore.
    ASSERT_FALSE(std::equal(first.begin(), first.end(), state->frames.ColourPlanes()[2]));
    ASSERT_EQ(Run(CommandId::UndoLastColourFilter), CommandResult::Done);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), state->frames.ColourPlanes()[2]));
}

TEST_F(ColourSynthesisCommandsTest, MonoImageTakesTheSiteFromTheGrid) {
    Mosaic();
    // 3: the bottom-left site of the cell, kept at even rows and even columns (here 1,000).
    host.QueueDialog({{"site", "3"}});
    EXPECT_EQ(Run(CommandId::MonoFromRawData), CommandResult::Done);
    EXPECT_EQ(Image(100, 100), 1000);
    // Every pixel of the cell takes the chosen site's value, even though (101, 101) was 3000 and
    // (101, 100) was 2000 in the mosaic.
    EXPECT_EQ(Image(101, 101), 1000);
    EXPECT_EQ(Image(101, 100), 1000);
    EXPECT_EQ(std::string(state->frames.ProcessingHistory[HistoryCount(state->frames) - 1]),
              "Image Converted to Single Colour");
}

// The first run writes a raw frame from the simulated camera on the virtual clock. The second
// opens that frame, synthesises colour with anti-alias, and saves an RGB FITS file.
TEST(ColourSynthesisBatch, RawFileToRgbFitsFile) {
    test::TempDir dir;
    std::ostringstream out, err;
    ASSERT_EQ(
        RunBatch({"--root", dir.path(), "--clock", "virtual", "camera-readout", dir / "raw.fit"},
                 out, err),
        0)
        << err.str();
    EXPECT_EQ(
        RunBatch({"--root", dir.path(), "open", dir / "raw.fit", "--", "synthesize-colour-image",
                  "apply-anti-alias=1", "--", "save-as-rgb-fits-file", dir / "c.fit"},
                 out, err),
        0)
        << err.str();
    // The RGB FITS file: three 16-bit planes of the full frame after the header.
    const auto bytes = test::ReadBytes(dir / "c.fit");
    // The header is read from at most the first 2880-byte block, in case the file is shorter.
    const std::string header(bytes.begin(),
                             bytes.begin() + std::min<std::size_t>(2880, bytes.size()));
    // FITS cards right-align the value so that it ends in column 30; hence the exact run of
    // spaces.
    EXPECT_NE(header.find("NAXIS3  =                    3"), std::string::npos);
    EXPECT_NE(header.find("NAXIS1  =                 1392"), std::string::npos);
    std::size_t end = 0;
    // Walks the 80-byte cards until one begins with END.
    while (end + 80 <= bytes.size() &&
           std::string(bytes.begin() + static_cast<std::ptrdiff_t>(end),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end + 3)) != "END")
        end += 80;
    // The data starts at the next 2880-byte boundary after the END card. For example, END at
    // offset 1600 gives (1600 + 80 + 2879) / 2880 * 2880 = 2880.
    const std::size_t start = (end + 80 + 2879) / 2880 * 2880;
    ASSERT_GE(bytes.size(), start + static_cast<std::size_t>(kFrameSamples) * 2 * 3);
    // The planes carry the sky in colour: the first two planes are not the same picture.
    const std::size_t plane = static_cast<std::size_t>(kFrameSamples) * 2;
    // Compares the first plane's bytes against the second plane's.
    EXPECT_FALSE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(start + plane),
                            bytes.begin() + static_cast<std::ptrdiff_t>(start + plane)));
}

}  // namespace
}  // namespace qdm
