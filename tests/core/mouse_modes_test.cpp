/*
 * Tests how pointer moves and left or right button releases act on whichever mode flag in
 * MouseModes is armed. FrameStore supplies the image geometry, and a recording host catches
 * messages and pointer moves. A window point plus the scroll offset gives the image position.
 * Binned geometry halves the sizes, and for the sub-frame the stored centre is doubled back into
 * full-frame pixels. A click either carries out the armed action and disarms it, or is refused or
 * ignored with the mode left armed. Centroiding, row profiles, merge marks and photometry are
 * reached through the hooks held in MouseModes.
 */
#include "core/mouse_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/script_host.h"

namespace qdm {
namespace {

// Records how far the pointer was moved.
class PointerHost : public ScriptHost {
  public:
    // Each relative move that the code under test asks for is kept in call order. The merge test
    // reads the third one to see the last centroid shift.
    void MovePointerBy(int32_t dx, int32_t dy) override { moves.push_back({dx, dy}); }
    std::vector<IntPair> moves;
};

// Every test starts from default-constructed frames, modes and host. The helpers default the
// scroll to none, so the window point is then the image position.
class MouseModesTest : public ::testing::Test {
  protected:
    // SetGeometry runs after the flag changes, as it does everywhere in these tests, so the frame
    // sizes that clicks are checked against follow the binning.
    void Binned() {
        frames.BinnedMode = 1;
        SetGeometry(frames);
    }
    // Returns what the release did, so a test can tell a refused click from an ignored one or from
    // a performed action.
    ClickOutcome Left(int32_t x, int32_t y, WindowPoint scroll = {}) {
        return LeftButtonUp(modes, frames, host, {x, y}, scroll);
    }
    // Returns nothing. Its effect is read from modes.Outline, from the host or from the hooks.
    void Move(int32_t x, int32_t y, WindowPoint scroll = {}) {
        PointerMove(modes, frames, host, {x, y}, scroll);
    }

    FrameStore frames;
    MouseModes modes;
    PointerHost host;
};

TEST_F(MouseModesTest, ClicksWithNoModeArmedDoNothing) {
    EXPECT_EQ(Left(5, 5), ClickOutcome::Ignored);
    EXPECT_EQ(Left(700, 500), ClickOutcome::Ignored);
    // The right button is photometry's alone.
    modes.PickFocusCentre = 1;
    // With only PickFocusCentre armed, the right-button release changes nothing: no message
    // appears, the focus origin keeps its value and the mode stays armed.
    EXPECT_EQ(RightButtonUp(modes, frames, host, {700, 500}, {}), ClickOutcome::Ignored);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(frames.FocusOrigin.x, 586);
    EXPECT_EQ(modes.PickFocusCentre, 1);
}

// Worked bounds: a focus pick needs 4 <= x <= 1387 (1391 - 4) and 4 <= y <= 1035 (1039 - 4). For a
// guide pick both ends move up by 25, so x runs from 29 to 1412 and y reaches 1060. The case pairs
// sit just inside and just outside each bound.
TEST_F(MouseModesTest, ClicksNearTheEdgeAreRefusedAndTheModeStaysArmed) {
    // Full frame: LastColumn 1391, LastRow 1039; star box half-size 4, the guide pick adds 25.
    struct Case {
        bool guide;
        int32_t x, y;
        bool outside;
    };
    const Case cases[] = {
        {false, 3, 500, true},     {false, 4, 500, false},  {false, 1387, 500, false},
        {false, 1388, 500, true},  {false, 700, 3, true},   {false, 700, 1035, false},
        {false, 700, 1036, true},  {true, 28, 500, true},   {true, 29, 500, false},
        {true, 1412, 1060, false}, {true, 1413, 500, true}, {true, 700, 1061, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "guide " << c.guide << " at " << c.x << "," << c.y);
        // The record and the modes are reset for each case. An accepted click disarms its mode,
        // which would otherwise leave the next case with nothing armed.
        host.ClearRecord();
        modes = MouseModes{};
        (c.guide ? modes.PickGuideStar : modes.PickFocusCentre) = 1;
        const ClickOutcome outcome = Left(c.x, c.y);
        if (c.outside) {
            EXPECT_EQ(outcome, ClickOutcome::Outside);
            EXPECT_EQ(host.messages(),
                      std::vector<std::string>{"Sorry, outside Image area - try again"});
            // A refused click leaves its mode armed so the person can click again.
            EXPECT_EQ(c.guide ? modes.PickGuideStar : modes.PickFocusCentre, 1);
        } else {
            // Accepted clicks are only checked for not being refused. Which action follows is
            // covered by the other tests.
            EXPECT_NE(outcome, ClickOutcome::Outside);
        }
    }
}

// Worked: unbinned, a click at 400,300 scrolled by 100,50 lands at image 500,350 and gives origin
// 435,286 (500 - 65, 350 - 64). At 1300 scrolled by 80, x is 1380, which is past the limit, so the
// origin stops at 1392 - 129 = 1263. Binned, 300,200 gives 267,168 (300 - 33, 200 - 32).
TEST_F(MouseModesTest, FocusCentreKeepsTheFocusFrameOnTheImage) {
    // Half size 64 (32 binned); the frame is 2 x 64 wide and must fit on the Width x Height image.
    struct Case {
        bool binned;
        WindowPoint at, scroll;
        IntPair origin;
    };
    const Case cases[] = {
        {false, {10, 10}, {}, {3, 1}},                // both near clamps
        {false, {66, 65}, {}, {3, 1}},                // X 66 < 67; Y 65 is not < 65: 65 - 64
        {false, {67, 66}, {}, {2, 2}},                // X - 65, Y - 64
        {false, {400, 300}, {100, 50}, {435, 286}},   // image position 500, 350
        {false, {1327, 975}, {}, {1262, 911}},        // on the far limits
        {false, {1300, 1000}, {80, 0}, {1263, 911}},  // beyond: 1392 - 129, 1040 - 129
        {true, {690, 515}, {}, {631, 455}},           // binned: 696 - 65, 520 - 65
        {true, {300, 200}, {}, {267, 168}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " binned " << c.binned);
        // Binning and geometry are set per case, because the cases mix both modes.
        frames.BinnedMode = c.binned ? 1 : 0;
        SetGeometry(frames);
        modes.PickFocusCentre = 1;
        host.ClearRecord();
        EXPECT_EQ(Left(c.at.x, c.at.y, c.scroll), ClickOutcome::FocusCentre);
        EXPECT_EQ(frames.FocusOrigin.x, c.origin.x);
        EXPECT_EQ(frames.FocusOrigin.y, c.origin.y);
        // A performed pick disarms the mode and reports exactly one message.
        EXPECT_EQ(modes.PickFocusCentre, 0);
        EXPECT_EQ(host.messages().size(), 1u);
    }
    frames.BinnedMode = 0;
    SetGeometry(frames);
    modes.PickFocusCentre = 1;
    host.ClearRecord();
    // The last case left the geometry binned, so it is set back before the message text is
    // checked.
    Left(400, 300, {100, 50});
    EXPECT_EQ(host.messages().front(),
              "x position =   499\ny position =   350\nleft =   100\ntop =    50");
    // The pick also stores the scroll offset it was made at.
    EXPECT_EQ(frames.ScrollOffset[0], 100);
    EXPECT_EQ(frames.ScrollOffset[1], 50);
}

// Worked: a 650 x 515 sub-frame around pointer 700,520 spans 700 ± 325 across and 520 ± 257 down,
// because 515 / 2 rounds down. That gives 375..1025 and 263..777.
TEST_F(MouseModesTest, SubFrameFollowsThePointerAndStoresFullFramePixels) {
    frames.SubFrameSize = {650, 515};
    modes.PickSubFrame = 1;
    // Full frame: the outline is the sub-frame's own size around the pointer.
    Move(700, 520);
    EXPECT_EQ(modes.Outline.left, 375);
    EXPECT_EQ(modes.Outline.top, 263);
    EXPECT_EQ(modes.Outline.right, 1025);
    EXPECT_EQ(modes.Outline.bottom, 777);

    struct Case {
        bool binned;
        WindowPoint at, scroll;
        IntPair centre;
    };
    const Case cases[] = {
        {false, {700, 520}, {}, {700, 520}},
        // Scrolled past the limits: x at most 1392 - 652 / 2, y at most 1040 - 517 / 2.
        {false, {1000, 700}, {200, 150}, {1066, 782}},
        // Binned: half the size again, and the centre doubled into sensor pixels.
        {true, {300, 200}, {}, {600, 400}},
        {true, {400, 300}, {250, 200}, {1066, 782}},  // limits 696 - 163 and 520 - 129
    };
    // Worked for the binned, scrolled case: x is 400 + 250 = 650, past 696 - 163 = 533, and y is
    // 300 + 200 = 500, past 520 - 129 = 391. Doubled, these give 1066,782.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " binned " << c.binned);
        frames.BinnedMode = c.binned ? 1 : 0;
        SetGeometry(frames);
        modes.PickSubFrame = 1;
        host.ClearRecord();
        // The move comes first so the outline is current when the click is judged. A click without
        // a fitting outline is ignored, as the next test shows.
        Move(c.at.x, c.at.y, c.scroll);
        EXPECT_EQ(Left(c.at.x, c.at.y, c.scroll), ClickOutcome::SubFrame);
        EXPECT_EQ(frames.SubFrameCentre.x, c.centre.x);
        EXPECT_EQ(frames.SubFrameCentre.y, c.centre.y);
        EXPECT_EQ(modes.PickSubFrame, 0);
    }
    // Only the last case's message remains, since the record is cleared for each case. The
    // five-wide fields are built with the same format the expected text needs.
    char expected[64];
    std::snprintf(expected, sizeof expected, "x position = %5d\ny position = %5d", 1066, 782);
    EXPECT_EQ(host.messages(), std::vector<std::string>{expected});
}

TEST_F(MouseModesTest, SubFrameOutlineOffTheImageIgnoresTheClick) {
    frames.SubFrameSize = {650, 515};
    modes.PickSubFrame = 1;
    Move(300, 520);  // left edge 300 - 325 < 2
    // A click whose outline lies off the image is ignored without a message.
    EXPECT_EQ(Left(300, 520), ClickOutcome::Ignored);
    // No move yet at all: the outline is empty.
    modes.Outline = {};
    EXPECT_EQ(Left(700, 520), ClickOutcome::Ignored);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(modes.PickSubFrame, 1);
    // The ignored clicks leave the mode armed and the stored centre as it was.
    EXPECT_EQ(frames.SubFrameCentre.x, 696);
}

// Worked with scroll 30,40: the row profile gets row 200 + 40 = 240. The merge mark starts at
// 130,240, and three centroid passes each add 1,2, giving 133,246. The host's pointer follows each
// shift.
TEST_F(MouseModesTest, ToolsGetImagePositions) {
    std::vector<int32_t> rows;
    std::vector<IntPair> marks, measured;
    modes.hooks.rowProfileRow = [&](int32_t row) { rows.push_back(row); };
    modes.hooks.mergeMark = [&](IntPair p) { marks.push_back(p); };
    modes.hooks.photometryClick = [&](IntPair p) { measured.push_back(p); };
    // Each centroid pass finds the star one pixel right and two down of where it looked.
    int passes = 0;
    // Each call also checks the search half-size of 4 that the code passes in.
    modes.hooks.centroid = [&](IntPair c, int32_t r) -> std::optional<IntPair> {
        ++passes;
        EXPECT_EQ(r, 4);
        return IntPair{c.x + 1, c.y + 2};
    };
    const WindowPoint scroll{30, 40};

    modes.RowProfileMode = 1;
    EXPECT_EQ(Left(100, 200, scroll), ClickOutcome::RowProfile);
    EXPECT_EQ(rows, std::vector<int32_t>{240});
    EXPECT_EQ(passes, 0);

    // Assigning a fresh MouseModes disarms every other flag while keeping the hooks that record
    // the calls.
    modes = MouseModes{.MergeActive = 1, .hooks = modes.hooks};
    EXPECT_EQ(Left(100, 200, scroll), ClickOutcome::MergeMark);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x, 133);
    EXPECT_EQ(marks[0].y, 246);
    // The row profile ran no centroid pass, so all three counted passes belong to the merge mark.
    EXPECT_EQ(passes, 3);
    ASSERT_EQ(host.moves.size(), 3u);
    EXPECT_EQ(host.moves[2].x, 1);
    EXPECT_EQ(host.moves[2].y, 2);

    // Photometry: a left click measures where it fell, a right click at the star.
    modes = MouseModes{.PhotometryMode = 1, .hooks = modes.hooks};
    EXPECT_EQ(Left(100, 200, scroll), ClickOutcome::Photometry);
    EXPECT_EQ(RightButtonUp(modes, frames, host, {100, 200}, scroll), ClickOutcome::Photometry);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[0].x, 130);
    EXPECT_EQ(measured[0].y, 240);
    EXPECT_EQ(measured[1].x, 133);
    EXPECT_EQ(measured[1].y, 246);
    // Neither photometry click leaves SnapToStar set.
    EXPECT_EQ(modes.SnapToStar, 0);
    EXPECT_TRUE(host.messages().empty());
}

// Worked: binned, the picture is 696 wide, so index 300 * 696 + 120 is column 120, row 300. Window
// point 100,250 plus scroll 20,50 reaches it.
TEST_F(MouseModesTest, PointerValuesOnlyOverThePicture) {
    std::vector<PixelProbe> probes;
    modes.PixelValuesOpen = 1;
    modes.hooks.pixelValues = [&](const PixelProbe& p) { probes.push_back(p); };
    Binned();
    const std::size_t at = 300 * 696 + 120;
    frames.ImageFrame()[at] = 1000;
    frames.ColourPlanes()[0][at] = 11;  // red
    frames.ColourPlanes()[1][at] = 22;  // blue
    frames.ColourPlanes()[2][at] = 33;  // green
    Move(100, 250, {20, 50});
    // The probe takes plane 1 as blue and plane 2 as green, matching how the planes were filled
    // above.
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].at.x, 120);
    EXPECT_EQ(probes[0].at.y, 300);
    EXPECT_EQ(probes[0].value, 1000);
    EXPECT_EQ(probes[0].red, 11);
    EXPECT_EQ(probes[0].green, 33);
    EXPECT_EQ(probes[0].blue, 22);
    // The last column and row, and the window's first two, are not read.
    Move(1, 250);
    Move(100, 1);
    Move(695, 250);
    Move(100, 519);
    // Window row 470 plus scroll 49 is image row 519, the last row, so it is skipped just like 519
    // unscrolled.
    Move(600, 470, {0, 49});
    EXPECT_EQ(probes.size(), 1u);
    // 694,518 is one inside both the last column and the last row, so it is read.
    Move(694, 518);
    EXPECT_EQ(probes.size(), 2u);
}

}  // namespace
}  // namespace qdm
