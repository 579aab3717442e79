#pragma once
// The star centroid: the centre of a star to a tenth of a pixel inside a small square box of a
// 16-bit frame. The guide-star picks, the guider training and the guide loops all measure with it.

#include <cstdint>
#include <optional>

#include "core/frame_store.h"

namespace qdm {

class Host;
struct MouseModes;
struct ProgramSettings;

// A star position: whole pixels, and tenths (0..9) that refine them toward the next pixel.
struct StarPosition {
    IntPair whole{0, 0};
    IntPair tenths{0, 0};
};

// The positions the centroid keeps for the guiding tools.
struct StarPositions {
    // The guide star's reference position, chosen by a pick on the main image: where a merged
    // series starts its star search.
    StarPosition GuideStarRef;
    // The guide star picked on the guider frame: the guider loop's reference. Kept apart from
    // the main image's pick so that a guided merge still searches the main image where its star
    // was picked, not at the guider's co-ordinates.
    StarPosition GuiderStarRef;
    // The last position measured on a guider frame.
    StarPosition GuideStarPos;
    // The star followed by main-camera guiding.
    StarPosition MainCameraStar;
    // Where main-camera guiding holds that star on the guide frame.
    StarPosition MainCameraRef;
};

// A frame as the centroid reads it: `width` samples a row.
struct SampleGrid {
    const uint16_t* samples = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

enum class CentreRounding {
    Tenths,   // whole pixels truncated, with the tenths
    Nearest,  // whole pixels rounded to the nearest, tenths 0
};

// The centroid in the box of half-size `radius` around `centre`. A box that leaves the frame is
// refused with a message box, and nothing is returned.
std::optional<StarPosition> FindCentre(Host& host, SampleGrid frame, IntPair centre, int32_t radius,
                                       CentreRounding rounding);

// The centroid on the frame the main window shows, stored where the current mode wants it: the
// main-camera star while main-camera guiding follows every drift, the guide-star reference while
// the pick is armed; otherwise the nearest whole pixel, kept nowhere. Returns the whole pixels.
// While main-camera guiding or the guide-frame mode is on, the frame shown is the 128 x 128 guide
// frame.
std::optional<IntPair> FindCentreOnCurrentFrame(Host& host, const FrameStore& frames,
                                                const MouseModes& modes,
                                                const ProgramSettings& settings,
                                                StarPositions& stars, IntPair centre,
                                                int32_t radius, bool guideFrameMode);

// How far the brightest star in the box stands out of the sky, in units of the sky's noise: the
// mean of the brightest 3 x 3 patch with its brightest sample left out (a lone hot pixel is no
// star) over the sky's level. The sky is the box's samples with those beyond three deviations
// taken out; its noise is never taken below `leastNoise`, the rounding of the frame's samples. A
// box that leaves the frame gives 0.
double StarSignalToNoise(SampleGrid frame, IntPair centre, int32_t radius, double leastNoise);

// A star stands at least this far out of the noise, as a guide star must; anything less is sky.
constexpr double kLeastStarSignalToNoise = 5.0;

// True when the box of half-size `radius` around `centre` of the guider frame holds a star.
bool GuideStarInBox(const FrameStore& frames, IntPair centre, int32_t radius);

// The centroid on a guider frame, stored as the last measured guide-star position.
std::optional<StarPosition> FindCentreOnGuiderFrame(Host& host, const FrameStore& frames,
                                                    StarPositions& stars, IntPair centre,
                                                    int32_t radius);

}  // namespace qdm
