/*
 * Exercises window-level commands through the program's command table. A script host subclass
 * records what only a window can do: message-box captions, clipboard copies, prints, modeless
 * dialogs, repaints and quits. Each test runs commands by id on the fixture's program state. It
 * then checks the state, the host's records, or the display bitmap file that a rebuild writes
 * under the temporary root. The number of bitmaps installed on the host serves as the count of
 * display rebuilds, so tests compare it before and after a command.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "commands/stretch_display_dialog.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// A script host that also records what only a window can do.
class WindowHost : public ScriptHost {
  public:
    // Keeps the caption, then defers to the base so that the text still lands in messages().
    int ShowMessageBox(std::string_view caption, std::string_view text) override {
        captions.emplace_back(caption);
        return ScriptHost::ShowMessageBox(caption, text);
    }
    // Always reports success; only the path handed over is kept.
    bool CopyPictureToClipboard(const std::string& path) override {
        copied.push_back(path);
        return true;
    }
    // The test decides through helpAvailable whether a help viewer opens.
    bool ShowHelp() override { return helpAvailable; }
    // Reports failure, yet the Print command still returns Done.
    bool PrintPicture(const std::string& path) override {
        printed.push_back(path);
        return false;
    }
    // Keeps the model's address so that a test can compare it with the dialog the state owns.
    void OpenModeless(DialogModel& model) override {
        modeless.push_back(&model);
        ScriptHost::OpenModeless(model);
    }
    void Repaint() override { ++repaints; }
    void Quit() override { ++quits; }

    std::vector<std::string> captions;
    std::vector<std::string> copied;
    std::vector<std::string> printed;
    std::vector<DialogModel*> modeless;
    bool helpAvailable = false;
    int repaints = 0;
    int quits = 0;
};

class WindowCommandsTest : public ::testing::Test {
  protected:
    // Calls the handler without consulting the enabler; Enabled asks the command table separately.
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(state); }
    bool Enabled(CommandId id) {
        return program.commands().IsEnabled(*program.commands().Find(id), state);
    }
    bool Checked(CommandId id) { return program.commands().Find(id)->checked(state); }
    // Each display rebuild installs one bitmap on the host, so this is the number of rebuilds so
    // far.
    std::size_t Rebuilds() const { return host.installedBitmaps().size(); }
    // The display byte of image pixel (x, y) in the bitmap file: rows are stored bottom first.
    uint8_t DisplayByte(int32_t x, int32_t y) const {
        // Reads the file anew on each call, so it reflects the latest rebuild.
        const auto b = test::ReadBytes(dir / "c/VIZI4V.bmp");
        // Pixel data starts 1078 bytes in, one byte per pixel; pixel (1, 0) is at 1078 +
        // (kFullHeight - 1) * kFullWidth + 1, in the last stored row.
        return b.at(1078 + static_cast<std::size_t>(kFullHeight - 1 - y) * kFullWidth + x);
    }
    uint16_t Sample(int32_t x, int32_t y) const {
        // Image samples are 16 bits each, stored row after row, kFullWidth per row.
        return state.frames.ImageFrame()[static_cast<std::size_t>(y) * kFullWidth + x];
    }

    test::TempDir dir;
    WindowHost host;
    VirtualClock clock;
    // Members are built in declaration order, so dir, host and clock exist before program takes
    // them, and state binds to the program's state after that.
    Program program{{dir.path()}, host, &clock};
    AppState& state = program.state();
};

TEST_F(WindowCommandsTest, ProcessingHistoryShowsEntriesUntilAnEmptyOne) {
    struct Case {
        std::vector<std::string> entries;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, " \n"},
        {{"Normal Stretch", "Median Filter"}, "Normal Stretch \nMedian Filter \n"},
        // Entry 0 is always shown; a later entry of one character ends the list.
        {{"x", "Gaussian", "y", "Unsharp"}, "x \nGaussian \n"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty history before its entries are copied into the fixed
        // slots.
        ClearHistory(state.frames);
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            std::strcpy(state.frames.ProcessingHistory[i], c.entries[i].c_str());
        host.ClearRecord();
        host.captions.clear();
        EXPECT_EQ(Run(CommandId::ProcessingHistory), CommandResult::Done);
        // All shown entries go into one message, each followed by " \n"; with no entries, entry 0
        // is still shown, which gives " \n".
        EXPECT_EQ(host.messages(), std::vector<std::string>{c.text});
        EXPECT_EQ(host.captions, std::vector<std::string>{"QDM_R4 - PROCESSING HISTORY"});
    }
}

TEST_F(WindowCommandsTest, HelpWithoutAViewerSaysSo) {
    // Without a viewer the command fails and shows a message under the plain program caption.
    EXPECT_EQ(Run(CommandId::Help), CommandResult::Failed);
    EXPECT_EQ(host.messages(), std::vector<std::string>{"WinHelp failed!"});
    EXPECT_EQ(host.captions, std::vector<std::string>{"QDM_R4"});
    host.ClearRecord();
    host.helpAvailable = true;
    EXPECT_EQ(Run(CommandId::Help), CommandResult::Done);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(WindowCommandsTest, CopyNeedsAPictureOnShow) {
    // Copy stays disabled until a rebuild has written the display bitmap.
    EXPECT_FALSE(Enabled(CommandId::Copy));
    RebuildDisplay(state);
    EXPECT_TRUE(Enabled(CommandId::Copy));
    EXPECT_EQ(Run(CommandId::Copy), CommandResult::Done);
    // The clipboard receives the path of the bitmap file.
    EXPECT_EQ(host.copied, std::vector<std::string>{dir / "c/VIZI4V.bmp"});
    // Print hands over the full picture's file; its outcome is the printing program's business.
    EXPECT_EQ(Run(CommandId::Print), CommandResult::Done);
    EXPECT_EQ(host.printed, std::vector<std::string>{dir / "c/VIZI4V.bmp"});
    // Exit asks the host to quit exactly once.
    EXPECT_EQ(Run(CommandId::Exit), CommandResult::Done);
    EXPECT_EQ(host.quits, 1);
}

TEST_F(WindowCommandsTest, DisplayStretchCommandsToggleAndRebuild) {
    // Display bytes 50 and 100: stretched, 100 is no longer shown as 100.
    state.frames.ImageFrame()[0] = 50 << 8;
    state.frames.ImageFrame()[1] = 100 << 8;
    for (CommandId id : {CommandId::UseDisplayStretch, CommandId::DontUseDisplayStretch,
                         CommandId::ToggleDisplayStretch}) {
        SCOPED_TRACE(static_cast<int>(id));
        const int32_t before = state.display.DisplayStretch;
        const std::size_t rebuilds = Rebuilds();
        EXPECT_EQ(Run(id), CommandResult::Done);
        // Starting from off, the three commands give on, off, on; each one flips the flag and
        // rebuilds once.
        EXPECT_EQ(state.display.DisplayStretch, 1 - before);
        EXPECT_EQ(Rebuilds(), rebuilds + 1);
        if (state.display.DisplayStretch)
            EXPECT_NE(DisplayByte(1, 0), 100);
        else
            EXPECT_EQ(DisplayByte(1, 0), 100);
    }
    const std::size_t rebuilds = Rebuilds();
    // Refresh keeps the stretch on and rebuilds with it.
    EXPECT_EQ(Run(CommandId::RefreshDisplayStretch), CommandResult::Done);
    EXPECT_EQ(state.display.DisplayStretch, 1);
    EXPECT_EQ(Rebuilds(), rebuilds + 1);
}

TEST_F(WindowCommandsTest, RebuildFromDisplayBytesKeepsWhatAnotherPartFilled) {
    // The display bytes are filled directly, so the rebuild must write them unchanged rather than
    // derive them from the image.
    std::fill_n(state.frames.DisplayBytes(), kFrameSamples, uint8_t{77});
    const int repaints = host.repaints;
    EXPECT_EQ(Run(CommandId::RebuildFromDisplayBytes), CommandResult::Done);
    EXPECT_EQ(DisplayByte(0, 0), 77);
    EXPECT_EQ(host.repaints, repaints + 1);
    // Refreshing the window repaints without a rebuild, so the bitmap count stays at the single
    // one from the command above.
    EXPECT_EQ(Run(CommandId::RefreshWindow), CommandResult::Done);
    EXPECT_EQ(host.repaints, repaints + 2);
    EXPECT_EQ(Rebuilds(), 1u);
}

TEST_F(WindowCommandsTest, FitAndCentreExcludeEachOther) {
    Run(CommandId::FitToWindow);
    EXPECT_TRUE(Checked(CommandId::FitToWindow));
    // Choosing centre clears fit; choosing centre again turns it off, which leaves neither mode
    // set.
    Run(CommandId::CentreImage);
    EXPECT_TRUE(Checked(CommandId::CentreImage));
    EXPECT_FALSE(Checked(CommandId::FitToWindow));
    Run(CommandId::CentreImage);
    EXPECT_FALSE(Checked(CommandId::CentreImage));
    EXPECT_FALSE(Checked(CommandId::FitToWindow));
    // While photometry measures at window positions the view does not change.
    state.mouse.PhotometryMode = 1;
    // With photometry active, the fit command leaves the mode unchanged.
    Run(CommandId::FitToWindow);
    EXPECT_FALSE(Checked(CommandId::FitToWindow));
}

TEST_F(WindowCommandsTest, StretchDisplayStepsStayWithinTwoToFifty) {
    EXPECT_EQ(Run(CommandId::StretchDisplay), CommandResult::Done);
    ASSERT_TRUE(state.stretchDisplay);
    // The command creates the dialog that the state owns and opens it through the host as
    // modeless.
    ASSERT_EQ(host.modeless, std::vector<DialogModel*>{state.stretchDisplay.get()});
    StretchDisplayDialog& d = *state.stretchDisplay;
    const DialogField power = d.Fields().front();
    EXPECT_EQ(power.kind, DialogField::Kind::Number);
    EXPECT_EQ(power.min, 2);
    EXPECT_EQ(power.max, 50);
    EXPECT_EQ(power.lineStep, 1);

    struct Step {
        void (StretchDisplayDialog::*action)();
        double power;
    };
    // Starting at 25: right gives 26, left 25, page left 2, left holds at 2, right 3, page right
    // 50, right holds at 50, page left 2; a step at a limit still rebuilds.
    const Step steps[] = {
        {&StretchDisplayDialog::LineRight, 26}, {&StretchDisplayDialog::LineLeft, 25},
        {&StretchDisplayDialog::PageLeft, 2},   {&StretchDisplayDialog::LineLeft, 2},
        {&StretchDisplayDialog::LineRight, 3},  {&StretchDisplayDialog::PageRight, 50},
        {&StretchDisplayDialog::LineRight, 50}, {&StretchDisplayDialog::PageLeft, 2},
    };
    for (const Step& s : steps) {
        const std::size_t rebuilds = Rebuilds();
        (d.*s.action)();
        EXPECT_EQ(state.display.DisplayStretchPower, s.power);
        EXPECT_EQ(d.Get("power"), std::to_string(static_cast<int>(s.power)));
        EXPECT_EQ(Rebuilds(), rebuilds + 1) << "every change refreshes the picture";
    }
    std::string error;
    EXPECT_TRUE(d.Set("stretch-display-power", "17", error));
    EXPECT_EQ(state.display.DisplayStretchPower, 17);
    // Values past either end are refused and leave the power at 17.
    EXPECT_FALSE(d.Set("stretch-display-power", "51", error));
    EXPECT_FALSE(d.Set("stretch-display-power", "1", error));
    EXPECT_EQ(state.display.DisplayStretchPower, 17);

    // Ticking activate turns the display stretch on; the status line stays empty for a mono
    // picture.
    EXPECT_TRUE(d.Set("activate", "1", error));
    EXPECT_EQ(state.display.DisplayStretch, 1);
    EXPECT_EQ(d.Get("activate"), "1");
    EXPECT_EQ(d.Get("status"), "");

    // A colour picture has no display stretch: the window says so and leaves the picture alone.
    state.frames.ColourImage = 1;
    const std::size_t rebuilds = Rebuilds();
    // The power still moves from 17 to 16, but no rebuild happens.
    d.LineLeft();
    EXPECT_EQ(state.display.DisplayStretchPower, 16);
    EXPECT_EQ(d.Get("status"), "** Only for mono images");
    EXPECT_EQ(Rebuilds(), rebuilds);
}

TEST_F(WindowCommandsTest, SubFrameSelectionSetsChoiceAndSize) {
    state.frames.SubFrameCentre = {100, 100};
    // Choice "1-4" gives choice 4 and a 325 by 258 sub-frame, and it moves the centre from (100,
    // 100) to (696, 520).
    host.QueueDialog({{"sub-frame-size", "1-4"}});
    EXPECT_EQ(Run(CommandId::SubFrameSelection), CommandResult::Done);
    EXPECT_EQ(state.exposure.SubFrameChoice, 4);
    EXPECT_EQ(state.frames.SubFrameSize.x, 325);
    EXPECT_EQ(state.frames.SubFrameSize.y, 258);
    EXPECT_EQ(state.frames.SubFrameCentre.x, 696);
    EXPECT_EQ(state.frames.SubFrameCentre.y, 520);

    // Queued with false, the dialog ends as cancelled; asking for help shows the help text under
    // the dialog's caption and changes nothing.
    host.QueueDialog({{"sub-frame-size", "1-3"}, {"help", "1"}}, false);
    EXPECT_EQ(Run(CommandId::SubFrameSelection), CommandResult::Cancelled);
    EXPECT_EQ(state.exposure.SubFrameChoice, 4);
    EXPECT_EQ(state.frames.SubFrameSize.y, 258);
    EXPECT_EQ(host.messages(),
              std::vector<std::string>{"Select the size of high resolution sub-frame you want"});
    EXPECT_EQ(host.captions, std::vector<std::string>{"QDM_R4_USB - Set Sub-Frame Size"});
}

TEST_F(WindowCommandsTest, PicksArmTheirModeAndDefaultsCentre) {
    state.mouse.SnapToStar = 1;
    // Arming the focus pick turns snapping off and sets the arrow cursor; the next click sets the
    // focus origin.
    EXPECT_EQ(Run(CommandId::FocusFrameCentre), CommandResult::Done);
    EXPECT_EQ(state.mouse.PickFocusCentre, 1);
    EXPECT_EQ(state.mouse.SnapToStar, 0);
    EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);
    LeftButtonUp(state.mouse, state.frames, host, {10, 300}, {});
    EXPECT_EQ(state.frames.FocusOrigin.x, 3);

    EXPECT_EQ(Run(CommandId::DefaultFocusFrameCentre), CommandResult::Done);
    // The default focus centre is (632, 456); once BinnedMode is set and SetGeometry has run, it
    // becomes (316, 228).
    EXPECT_EQ(state.frames.FocusOrigin.x, 632);
    EXPECT_EQ(state.frames.FocusOrigin.y, 456);
    state.frames.BinnedMode = 1;
    SetGeometry(state.frames);
    Run(CommandId::DefaultFocusFrameCentre);
    EXPECT_EQ(state.frames.FocusOrigin.x, 316);
    EXPECT_EQ(state.frames.FocusOrigin.y, 228);

    EXPECT_EQ(Run(CommandId::PickSubFrame), CommandResult::Done);
    EXPECT_EQ(state.mouse.PickSubFrame, 1);
    state.frames.SubFrameCentre = {1, 2};
    Run(CommandId::DefaultSubFrameCentre);
    // The default sub-frame centre is (696, 520), the same point that the size choice above moved
    // it to.
    EXPECT_EQ(state.frames.SubFrameCentre.x, 696);
    EXPECT_EQ(state.frames.SubFrameCentre.y, 520);
}

TEST_F(WindowCommandsTest, LabelStampsTheImageAndShowsIt) {
    // A cancelled dialog stamps nothing on the image.
    host.QueueDialog({{"enter-the-label-text", "Orion M42!"}}, false);
    EXPECT_EQ(Run(CommandId::Label), CommandResult::Cancelled);
    EXPECT_FALSE(IsLabelled(state.frames.ImageFrame()));

    // Without the date, 27 spaces: "O" (top bar in columns 1..5 of row 1) at column 216.
    host.QueueDialog({{"enter-the-label-text", "Orion M42!"}, {"auto-date", "0"}});
    EXPECT_EQ(Run(CommandId::Label), CommandResult::Done);
    EXPECT_EQ(state.label.LabelText, "Orion M42!");
    EXPECT_TRUE(IsLabelled(state.frames.ImageFrame()));
    // In row 1 the glyph's top bar is white (65535) in columns 217 to 221, with dark (0) samples
    // on each side at 216 and 222.
    EXPECT_EQ(Sample(216, 1), 0);
    EXPECT_EQ(Sample(217, 1), 65535);
    EXPECT_EQ(Sample(221, 1), 65535);
    EXPECT_EQ(Sample(222, 1), 0);
    // Labelling rebuilds the display once, and a full-white sample shows as display byte 255.
    EXPECT_EQ(Rebuilds(), 1u);
    EXPECT_EQ(DisplayByte(217, 1), 255);

    // With the date the text moves left to column 120.
    host.QueueDialog({{"enter-the-label-text", "Orion M42!"}, {"auto-date", "1"}});
    EXPECT_EQ(Run(CommandId::Label), CommandResult::Done);
    // With the date added, the text starts 96 columns further left.
    EXPECT_EQ(Sample(120, 1), 0);
    EXPECT_EQ(Sample(121, 1), 65535);
}

TEST_F(WindowCommandsTest, GuidingCommandsWaitForATelescope) {
    for (CommandId id :
         {CommandId::StartAutoGuiding, CommandId::TrainAutoGuiding, CommandId::TelescopeControl}) {
        const Command& c = *program.commands().Find(id);
        ASSERT_TRUE(c.enabler);
        // An interface of 'n' disables each of the three commands and 'l' enables them, through
        // the enabler and through the command table alike.
        state.settings.TelescopeInterface = 'n';
        EXPECT_FALSE(c.enabler(state));
        state.settings.TelescopeInterface = 'l';
        EXPECT_TRUE(c.enabler(state));
        EXPECT_TRUE(Enabled(id));
    }
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

TEST_F(WindowCommandsTest, PickGuideStarRefusedOnAFittedOrCentredPicture) {
    // Member pointers let one loop try each display mode in turn; each mode is reset afterwards,
    // so only one is set per pass.
    for (int32_t DisplayState::*mode : {&DisplayState::FitToWindow, &DisplayState::CentreImage}) {
        state.display.*mode = 1;
        host.ClearRecord();
        // Either mode refuses the pick with a message and leaves it unarmed.
        EXPECT_EQ(Run(CommandId::PickGuideStar), CommandResult::Failed);
        EXPECT_EQ(host.messages(),
                  std::vector<std::string>{"Sorry. Cannot Pick Star in ths display mode"});
        EXPECT_EQ(state.mouse.PickGuideStar, 0);
        state.display.*mode = 0;
    }
}

// The command arms the pick with the guide mask, and a click near a star snaps onto it: the
// centroid's position becomes the guide-star reference, is shown and marked.
TEST_F(WindowCommandsTest, PickGuideStarSnapsTheClickOntoTheStar) {
    // The command copies this radius into the mouse state's mask radius.
    state.settings.GuideMaskRadius = 7;
    // A star centred at (200.5, 150.5) of the image.
    for (int32_t y = 130; y < 170; ++y)
        for (int32_t x = 180; x < 220; ++x) {
            // Squared distance from the star's centre; each sample is 1000 plus a peak of 20000
            // scaled by exp(-d2 / 4.5), so the four pixels nearest the centre, at d2 = 0.5, hold
            // about 18 900.
            const double d2 = (x - 200.5) * (x - 200.5) + (y - 150.5) * (y - 150.5);
            state.frames.ImageFrame()[static_cast<std::size_t>(y) * kFullWidth + x] =
                static_cast<uint16_t>(1000 + std::lround(20000 * std::exp(-d2 / 4.5)));
        }
    // Arming sets snap-to-star and the mask radius along with the pick flag.
    EXPECT_EQ(Run(CommandId::PickGuideStar), CommandResult::Done);
    EXPECT_EQ(state.mouse.PickGuideStar, 1);
    EXPECT_EQ(state.mouse.SnapToStar, 1);
    EXPECT_EQ(state.mouse.StarMaskRadius, 7);
    EXPECT_EQ(host.cursors().back(), CursorShape::Arrow);

    host.ClearRecord();
    // Scrolled by (100, 50): the click lands on image pixel (203, 148).
    EXPECT_EQ(LeftButtonUp(state.mouse, state.frames, host, {103, 98}, {100, 50}),
              ClickOutcome::GuideStar);
    // The shown position and the mark use whole pixels, 200 and 150, not the clicked 203 and 148.
    EXPECT_EQ(host.messages(), std::vector<std::string>{"x position =   200\ny position =   150"});
    EXPECT_EQ(state.mouse.StarMarked, 1);
    EXPECT_EQ(state.mouse.MarkedStar.x, 200);
    EXPECT_EQ(state.mouse.MarkedStar.y, 150);
    const StarPosition& ref = state.stars.GuideStarRef;
    // The reference keeps a whole part and tenths; the tolerance accepts 200.3 to 200.6 around a
    // star centred at 200.5.
    EXPECT_NEAR(ref.whole.x + ref.tenths.x / 10.0, 200.45, 0.15);
    EXPECT_NEAR(ref.whole.y + ref.tenths.y / 10.0, 150.45, 0.15);

    // A second use of the command disarms the pick.
    EXPECT_EQ(Run(CommandId::PickGuideStar), CommandResult::Done);
    EXPECT_EQ(state.mouse.PickGuideStar, 0);
}

}  // namespace
}  // namespace qdm
