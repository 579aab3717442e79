#pragma once
// The mouse modes of the image window and what a button release or a pointer move does in each.
// The window hands over its own coordinates and its scroll position; everything else (which mode
// takes the click, the limits, the messages) is decided here, so that it is the same for every
// face of the window and can be tried without a screen.
//
// Some modes belong to tools that plug in later (the star centroid, photometry, the row profile,
// merging, the pixel values): each reaches its tool through a hook, and a mode whose tool is not
// there cannot be armed, because only the tool's own command arms it.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/frame_store.h"

namespace qdm {

class Host;

// A position in the window's client area (before scrolling), or a scroll position.
struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct SubFrameOutline {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What the pointer is over, for the pixel-values window: image position and the samples there.
struct PixelProbe {
    IntPair at{};
    uint16_t value = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

// Where the clicks of the modes go. An empty hook is a tool not built yet.
struct MouseHooks {
    // The star centroid in a box of half-size `radius` around an image position: the whole-pixel
    // position found, nothing when the box holds no star. The centroid stores its result where
    // the armed pick wants it (the guide-star reference, say).
    std::function<std::optional<IntPair>(IntPair centre, int32_t radius)> centroid;
    // Row-profile mode: the image row clicked.
    std::function<void(int32_t row)> rowProfileRow;
    // Merging: a star marked (image position); the merge knows whether it is the first or second.
    std::function<void(IntPair at)> mergeMark;
    // Photometry: a position measured into the slot the photometry window has selected.
    std::function<void(IntPair at)> photometryClick;
    // Pointer moves for the pixel-values window and for photometry.
    std::function<void(const PixelProbe& probe)> pixelValues;
    std::function<void(IntPair at, uint16_t value)> photometryPointer;
};

struct MouseModes {
    int32_t PhotometryMode = 0;
    int32_t RowProfileMode = 0;
    int32_t MergeActive = 0;
    int32_t PixelValuesOpen = 0;
    int32_t PickGuideStar = 0;
    int32_t PickFocusCentre = 0;
    int32_t PickSubFrame = 0;
    int32_t SnapToStar = 0;
    int32_t StarMarked = 0;
    // The marked star, in image coordinates: where the paint draws the green cross.
    IntPair MarkedStar{};
    // Window coordinates of the outline drawn while a sub-frame is being picked.
    SubFrameOutline Outline{};
    // The box half-size of the star search, shared with the photometry mask; photometry starts it
    // at 4 and a guide start sets the guide mask radius.
    int32_t StarMaskRadius = 4;
    MouseHooks hooks;
};

enum class ClickOutcome {
    Ignored,      // no mode armed, or a sub-frame outline that sticks out of the image
    Outside,      // too near the edge: message 2, the mode stays armed
    RowProfile,   // handed to the row profile
    MergeMark,    // handed to the merge
    FocusCentre,  // FocusOrigin set
    GuideStar,    // guide star picked
    Photometry,   // handed to photometry
    SubFrame,     // SubFrameCentre set
};

// The left button was released at `at`; `scroll` is the window's scroll position, which is also
// recorded as the frame store's ScrollOffset.
ClickOutcome LeftButtonUp(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                          WindowPoint scroll);
// The right button measures at the star under the pointer, and only while photometry is on.
ClickOutcome RightButtonUp(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                           WindowPoint scroll);
// The pointer moved: the pixel values, photometry and the sub-frame outline follow it.
void PointerMove(MouseModes& modes, FrameStore& frames, Host& host, WindowPoint at,
                 WindowPoint scroll);

}  // namespace qdm
