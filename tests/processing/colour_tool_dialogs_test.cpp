// The colour balance and chromatism dialogs: the rules of their bars and what the balance draws.

#include "processing/colour/colour_tool_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"

namespace qdm {
namespace {

using CB = ColourBalanceDialog;
using A = ScrollAction;

// Each test gets a fresh FrameStore and ScriptHost; the host keeps every message the dialogs post,
// which the help checks read back through messages().
class ColourToolDialogsTest : public ::testing::Test {
  protected:
    FrameStore frames;
    ScriptHost host;
};

// Each case sets the green bars by dragging Max, then Min, then Start, applies one scroll step,
// and checks all three values; LineUp lowers a value and LineDown raises it, so Start runs
// -10..100, Min stops at 255, and Max stops at 300 and at 1.
TEST_F(ColourToolDialogsTest, BalanceBarsStepWithinTheirRangesAndKeepMinBelowMax) {
    struct Case {
        int32_t start, min, max;
        CB::Bar bar;
        A action;
        int32_t wantStart, wantMin, wantMax;
    };
    const CB::Bar S = CB::Bar::Start;
    const CB::Bar N = CB::Bar::Min;
    const CB::Bar X = CB::Bar::Max;
    // Min's pages move by 10 and are refused rather than clipped: 245 pages to 255 but 246 stays,
    // and 5 pages to -5 while -1 stays.
    const std::vector<Case> cases = {
        {0, 0, 255, S, A::LineUp, -1, 0, 255},
        {-10, 0, 255, S, A::LineUp, -10, 0, 255},
        {99, 0, 255, S, A::LineDown, 100, 0, 255},
        {100, 0, 255, S, A::LineDown, 100, 0, 255},
        {0, 0, 255, N, A::LineUp, 0, -1, 255},
        {0, -10, 255, N, A::LineUp, 0, -10, 255},
        {0, 254, 300, N, A::LineDown, 0, 255, 300},
        {0, 99, 100, N, A::LineDown, 0, 99, 100},  // would meet Max
        {0, 0, 255, N, A::PageUp, 0, -10, 255},
        {0, 5, 255, N, A::PageUp, 0, -5, 255},
        {0, -1, 255, N, A::PageUp, 0, -1, 255},  // pages go down only from 0 or more
        {0, 245, 300, N, A::PageDown, 0, 255, 300},
        {0, 246, 300, N, A::PageDown, 0, 246, 300},
        {0, 90, 100, N, A::PageDown, 0, 90, 100},  // would meet Max
        {0, 89, 100, N, A::PageDown, 0, 99, 100},
        {0, 1, 3, X, A::LineUp, 0, 1, 2},
        {0, 1, 2, X, A::LineUp, 0, 1, 2},
        {0, -5, 2, X, A::LineUp, 0, -5, 1},
        {0, -5, 1, X, A::LineUp, 0, -5, 1},  // never down to 0
        {0, 0, 299, X, A::LineDown, 0, 0, 300},
        {0, 0, 300, X, A::LineDown, 0, 0, 300},
    };
    for (const Case& c : cases) {
        // A new dialog per case, so no bar carries over from the case before; the third argument
        // reads back as the saturation factor.
        CB dialog(frames, host, 2);
        ASSERT_TRUE(dialog.Drag(kGreenPlane, X, c.max));
        ASSERT_TRUE(dialog.Drag(kGreenPlane, N, c.min));
        ASSERT_TRUE(dialog.Drag(kGreenPlane, S, c.start));
        dialog.Scroll(kGreenPlane, c.bar, c.action);
        const PlaneBalance& b = dialog.balance()[kGreenPlane];
        EXPECT_EQ(b.start, c.wantStart) << c.start << " " << c.min << " " << c.max;
        EXPECT_EQ(b.min, c.wantMin) << c.start << " " << c.min << " " << c.max;
        EXPECT_EQ(b.max, c.wantMax) << c.start << " " << c.min << " " << c.max;
        // Only green was touched, so red must still be neutral.
        EXPECT_TRUE(IsNeutral(dialog.balance()[kRedPlane]));
    }
    // Min's arrow stops at 255 under a Max beyond it.
    CB dialog(frames, host, 2);
    ASSERT_TRUE(dialog.Drag(kRedPlane, X, 300));
    // From 254, the first LineDown reaches 255 and the second is refused even though Max is 300.
    ASSERT_TRUE(dialog.Drag(kRedPlane, N, 254));
    dialog.Scroll(kRedPlane, N, A::LineDown);
    dialog.Scroll(kRedPlane, N, A::LineDown);
    EXPECT_EQ(dialog.balance()[kRedPlane].min, 255);
}

// Drag returns false when it refuses a position. Each thumb is checked against the other's value
// clipped to 0..255, so Max 300 acts as 255 and Min -4 acts as 0, which is why Max 0 is refused
// and Max 1 is taken.
TEST_F(ColourToolDialogsTest, BalanceThumbsTakeOnlyPositionsThatKeepTheOrder) {
    CB dialog(frames, host, 2);
    EXPECT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Start, 300));  // the bar's way of saying -10
    EXPECT_EQ(dialog.balance()[kRedPlane].start, -10);
    EXPECT_FALSE(dialog.Drag(kRedPlane, CB::Bar::Min, 255));  // not below Max 255
    EXPECT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Min, 254));
    EXPECT_FALSE(dialog.Drag(kRedPlane, CB::Bar::Max, 254));
    EXPECT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Max, 300));
    // Max beyond 255 counts as 255 against Min's thumb.
    EXPECT_FALSE(dialog.Drag(kRedPlane, CB::Bar::Min, 255));
    EXPECT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Min, -4));
    // Min below 0 counts as 0 against Max's thumb.
    EXPECT_FALSE(dialog.Drag(kRedPlane, CB::Bar::Max, 0));
    EXPECT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Max, 1));
    // appliedMin gives the clipped value 0 even though Min holds -4, as Get("red-min") shows
    // below.
    EXPECT_EQ(dialog.appliedMin(kRedPlane), 0);

    // The batch names: a refused thumb is an error, and every bar reads back.
    std::string error;
    // Set reports a refusal through its return value and the error text; blue-min 120 meets Max
    // 120, and blue-start 101 is past Start's top of 100.
    EXPECT_TRUE(dialog.Set("blue-max", "120", error));
    EXPECT_FALSE(dialog.Set("blue-min", "120", error));
    EXPECT_NE(error.find("below"), std::string::npos);
    EXPECT_FALSE(dialog.Set("blue-start", "101", error));
    EXPECT_EQ(dialog.Get("blue-max"), "120");
    EXPECT_EQ(dialog.Get("red-min"), "-4");
    EXPECT_EQ(dialog.Get("green-max"), "255");
}

// Unchanged compares every bar and the saturation with the starting state: a step of saturation
// and back makes it true again. Twelve LineDowns from 2 stop at 9, and twelve LineUps after a
// PageUp stop at 1.
TEST_F(ColourToolDialogsTest, SaturationAloneCountsAsAChange) {
    CB dialog(frames, host, 2);
    EXPECT_TRUE(dialog.Unchanged());
    EXPECT_EQ(dialog.Get("saturation-factor"), "2");
    dialog.ScrollSaturation(A::LineDown);
    EXPECT_FALSE(dialog.Unchanged());
    EXPECT_EQ(dialog.saturation(), 3);
    dialog.ScrollSaturation(A::LineUp);
    EXPECT_TRUE(dialog.Unchanged());
    for (int i = 0; i < 12; ++i)
        dialog.ScrollSaturation(A::LineDown);
    EXPECT_EQ(dialog.saturation(), 9);
    dialog.Scroll(kBluePlane, CB::Bar::Start, A::LineDown);
    dialog.ScrollSaturation(A::PageUp);
    for (int i = 0; i < 12; ++i)
        dialog.ScrollSaturation(A::LineUp);
    EXPECT_EQ(dialog.saturation(), 1);
    // Saturation is now 1 and blue's Start has moved, so both keep the dialog changed.
    EXPECT_FALSE(dialog.Unchanged());

    // ShowHelp posts exactly one message to the host.
    dialog.ShowHelp();
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find("A value of 2 is recommended for most images. "),
              std::string::npos);
}

// A line matches only with the same endpoints in the same order and the same colour.
bool HasLine(const ToolReport& r, ReportLine want) {
    return std::any_of(r.lines.begin(), r.lines.end(), [&](const ReportLine& l) {
        return l.x0 == want.x0 && l.y0 == want.y0 && l.x1 == want.x1 && l.y1 == want.y1 &&
               l.colour == want.colour;
    });
}

// The geometry shrinks to 1000 x 20 while the buffers stay full-size. The first RowBlock samples
// are label rows the histogram skips, so only the last 10000 samples count. A sample falls in bin
// value / 512.
TEST_F(ColourToolDialogsTest, BalanceDrawsTheThreeHistogramsSideBySide) {
    frames.Geometry.Width = 1000;
    frames.Geometry.Height = 20;
    frames.Geometry.RowBlock = 10000;
    frames.Geometry.PixelCount = 20000;
    uint16_t* red = frames.ColourPlanes()[kRedPlane];
    uint16_t* green = frames.ColourPlanes()[kGreenPlane];
    uint16_t* blue = frames.ColourPlanes()[kBluePlane];
    std::fill_n(red, 20000, uint16_t{2 * 512});  // 10000 counted: 666 high, cut at 210
    std::fill_n(green, 20000, uint16_t{127 * 512});
    std::fill_n(green + 10000, 150, uint16_t{0});  // 150: 10 high
    std::fill_n(blue, 20000, uint16_t{5 * 512 + 511});
    // Blue's 3000 samples at 6 x 512 give 3000 / 15 = 200, a bar up to y 10; the other 7000 in bin
    // 5 give 466, past 210, so that bar is cut.
    std::fill_n(blue + 10000, 3000, uint16_t{6 * 512});  // 3000: 200 high; 7000: cut

    CB dialog(frames, host, 1);
    // The histograms are counted when the dialog is built: all 10000 red samples land in bin 2.
    EXPECT_EQ(dialog.histogram(kRedPlane)[2], 10000u);
    ASSERT_TRUE(dialog.Drag(kRedPlane, CB::Bar::Start, 8));
    ASSERT_TRUE(dialog.Drag(kGreenPlane, CB::Bar::Start, -3));
    ASSERT_TRUE(dialog.Drag(kBluePlane, CB::Bar::Start, 100));
    const ToolReport r = dialog.Picture();
    // A bar taller than 210 is drawn grey to the top; the others take the plane's colour.
    const ReportColour cut{128, 128, 128};
    // Red from x = 8, green from 158, blue from 308; a bar rises from 210 by count / 15.
    EXPECT_TRUE(HasLine(r, {10, 210, 10, 0, cut}));
    EXPECT_TRUE(HasLine(r, {158, 210, 158, 200, {0, 160, 0}}));
    EXPECT_TRUE(HasLine(r, {158 + 127, 210, 158 + 127, 0, cut}));
    EXPECT_TRUE(HasLine(r, {308 + 6, 210, 308 + 6, 10, {0, 0, 200}}));
    EXPECT_TRUE(HasLine(r, {308 + 5, 210, 308 + 5, 0, cut}));
    // Start at origin + Start / 2, or one left of the origin when negative.
    EXPECT_TRUE(HasLine(r, {12, 0, 12, 210, {0, 0, 0}}));
    EXPECT_TRUE(HasLine(r, {157, 0, 157, 210, {0, 0, 0}}));
    EXPECT_TRUE(HasLine(r, {358, 0, 358, 210, {0, 0, 0}}));
    // The long ticks of the red panel.
    EXPECT_TRUE(HasLine(r, {48, 211, 48, 218, {0, 0, 255}}));
    EXPECT_TRUE(HasLine(r, {32, 211, 32, 215, {0, 0, 255}}));
    EXPECT_TRUE(dialog.HasPicture());
}

// Each shift runs -3..3: five LineDowns stop at 3, and one PageUp from 0 lands on -1, like one
// LineUp.
TEST_F(ColourToolDialogsTest, ChromatismShiftsStepWithinThree) {
    ChromatismDialog dialog(host);
    using S = ChromatismDialog::Shift;
    for (int i = 0; i < 5; ++i)
        dialog.Scroll(S::RedHorizontal, A::LineDown);
    dialog.Scroll(S::BlueVertical, A::LineUp);
    dialog.Scroll(S::BlueHorizontal, A::PageUp);
    EXPECT_EQ(dialog.shifts().redHorizontal, 3);
    EXPECT_EQ(dialog.shifts().blueVertical, -1);
    EXPECT_EQ(dialog.shifts().blueHorizontal, -1);
    EXPECT_EQ(dialog.shifts().redVertical, 0);
    std::string error;
    EXPECT_TRUE(dialog.Set("red-up-down", "-3", error));
    // An out-of-range Set is refused and leaves the earlier -3 in place.
    EXPECT_FALSE(dialog.Set("red-up-down", "-4", error));
    EXPECT_EQ(dialog.Get("red-up-down"), "-3");
    EXPECT_EQ(dialog.Get("red-left-right"), "3");
    // Setting "help" posts the help text as one host message and succeeds.
    EXPECT_TRUE(dialog.Set("help", "1", error));
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find("Try changing just one pixel at a time."), std::string::npos);
}

}  // namespace
}  // namespace qdm
