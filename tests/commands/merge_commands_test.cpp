// Merging two images whole: the command, marks from clicks, Open in merging mode and the window's
// buttons, through the script host.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "core/mouse_modes.h"
#include "support/test_support.h"

#include <fitsio.h>

namespace qdm {
namespace {

// Each sample goes out low byte first, so 0x1234 becomes 0x34 then 0x12. Planes follow one another
// with no separator, and the trailer text is appended as it stands. The plane boundaries therefore
// follow only from the sample counts.
std::vector<unsigned char> NativeFile(const std::vector<std::vector<uint16_t>>& planes,
                                      const std::string& trailer = {}) {
    std::vector<unsigned char> bytes;
    for (const auto& plane : planes) {
        for (uint16_t s : plane) {
            bytes.push_back(static_cast<unsigned char>(s & 0xFF));
            bytes.push_back(static_cast<unsigned char>(s >> 8));
        }
    }
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// A sky of `sky` with a small symmetric star centred on (x, y).
std::vector<uint16_t> Sky(int32_t width, int32_t height, uint16_t sky, int32_t x, int32_t y) {
    std::vector<uint16_t> frame(static_cast<std::size_t>(width) * height, sky);
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            // The star covers the 5x5 box around (x, y). The centre gets sky+8000, the eight
            // pixels with r2 of 1 or 2 get sky+4000, and the outer ring gets sky+1000. The centre
            // must be at least 2 pixels from every edge, because the index is not range-checked.
            const int32_t r2 = dx * dx + dy * dy;
            frame[static_cast<std::size_t>((y + dy) * width + x + dx)] =
                static_cast<uint16_t>(sky + (r2 == 0   ? 8000
                                             : r2 <= 2 ? 4000
                                                       : 1000));
        }
    }
    return frame;
}

// Drives merging the way a user would: run a command by id, click on the image, answer the next
// file dialog through the host and set fields in the merge dialog.
class MergeCommandsTest : public test::StateFixture {
  protected:
    // Looks up the registered handler and calls it on the state directly, so any refusal shows up
    // in the returned result.
    CommandResult Run(CommandId id) { return program.commands().Find(id)->handler(*state); }
    FrameStore& frames() { return state->frames; }
    // Follows the current geometry, so Image and Work copy binned or full frames as the test has
    // set them.
    std::size_t Count() const {
        return static_cast<std::size_t>(state->frames.Geometry.PixelCount);
    }
    std::vector<uint16_t> Image() {
        return {frames().ImageFrame(), frames().ImageFrame() + Count()};
    }
    std::vector<uint16_t> Work() { return {frames().WorkFrame(), frames().WorkFrame() + Count()}; }
    void SetImage(const std::vector<uint16_t>& image) {
        std::copy(image.begin(), image.end(), frames().ImageFrame());
    }
    ClickOutcome Click(int32_t x, int32_t y) {
        return LeftButtonUp(state->mouse, frames(), host, {x, y}, {0, 0});
    }
    // A non-empty name is queued as the answer to the next file dialog. An empty name queues
    // nothing, which Open reports as Cancelled.
    CommandResult Open(const std::string& file) {
        if (!file.empty())
            host.QueueFile(file);
        return Run(CommandId::Open);
    }
    // Checkboxes and buttons both take "1" by default. Because the ASSERT sits in a void helper, a
    // rejected set stops only this helper, not the test.
    void Press(const std::string& field, const std::string& value = "1") {
        std::string error;
        ASSERT_TRUE(state->mergeDialog->Set(field, value, error)) << error;
    }
};

// The base star is at (200, 300) and the second star at (205, 297), so the two marks differ by +5
// in x and -3 in y.
TEST_F(MergeCommandsTest, MarkOpenAndMergeWithAShift) {
    const auto base = Sky(kFullWidth, kFullHeight, 100, 200, 300);
    const auto second = Sky(kFullWidth, kFullHeight, 60, 205, 297);
    test::WriteBytes(dir / "~second", NativeFile({second}));
    // Three bytes, far short of a whole frame.
    test::WriteBytes(dir / "~odd", {1, 2, 3});
    SetImage(base);

    ASSERT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Done);
    ASSERT_TRUE(state->mergeDialog);
    MergeDialog& dialog = *state->mergeDialog;
    EXPECT_EQ(state->mouse.MergeActive, 1);
    EXPECT_EQ(dialog.Get("image"), "Original  Image");
    // The click is one pixel off the peak, yet the recorded original mark is the star's centre.
    EXPECT_EQ(Click(201, 301), ClickOutcome::MergeMark);  // snapped onto the star
    EXPECT_EQ(dialog.Get("original-x"), "200");
    EXPECT_EQ(dialog.Get("original-y"), "300");
    // Before a second image is open, merge leaves merging active and changes no frame.
    Press("merge");  // nothing during the first stage
    EXPECT_EQ(state->mouse.MergeActive, 1);

    // A file that does not load, and a dismissed file dialog, keep the base and the first stage.
    EXPECT_EQ(Open(dir / "~odd"), CommandResult::Failed);
    EXPECT_EQ(Open(""), CommandResult::Cancelled);
    EXPECT_EQ(Image(), base);
    EXPECT_EQ(state->merge.MergeFirstStage, 1);
    EXPECT_EQ(dialog.Get("image"), "Original  Image");

    // After a good open the base moves to the work frame, the opened file becomes the displayed
    // image and the dialog switches to the second stage.
    ASSERT_EQ(Open(dir / "~second"), CommandResult::Done);
    EXPECT_EQ(state->merge.MergeFirstStage, 0);
    EXPECT_EQ(dialog.Get("image"), "Merge Image");
    EXPECT_EQ(Image(), second);
    EXPECT_EQ(Work(), base);
    EXPECT_EQ(Click(205, 297), ClickOutcome::MergeMark);
    EXPECT_EQ(state->merge.MergeMark.x, 205);
    EXPECT_EQ(state->merge.MergeMark.y, 297);
    // A refused file in the second stage keeps both images where they are.
    EXPECT_EQ(Open(dir / "~odd"), CommandResult::Failed);
    EXPECT_EQ(state->merge.MergeFirstStage, 0);
    EXPECT_EQ(Work(), base);
    EXPECT_EQ(Image(), second);

    Press("average");
    Press("merge");
    EXPECT_EQ(state->mouse.MergeActive, 0);
    EXPECT_EQ(state->display.RebuildPending, 1);
    const std::vector<uint16_t> merged = Image();
    // Each merged pixel is the integer mean of the base pixel and the second image's pixel at
    // (x+5, y-3). At (200, 300) the base is 100+8000 = 8100 and the partner (205, 297) is 60+8000
    // = 8060, giving 8080.
    for (const auto [x, y] : {IntPair{200, 300}, IntPair{201, 299}, IntPair{700, 500}}) {
        const std::size_t at = static_cast<std::size_t>(y * kFullWidth + x);
        const std::size_t partner = static_cast<std::size_t>((y - 3) * kFullWidth + x + 5);
        EXPECT_EQ(merged[at], (base[at] + second[partner]) / 2) << x << ", " << y;
    }
    // For pixel (10, 1) the partner row would be 1-3 = -2, above the image, so the base value is
    // kept.
    EXPECT_EQ(merged[1 * kFullWidth + 10], base[1 * kFullWidth + 10]) << "no partner row";
    // Merging is over: a click no longer marks.
    EXPECT_EQ(Click(200, 300), ClickOutcome::Ignored);
}

TEST_F(MergeCommandsTest, ColourPlanesSurviveAFailedOpenAndAreAveraged) {
    // A binned colour base and a binned colour file to merge, superimposed.
    frames().BinnedMode = 1;
    // The geometry is recomputed after BinnedMode changes, so Count and the frame pointers use
    // binned sizes from here on.
    SetGeometry(frames());
    frames().ColourImage = 1;
    const std::size_t n = Count();
    std::fill_n(frames().ImageFrame(), n, uint16_t{1000});
    for (std::size_t k = 0; k < 3; ++k)
        std::fill_n(frames().ColourPlanes()[k], n, static_cast<uint16_t>(100 + k));
    const std::vector<uint16_t> image(n, 3000), red(n, 301), green(n, 501), blue(n, 401);
    test::WriteBytes(dir / "~colour", NativeFile({image, red, green, blue}, "SUBFRM 2  "));
    // Holds only the image plane, and its trailer lacks the two padding spaces of the good file.
    // The failed open must leave the colour planes at 100, 101 and 102.
    test::WriteBytes(dir / "~short", NativeFile({image}, "SUBFRM 2"));

    ASSERT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Done);
    // Superimpose is ticked before the second image is opened and stays in force until the merge.
    Press("superimpose");
    EXPECT_EQ(Open(dir / "~short"), CommandResult::Failed);
    EXPECT_EQ(frames().ColourImage, 1);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(frames().ColourPlanes()[k][n / 2], 100 + k) << k;
    EXPECT_EQ(state->merge.MergeFirstStage, 1);

    ASSERT_EQ(Open(dir / "~colour"), CommandResult::Done);
    Press("merge");
    const std::size_t at = 100 * kBinnedWidth + 100;
    // Superimpose adds the images, 1000 + 3000 = 4000, while the colour planes below are averaged.
    EXPECT_EQ(frames().ImageFrame()[at], 4000);
    // Red, blue, green in memory; the file holds red, green, blue.
    EXPECT_EQ(frames().ColourPlanes()[0][at], (100 + 301) / 2);
    // The integer means are 200 for plane 0, 251 for plane 1 and 301 for plane 2.
    EXPECT_EQ(frames().ColourPlanes()[1][at], (101 + 401) / 2);
    EXPECT_EQ(frames().ColourPlanes()[2][at], (102 + 501) / 2);
    EXPECT_EQ(state->merge.MergeSuperimpose, 0) << "cleared by the merge";
}

TEST_F(MergeCommandsTest, RefusalsCheckBoxesCancelAndHelp) {
    // Each entry raises one mode or view flag through a pointer to member and gives the single
    // message expected for it.
    struct Refusal {
        int32_t MouseModes::*mode;
        int32_t DisplayState::*view;
        std::string message;
    };
    const Refusal refusals[] = {
        {&MouseModes::PhotometryMode, nullptr,
         "Sorry, you cannot run Photometry, Row Plot and Merging at the same time"},
        {&MouseModes::RowProfileMode, nullptr,
         "Sorry, you cannot run Photometry, Row Plot and Merging at the same time"},
        {nullptr, &DisplayState::FitToWindow,
         "Sorry, Merging only available in standard Geometry. Ensure Image is not stretched to "
         "fit window or in VT geometry."},
        {nullptr, &DisplayState::CentreImage,
         "Sorry, Merging only available in standard Geometry. Ensure Image is not stretched to "
         "fit window or in VT geometry."},
        {&MouseModes::MergeActive, nullptr, "Sorry, you are already in Merging mode."},
    };
    for (const Refusal& r : refusals) {
        // Clearing the record first means messages() holds only what this refusal produced.
        host.ClearRecord();
        if (r.mode)
            state->mouse.*r.mode = 1;
        if (r.view)
            state->display.*r.view = 1;
        EXPECT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Failed) << r.message;
        EXPECT_EQ(host.messages(), std::vector<std::string>{r.message});
        // The flag is lowered again so the next case, and the later Done run, start from a state
        // the command accepts.
        if (r.mode)
            state->mouse.*r.mode = 0;
        if (r.view)
            state->display.*r.view = 0;
    }

    ASSERT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Done);
    MergeDialog& dialog = *state->mergeDialog;
    // Each pair excludes itself.
    struct Tick {
        const char* box;
        const char* cleared;
    };
    for (const Tick t : {Tick{"average", "special-average"}, Tick{"special-average", "average"},
                         Tick{"superimpose", "centre"}, Tick{"centre", "superimpose"}}) {
        // The partner is ticked first, so ticking the box must visibly clear it.
        Press(t.cleared);
        Press(t.box);
        EXPECT_EQ(dialog.Get(t.box), "1") << t.box;
        EXPECT_EQ(dialog.Get(t.cleared), "0") << t.box;
    }
    EXPECT_EQ(Click(1, 1), ClickOutcome::Outside);
    EXPECT_EQ(host.messages().back(), "Sorry, outside Image area - try again");

    host.ClearRecord();
    Press("help");
    ASSERT_EQ(host.messages().size(), 1u);
    // Only the first 40 characters of the help text are compared.
    EXPECT_EQ(host.messages()[0].substr(0, 40), "Mark the position in the displayed image");

    Press("average");
    // Centre is still ticked from the last Tick pair, so the check below shows that Cancel leaves
    // it alone.
    Press("cancel");
    EXPECT_EQ(state->mouse.MergeActive, 0);
    EXPECT_EQ(state->merge.MergeAverage, 0);
    EXPECT_EQ(state->merge.MergeCentre, 1) << "Cancel clears Average only";
}

TEST_F(MergeCommandsTest, AFileFailingPartWayInTheSecondStageRestartsFromTheImageShown) {
    // Another program's binned FITS file, cut short in its data: its reader has filled most of
    // the work frame, where the base waits, before it fails.
    const std::string cut = dir / "cut.fits";
    {
        fitsfile* f = nullptr;
        int status = 0;
        // The leading "!" tells cfitsio to overwrite any existing file.
        fits_create_file(&f, ("!" + cut).c_str(), &status);
        long axes[2] = {kBinnedWidth, kBinnedHeight};
        fits_create_img(f, USHORT_IMG, 2, axes, &status);
        std::vector<uint16_t> samples(static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight, 9);
        fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(samples.size()), samples.data(),
                       &status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
        const auto bytes = test::ReadBytes(cut);
        // Dropping the last 4000 bytes makes the file end inside its data.
        test::WriteBytes(cut, {bytes.begin(), bytes.end() - 4000});
    }
    const auto second = Sky(kFullWidth, kFullHeight, 60, 205, 297);
    test::WriteBytes(dir / "~second", NativeFile({second}));
    SetImage(Sky(kFullWidth, kFullHeight, 100, 200, 300));
    ASSERT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Done);
    Click(200, 300);
    ASSERT_EQ(Open(dir / "~second"), CommandResult::Done);
    Click(205, 297);

    // The displayed second image becomes the new original, its mark (205, 297) becomes the
    // original mark and merging returns to the first stage.
    EXPECT_EQ(Open(cut), CommandResult::Failed);
    EXPECT_EQ(Image(), second);
    EXPECT_EQ(state->merge.MergeFirstStage, 1);
    EXPECT_EQ(state->merge.OriginalMark.x, 205);
    EXPECT_EQ(state->merge.OriginalMark.y, 297);
    EXPECT_EQ(state->mergeDialog->Get("image"), "Original  Image");
    Press("merge");
    EXPECT_EQ(Image(), second) << "nothing is merged with what the file left behind";
    EXPECT_EQ(state->mouse.MergeActive, 1);
}

TEST_F(MergeCommandsTest, ImagesOfTwoGeometriesAreNotLaidOverEachOther) {
    // This binned frame is opened as the second image over a base in full geometry.
    const std::vector<uint16_t> binned(static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight, 7);
    test::WriteBytes(dir / "~binned", NativeFile({binned}, "BINNED 2  "));
    ASSERT_EQ(Run(CommandId::MergeTwoImages), CommandResult::Done);
    ASSERT_EQ(Open(dir / "~binned"), CommandResult::Done);
    host.ClearRecord();
    Press("merge");
    EXPECT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(state->mouse.MergeActive, 1) << "merging goes on: another image may be opened";
    EXPECT_EQ(Image(), binned);
}

}  // namespace
}  // namespace qdm
