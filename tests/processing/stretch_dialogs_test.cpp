/*
 * Drives the normal, power-law and non-linear stretch dialog models directly, without running a
 * stretch. The tests drag and scroll the bars, type fields through Set and read them back through
 * Get, draw the normal dialog's picture from the frame store's display histogram, and press Help.
 * The frame store supplies the histogram and the script host collects the help messages. Each
 * dialog is built over the fixture's pair.
 */
#include "processing/stretch_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/frame_store.h"

namespace qdm {
namespace {

using NS = NormalStretchDialog;

class StretchDialogsTest : public ::testing::Test {
  protected:
    FrameStore frames;
    ScriptHost host;
};

// A line step moves a bar by 1 and a page step by 10; up lowers it and down raises it. A step that
// would bring black to white or past it, take black outside 0..255, or take white above 300 is
// refused whole, not shortened: paging white up from 15 with black at 5 stays at 15 rather than
// stopping at 6.
TEST_F(StretchDialogsTest, NormalStretchBarsKeepBlackBelowWhite) {
    struct Case {
        int32_t black, white;
        NS::Bar bar;
        ScrollAction action;
        int32_t wantBlack, wantWhite;
    };
    using A = ScrollAction;
    const NS::Bar W = NS::Bar::White;
    const NS::Bar B = NS::Bar::Black;
    const std::vector<Case> cases = {
        {5, 7, W, A::LineUp, 5, 6},           {5, 6, W, A::LineUp, 5, 6},
        {0, 299, W, A::LineDown, 0, 300},     {0, 300, W, A::LineDown, 0, 300},
        {0, 11, W, A::PageUp, 0, 1},          {0, 9, W, A::PageUp, 0, 9},
        {4, 15, W, A::PageUp, 4, 5},          {5, 15, W, A::PageUp, 5, 15},
        {0, 290, W, A::PageDown, 0, 300},     {0, 291, W, A::PageDown, 0, 291},
        {1, 255, B, A::LineUp, 0, 255},       {0, 255, B, A::LineUp, 0, 255},
        {10, 12, B, A::LineDown, 11, 12},     {10, 11, B, A::LineDown, 10, 11},
        {254, 300, B, A::LineDown, 255, 300}, {255, 300, B, A::LineDown, 255, 300},
        {10, 255, B, A::PageUp, 0, 255},      {9, 255, B, A::PageUp, 9, 255},
        {245, 300, B, A::PageDown, 255, 300}, {246, 300, B, A::PageDown, 246, 300},
        {10, 22, B, A::PageDown, 20, 22},     {11, 21, B, A::PageDown, 11, 21},
    };
    for (const auto& c : cases) {
        NS dialog(frames, host);
        // White is dragged first: against the default white of 255, a black of 255 would be
        // refused.
        ASSERT_TRUE(dialog.Drag(W, c.white));
        ASSERT_TRUE(dialog.Drag(B, c.black));
        dialog.Scroll(c.bar, c.action);
        EXPECT_EQ(dialog.black(), c.wantBlack) << c.black << " " << c.white;
        EXPECT_EQ(dialog.white(), c.wantWhite) << c.black << " " << c.white;
    }

    // A fresh dialog starts at black 0 and white 255.
    NS dialog(frames, host);
    EXPECT_EQ(dialog.Get("black"), "0");
    EXPECT_EQ(dialog.Get("white"), "255");
    // Black may not equal white. So 255 against the default white fails, 254 passes, and then a
    // white of 254 fails.
    EXPECT_FALSE(dialog.Drag(B, 255));
    EXPECT_TRUE(dialog.Drag(B, 254));
    EXPECT_FALSE(dialog.Drag(W, 254));
    EXPECT_TRUE(dialog.Drag(W, 300));
    std::string error;
    // Typed values outside the bars' ranges are refused with an error and leave both levels as
    // dragged.
    EXPECT_FALSE(dialog.Set("white", "301", error));
    EXPECT_FALSE(dialog.Set("black", "-1", error));
    EXPECT_EQ(dialog.black(), 254);
    EXPECT_EQ(dialog.white(), 300);
}

// Histogram bars are count / 5 high and cut at 210 in red; the markers stand at level + 8, white
// held to 255.
TEST_F(StretchDialogsTest, NormalStretchPictureDrawsHistogramAndMarkers) {
    // Bins 3, 4 and 5 become bars at x 11, 12 and 13. The count 1054 / 5 gives 210, which fills
    // the height in grey. The count 1057 / 5 gives 211, which passes 210 and is cut in red. The
    // count 12 / 5 gives 2, so that bar rises from 210 to 208.
    frames.DisplayHistogram[3] = 1054;
    frames.DisplayHistogram[4] = 1057;
    frames.DisplayHistogram[5] = 12;
    NS dialog(frames, host);
    dialog.Drag(NS::Bar::White, 300);
    dialog.Drag(NS::Bar::Black, 20);
    const ToolReport picture = dialog.Picture();

    auto find = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) -> const ReportLine* {
        for (const auto& l : picture.lines) {
            if (l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1)
                return &l;
        }
        return nullptr;
    };
    const ReportColour grey{128, 128, 128};
    const ReportColour red{255, 0, 0};
    const ReportColour blue{0, 0, 255};
    ASSERT_NE(find(11, 210, 11, 0), nullptr);
    EXPECT_EQ(find(11, 210, 11, 0)->colour, grey);
    ASSERT_NE(find(12, 210, 12, 0), nullptr);
    EXPECT_EQ(find(12, 210, 12, 0)->colour, red);
    EXPECT_NE(find(13, 210, 13, 208), nullptr);
    // Axes and the tick marks of the stretch dialog.
    EXPECT_NE(find(5, 5, 5, 213), nullptr);
    EXPECT_NE(find(5, 213, 263, 213), nullptr);
    // Each tick sits 8 to the right of a level 32, 64, 128, 192 or 256, drawn in blue and longest
    // in the middle.
    for (const auto& [x, end] : std::vector<std::pair<int32_t, int32_t>>{
             {40, 215}, {72, 218}, {136, 220}, {200, 218}, {264, 215}}) {
        ASSERT_NE(find(x, 213, x, end), nullptr) << x;
        EXPECT_EQ(find(x, 213, x, end)->colour, blue);
    }
    // The strip and the markers with their arrowheads.
    ASSERT_EQ(picture.rects.size(), 1u);
    EXPECT_EQ(picture.rects[0].left, 4);
    EXPECT_EQ(picture.rects[0].bottom, 232);
    // The black marker stands at 20 + 8 = 28 and the white one at 255 + 8 = 263, since white is
    // held to 255. Each is a line from 230 to 220 with a head of two strokes meeting at 221.
    for (const int32_t x : {28, 263}) {
        EXPECT_NE(find(x, 230, x, 220), nullptr) << x;
        EXPECT_NE(find(x - 3, 224, x, 221), nullptr) << x;
        EXPECT_NE(find(x, 221, x + 3, 224), nullptr) << x;
    }
}

// Drag(n) sets the exponent to n tenths. The arrows step by a tenth but stop at 0.2 and 3.0, and
// the "power" field gives the exponent in tenths.
TEST_F(StretchDialogsTest, PowerLawArrowsStepByATenthWithinTheirEnds) {
    PowerLawDialog dialog(host);
    EXPECT_EQ(dialog.Get("exponent"), "1.0");
    dialog.Drag(3);
    // The exponent goes from 0.3 down to 0.2, and a second step down is refused.
    dialog.LineDown();
    EXPECT_EQ(dialog.Get("exponent"), "0.2");
    dialog.LineDown();
    EXPECT_EQ(dialog.Get("exponent"), "0.2");
    // The thumb reaches 0.1, which the arrows do not.
    dialog.Drag(1);
    EXPECT_DOUBLE_EQ(dialog.exponent(), 0.1);
    dialog.Drag(29);
    // The exponent goes from 2.9 up to 3.0, and the second step up stays there.
    dialog.LineUp();
    dialog.LineUp();
    EXPECT_EQ(dialog.Get("exponent"), "3.0");
    EXPECT_EQ(dialog.Get("power"), "30");
}

// Set only stores the typed text. power() takes it when an arrow is pressed, which then steps from
// it, or when OK is accepted.
TEST_F(StretchDialogsTest, NonLinearArrowsTakeTheTypedPowerFirst) {
    NonLinearDialog dialog(host);
    EXPECT_EQ(dialog.Get("non-linear-power"), "25");
    std::string error;
    ASSERT_TRUE(dialog.Set("non-linear-power", "40", error));
    EXPECT_EQ(dialog.power(), 25);  // typed, not taken yet
    dialog.ArrowDown();
    // The typed 40 was taken and then stepped down to 39.
    EXPECT_EQ(dialog.power(), 39);
    ASSERT_TRUE(dialog.Set("non-linear-power", "2", error));
    dialog.ArrowDown();
    // At a typed 2 the down arrow moves nothing, as 2 is its lower end. Likewise 50 is the upper
    // end for the up arrow.
    EXPECT_EQ(dialog.Get("non-linear-power"), "2");
    ASSERT_TRUE(dialog.Set("non-linear-power", "50", error));
    dialog.ArrowUp();
    EXPECT_EQ(dialog.power(), 50);
    // OK takes a typed 1, which the arrows never reach.
    ASSERT_TRUE(dialog.Set("non-linear-power", "1", error));
    EXPECT_TRUE(dialog.Accept());
    EXPECT_EQ(dialog.power(), 1);
    // A typed 0 is refused, unlike the 1 that Accept took.
    EXPECT_FALSE(dialog.Set("non-linear-power", "0", error));
}

// Setting the "help" field posts one message per dialog, in the order pressed, and reports
// success.
TEST_F(StretchDialogsTest, HelpButtonsShowTheirTexts) {
    NS normal(frames, host);
    PowerLawDialog power(host);
    NonLinearDialog nonLinear(host);
    std::string error;
    for (DialogModel* d : std::vector<DialogModel*>{&normal, &power, &nonLinear})
        EXPECT_TRUE(d->Set("help", "", error)) << d->Caption();
    ASSERT_EQ(host.messages().size(), 3u);
    EXPECT_TRUE(host.messages()[0].ends_with("increasing the white level to 300."));
    EXPECT_TRUE(host.messages()[1].starts_with("Use controls to vary power from 0.1 to 3.0"));
    EXPECT_EQ(host.messages()[2], "Use controls to vary the Power from 2 to 50");
}

}  // namespace
}  // namespace qdm
