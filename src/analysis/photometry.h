#pragma once
// Photometry: sums of the frame under a square mask at the object, the comparison star and the
// background, their mean levels and the magnitude difference of object and comparison.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_state.h"
#include "core/frame_store.h"

namespace qdm {

class Host;

constexpr std::string_view kPhotometryWindow = "PHOTOMETRY";

// The mask radii the window offers, with the captions of their buttons.
struct MaskChoice {
    int32_t radius;
    std::string_view caption;
};
constexpr MaskChoice kMaskChoices[] = {
    {0, "Single Pixel"}, {2, "5 Pixels"},  {3, "7 Pixels"},
    {4, "9 Pixels"},     {6, "13 Pixels"}, {8, "17 Pixels"},
};

// The sum of the samples in the (2r + 1) x (2r + 1) square around `at`, which must lie wholly
// on the frame.
int32_t MaskSum(const FrameStore& frames, IntPair at, int32_t radius);

// The state a start leaves: every slot, the cursor and the background choice cleared.
void StartPhotometry(AnalysisState& a);
// A new mask makes the sums taken with the old one meaningless: they and their positions go.
void ChangeMask(AnalysisState& a, int32_t& maskRadius, int32_t radius);
// Fills the selected slot with the mask sum at `at`. A mask that would reach off the frame is
// refused with message 2 and nothing changes; false then.
bool PickPhotometry(AnalysisState& a, const FrameStore& frames, Host& host, IntPair at,
                    int32_t radius);

// The window's values as it shows them, by field name: positions, the cursor value ("%6.0f"),
// the three means ("%7.0f") and the magnitude difference ("%2.2f", or empty). Without a picked
// background the background mean is the display's sky estimate (`backgroundLevel` x 256).
std::vector<std::pair<std::string, std::string>> PhotometryFields(const AnalysisState& a,
                                                                  int32_t radius,
                                                                  int32_t backgroundLevel);

}  // namespace qdm
