#pragma once
// Main-camera guiding reads a 128 x 128 guide frame (the focus frame) around a star picked on
// the main image. This places that frame and says where the star lies inside it.

#include <cstdint>

#include "core/frame_store.h"

namespace qdm {

class Host;

// Where the guide frame sits and where the guide star falls inside it.
struct GuideFramePlacement {
    // The frame's top-left corner in the current geometry.
    IntPair origin{0, 0};
    // The frame's origin in sensor pixels, modulo 4 across and 30 down: the camera reads the
    // frame from those boundaries, so the star's reference moves by them.
    IntPair offset{0, 0};
    // The star inside the frame as the camera delivers it: the main-camera guide reference.
    IntPair star{0, 0};
};

// Main-camera guiding's own state.
struct GuideState {
    // Set once the guide frame is placed: the main window then measures on the guide frame.
    int32_t GuideFrameMode = 0;
    GuideFramePlacement placement;
    // The guide-port relays have been exercised once by the main-camera training.
    int32_t GuidePortWoken = 0;
};

// The placement for a star at `star` in a frame of `width` x `height` with guide frame
// half-size `halfSize`; `binned` doubles the origin and the star position into sensor pixels.
GuideFramePlacement PlaceGuideFrame(IntPair star, IntPair halfSize, int32_t width, int32_t height,
                                    bool binned);

// Places the guide frame around the star picked on the main image: the focus frame moves there,
// the placement becomes the guide reference, the figures are shown as message 50 and the
// guide-frame mode is switched on.
GuideFramePlacement StartGuideFrame(Host& host, FrameStore& frames, GuideState& guide,
                                    IntPair star);

}  // namespace qdm
