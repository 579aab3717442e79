#include "guiding/guide_frame.h"

#include <cstdio>

#include "core/messages.h"

namespace qdm {
namespace {

struct AxisPlacement {
    int32_t origin;
    int32_t inFrame;
};

// The star is centred unless the frame would leave the image; then the frame is pushed against
// the near edge and the star sits off centre.
AxisPlacement PlaceAxis(int32_t at, int32_t half, int32_t size) {
    if (half < at && at < size - half)
        return {at - half, half};
    if (at < half + 1)
        return {0, at};
    const int32_t origin = size - 2 * half;
    return {origin, at - origin};
}

}  // namespace

GuideFramePlacement PlaceGuideFrame(IntPair star, IntPair halfSize, int32_t width, int32_t height,
                                    bool binned) {
    const AxisPlacement x = PlaceAxis(star.x, halfSize.x, width);
    const AxisPlacement y = PlaceAxis(star.y, halfSize.y, height);
    const int32_t a = binned ? 2 : 1;
    GuideFramePlacement p;
    p.origin = {x.origin, y.origin};
    // C++'s remainder keeps the sign of the dividend, as the camera's arithmetic does.
    p.offset = {(a * x.origin) % 4, (a * y.origin) % 30};
    p.star = {a * x.inFrame + p.offset.x, a * y.inFrame - p.offset.y};
    return p;
}

GuideFramePlacement StartGuideFrame(Host& host, FrameStore& frames, GuideState& guide,
                                    IntPair star) {
    const GuideFramePlacement p = PlaceGuideFrame(star, frames.FocusHalfSize, frames.Geometry.Width,
                                                  frames.Geometry.Height, frames.BinnedMode != 0);
    frames.FocusOrigin = p.origin;
    guide.placement = p;
    guide.GuideFrameMode = 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "xcent=%5d, ycent = %5d, focus_x = %5d, focus_y = %5d,  xoffset = %5d, "
                  "yoffset = %5d",
                  p.star.x, p.star.y, p.origin.x, p.origin.y, p.offset.x, p.offset.y);
    ShowMessage(host, kMsgOwnText, text);
    return p;
}

}  // namespace qdm
