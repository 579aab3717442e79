#pragma once
// Star registration for "slew and sum": every new frame of a merged series is shifted onto the
// first one, by the star's centroid or by brightness profiles, and added into a running sum. The
// new frame arrives in ImageFrame and the sum lives in WorkFrame; after a merge ImageFrame shows
// the sum so far.

#include <array>
#include <cstdint>

#include "core/frame_store.h"

namespace qdm {

class Host;

enum class MergeResult : int32_t {
    Merged = 0,
    StarLost = 1,
    NoStarFound = 2,
};

// What a merged series remembers from frame to frame. It lives for one acquisition run: reset it
// when the run starts and when it ends.
struct MergeState {
    // Centroid method: the star in the previous frame (RefX 0: nothing merged yet). Profile
    // method: the shift of the current frame from the first.
    int32_t RefX = 0;
    int32_t RefY = 0;
    // Centroid method: the star in the last frame.
    int32_t LastX = 0;
    int32_t LastY = 0;
    // Centroid method: the sample at the star's centre in the first frame.
    int32_t RefPeak = 0;
    // Profile method: the row offset of the window chosen on the first frame.
    int32_t WindowRow = 0;
    // Profile method: the level of the first frame (0: nothing merged yet).
    int32_t FirstLevel = 0;
};

inline void ResetMergeState(MergeState& state) {
    state = MergeState{};
}

// The fixed arrays of the profile method. The reference profiles carry over from one frame to
// the next; the rest is scratch.
struct ProfileWorkspace {
    static constexpr int kSide = 100;
    std::array<uint32_t, 256> histogram{};
    std::array<int32_t, kSide> referenceRows{};
    std::array<int32_t, kSide> referenceColumns{};
    std::array<int32_t, kSide> rows{};
    std::array<int32_t, kSide> columns{};
};

// Centroid registration of the frame in ImageFrame onto the sum in WorkFrame, over the current
// geometry. `reference` is the star in the previous frame ({0, ...} before the first frame);
// the first frame's search starts at `searchStart`. Every frame enters the sum divided by
// `scale` (1: unscaled).
MergeResult RegisterByCentroid(Host& host, FrameStore& frames, int32_t scale, int32_t radius,
                               IntPair searchStart, IntPair& reference, IntPair& last,
                               int32_t& referencePeak);

// Profile registration ("Alternative Slew Method") of ImageFrame onto WorkFrame. `shift` is the
// current frame's shift from the first, `windowRow` the row offset of the profile window and
// `level` the first frame's level (0 before the first frame).
MergeResult RegisterByProfiles(FrameStore& frames, int32_t scale, IntPair& shift,
                               int32_t& windowRow, int32_t& level, ProfileWorkspace& profiles);

// The camera panel's merge options, as they stood when the run started.
struct MergeSettings {
    bool averageExposures = false;
    bool alternativeSlew = false;
    // The number of exposures of the series.
    int32_t seriesLength = 1;
    // The half-size of the centroid box ("Radius of Guide Star Mask").
    int32_t guideMaskRadius = 8;
    // Where the first frame's star search starts: the picked guide star.
    IntPair guideStarRef{0, 0};
};

// Merges the new frame in ImageFrame into the sum in WorkFrame by the method the settings
// choose. A lost star or none found ends the series.
MergeResult MergeFrame(Host& host, FrameStore& frames, const MergeSettings& settings,
                       MergeState& state, ProfileWorkspace& profiles);

}  // namespace qdm
