#include "core/mouse_modes.h"

#include <algorithm>
#include <cstdio>

#include "core/host.h"
#include "core/messages.h"

namespace qdm {
namespace {

IntPair ImagePoint(WindowPoint at, WindowPoint scroll) {
    return {at.x + scroll.x, at.y + scroll.y};
}

void ShowPosition(Host& host, IntPair p) {
    char text[64];
    std::snprintf(text, sizeof text, "x position = %5d\ny position = %5d", p.x, p.y);
    ShowMessage(host, kMsgOwnText, text);
}

// A click this near the edge would put the star box (and for the guide star, the guide frame
// around it) partly off the image.
bool OutsideImage(const MouseModes& modes, const FrameGeometry& g, WindowPoint at) {
    const int32_t m = modes.PickGuideStar ? 25 : 0;
    const int32_t r = modes.StarMaskRadius;
    return at.x < m + r || at.x > g.LastColumn + m - r || at.y < m + r || at.y > g.LastRow + m - r;
}

// Three passes of the centroid, each starting where the last one ended, dragging the pointer
// along so that it ends on the star. Nothing moves without a centroid or when it finds no star.
void SnapOntoStar(MouseModes& modes, Host& host, WindowPoint& at, WindowPoint scroll) {
    for (int pass = 0; pass < 3; ++pass) {
        if (!modes.hooks.centroid)
            break;
        const auto found = modes.hooks.centroid(ImagePoint(at, scroll), modes.StarMaskRadius);
        if (!found)
            break;
        const WindowPoint moved{found->x - scroll.x, found->y - scroll.y};
        host.MovePointerBy(moved.x - at.x, moved.y - at.y);
        at = moved;
    }
    if (modes.PickGuideStar) {
        modes.StarMarked = 1;
        modes.MarkedStar = ImagePoint(at, scroll);
    }
}

ClickOutcome PickFocusCentre(MouseModes& modes, FrameStore& frames, Host& host, IntPair p,
                             WindowPoint scroll) {
    const int32_t fw = frames.FocusHalfSize.x;
    const int32_t fh = frames.FocusHalfSize.y;
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    // The far clamps keep the whole 2fw x 2fh frame on the sensor: the camera is sent the
    // origin as it is.
    IntPair& o = frames.FocusOrigin;
    o.x = p.x < fw + 3 ? 3 : p.x > width - fw - 1 ? width - 2 * fw - 1 : p.x - fw - 1;
    o.y = p.y < fh + 1 ? 1 : p.y > height - fh - 1 ? height - 2 * fh - 1 : p.y - fh;
    modes.PickFocusCentre = 0;
    char text[96];
    std::snprintf(text, sizeof text, "x position = %5d\ny position = %5d\nleft = %5d\ntop = %5d",
                  o.x + fw, o.y + fh, scroll.x, scroll.y);
    ShowMessage(host, kMsgOwnText, text);
    return ClickOutcome::FocusCentre;
}

ClickOutcome PickSubFrameCentre(MouseModes& modes, FrameStore& frames, Host& host, IntPair p) {
    const FrameGeometry& g = frames.Geometry;
    const bool binned = frames.BinnedMode != 0;
    const SubFrameOutline& box = modes.Outline;
    if (box.left < 2 || box.right > g.Width - 1 || box.top < 2 || box.bottom > g.Height - 1)
        return ClickOutcome::Ignored;
    // The size is in full-frame pixels; e turns it into half sizes of the current geometry.
    const int32_t e = binned ? 4 : 2;
    const IntPair size = frames.SubFrameSize;
    IntPair centre{std::clamp(p.x, (size.x + 4) / e, g.Width - (size.x + 2) / e),
                   std::clamp(p.y, (size.y + 2) / e, g.Height - (size.y + 2) / e)};
    modes.PickSubFrame = 0;
    if (binned)
        centre = {centre.x * 2, centre.y * 2};
    frames.SubFrameCentre = centre;
    ShowPosition(host, centre);
    return ClickOutcome::SubFrame;
}

}  // namespace

ClickOutcome LeftButtonUp(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                          WindowPoint scroll) {
    frames.ScrollOffset[0] = static_cast<int16_t>(scroll.x);
    frames.ScrollOffset[1] = static_cast<int16_t>(scroll.y);
    if (!modes.PhotometryMode && !modes.RowProfileMode && !modes.MergeActive &&
        !modes.PickGuideStar && !modes.PickFocusCentre && !modes.PickSubFrame)
        return ClickOutcome::Ignored;
    if (OutsideImage(modes, frames.Geometry, at)) {
        ShowMessage(host, kMsgOutsideImage);
        return ClickOutcome::Outside;
    }
    if (modes.RowProfileMode) {
        if (modes.hooks.rowProfileRow)
            modes.hooks.rowProfileRow(at.y + scroll.y);
        return ClickOutcome::RowProfile;
    }
    if (!modes.PhotometryMode && !modes.PickGuideStar && !modes.PickFocusCentre &&
        !modes.PickSubFrame) {
        SnapOntoStar(modes, host, at, scroll);
        if (modes.hooks.mergeMark)
            modes.hooks.mergeMark(ImagePoint(at, scroll));
        return ClickOutcome::MergeMark;
    }
    if (modes.SnapToStar)
        SnapOntoStar(modes, host, at, scroll);
    const IntPair p = ImagePoint(at, scroll);
    if (modes.PickFocusCentre)
        return PickFocusCentre(modes, frames, host, p, scroll);
    if (modes.PickSubFrame)
        return PickSubFrameCentre(modes, frames, host, p);
    modes.SnapToStar = 0;
    if (modes.PickGuideStar) {
        modes.PickFocusCentre = 0;
        ShowPosition(host, p);
        // The repaint draws the cross at the marked star.
        host.Repaint();
        return ClickOutcome::GuideStar;
    }
    if (modes.hooks.photometryClick)
        modes.hooks.photometryClick(p);
    return ClickOutcome::Photometry;
}

ClickOutcome RightButtonUp(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                           WindowPoint scroll) {
    if (!modes.PhotometryMode)
        return ClickOutcome::Ignored;
    modes.SnapToStar = 1;
    return LeftButtonUp(modes, frames, host, at, scroll);
}

void PointerMove(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                 WindowPoint scroll) {
    frames.ScrollOffset[0] = static_cast<int16_t>(scroll.x);
    frames.ScrollOffset[1] = static_cast<int16_t>(scroll.y);
    const FrameGeometry& g = frames.Geometry;
    const IntPair p = ImagePoint(at, scroll);
    // Only positions on the picture are read: the client area may be larger than the image.
    const bool onImage = 1 < at.x && p.x < g.LastColumn && 1 < at.y && p.y < g.LastRow;
    if (onImage && (modes.PixelValuesOpen || modes.PhotometryMode)) {
        const std::size_t i = static_cast<std::size_t>(p.y) * g.Width + p.x;
        const uint16_t value = frames.ImageFrame()[i];
        if (modes.PixelValuesOpen && modes.hooks.pixelValues) {
            const auto& planes = frames.ColourPlanes();
            modes.hooks.pixelValues({p, value, planes[0][i], planes[2][i], planes[1][i]});
        }
        if (modes.PhotometryMode && modes.hooks.photometryPointer)
            modes.hooks.photometryPointer(p, value);
    }
    if (modes.PickSubFrame) {
        const int32_t d = frames.BinnedMode ? 4 : 2;
        const int32_t hw = frames.SubFrameSize.x / d;
        const int32_t hh = frames.SubFrameSize.y / d;
        modes.Outline = {at.x - hw, at.y - hh, at.x + hw, at.y + hh};
        host.Repaint();
    }
}

}  // namespace qdm
