/*
 * Tests where a 2h x 2h guide frame is cut from the full or binned image around a star, and how
 * StartGuideFrame applies that placement. PlaceGuideFrame returns the frame's origin in image
 * pixels, a sub-frame offset and the star's position inside the frame. StartGuideFrame copies the
 * origin into the FrameStore's focus origin, stores the placement in GuideState, switches
 * GuideFrameMode on and reports the figures in a message box.
 */
#include "guiding/guide_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/quiet_host.h"

namespace qdm {
namespace {

TEST(PlaceGuideFrame, CentresTheStarUnlessTheFrameWouldLeaveTheImage) {
    struct Case {
        const char* name;
        IntPair star;
        bool binned;
        IntPair origin;
        IntPair offset;
        IntPair inFrame;  // the guide reference
    };
    // Full geometry 1392 x 1040 with h = 64; binned 696 x 520 with h = 32 and a = 2.
    const Case cases[] = {
        // 10 px from the right edge: pushed against it, 1392 - 128 = 1264; 436 % 30 = 16.
        {"near right", {1382, 500}, false, {1264, 436}, {0, 16}, {118, 64 - 16}},
        {"right boundary", {1328, 500}, false, {1264, 436}, {0, 16}, {64, 48}},
        {"near left and top", {30, 10}, false, {0, 0}, {0, 0}, {30, 10}},
        {"at h stays at the edge", {64, 64}, false, {0, 0}, {0, 0}, {64, 64}},
        {"one past h is centred", {65, 65}, false, {1, 1}, {1, 1}, {65, 63}},
        {"middle", {700, 520}, false, {636, 456}, {0, 6}, {64, 58}},
        // 2 x 369 = 738, % 4 = 2; 2 x 268 = 536, % 30 = 26.
        {"binned middle", {401, 300}, true, {369, 268}, {2, 26}, {66, 38}},
        // 696 - 64 = 632 and 520 - 64 = 456; 2 x 456 = 912, % 30 = 12.
        {"binned near bottom right", {690, 515}, true, {632, 456}, {0, 12}, {116, 106}},
    };
    // The origin is star - h, held between 0 and the size - 2h. With a = 2 when binned and 1
    // otherwise, offset.x = a x origin.x % 4 and offset.y = a x origin.y % 30. The star in the
    // frame is a x (star.x - origin.x) + offset.x and a x (star.y - origin.y) - offset.y. For
    // example, binned near bottom right gives 2 x 58 + 0 = 116 and 2 x 59 - 12 = 106.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t w = c.binned ? 696 : 1392;
        const int32_t h = c.binned ? 520 : 1040;
        const int32_t half = c.binned ? 32 : 64;
        const GuideFramePlacement p = PlaceGuideFrame(c.star, {half, half}, w, h, c.binned);
        EXPECT_EQ(p.origin.x, c.origin.x);
        EXPECT_EQ(p.origin.y, c.origin.y);
        EXPECT_EQ(p.offset.x, c.offset.x);
        EXPECT_EQ(p.offset.y, c.offset.y);
        EXPECT_EQ(p.star.x, c.inFrame.x);
        EXPECT_EQ(p.star.y, c.inFrame.y);
    }
}

// Keeps each message text and answers 1.
class TextHost : public QuietHost {
  public:
    int ShowMessageBox(std::string_view, std::string_view text) override {
        texts.emplace_back(text);
        return 1;
    }
    std::vector<std::string> texts;
};

// With binning on, the star {401, 300} is the binned middle case above, so the same origin,
// offsets and in-frame position must appear.
TEST(StartGuideFrame, MovesTheFocusFrameShowsTheFiguresAndSwitchesTheModeOn) {
    FrameStore frames;
    frames.BinnedMode = 1;
    SetGeometry(frames);
    GuideState guide;
    TextHost host;
    StartGuideFrame(host, frames, guide, {401, 300});
    EXPECT_EQ(frames.FocusOrigin.x, 369);
    EXPECT_EQ(frames.FocusOrigin.y, 268);
    EXPECT_EQ(guide.GuideFrameMode, 1);
    EXPECT_EQ(guide.placement.star.x, 66);
    EXPECT_EQ(guide.placement.star.y, 38);
    EXPECT_EQ(host.texts, std::vector<std::string>{"xcent=   66, ycent =    38, focus_x =   369, "
                                                   "focus_y =   268,  xoffset =     2, "
                                                   "yoffset =    26"});
}

}  // namespace
}  // namespace qdm
