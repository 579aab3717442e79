#pragma once
// The filters with their own algorithms: the unsharp mask over a running box sum, the
// conditional median and the gradient remover. Each saves the undo copy; the caller rebuilds the
// display and records the history. The unsharp mask and the median read the unfiltered image
// from the undo copy and write the image in place: the work frame keeps whatever it held.

#include <cstdint>
#include <string>

namespace qdm {

class FrameStore;
class Host;

constexpr const char* kUnsharpProgressCaption = "UNSHARP MASK PROGRESS";

// Every sample at least `radius` from the top and bottom (and below a labelled image's band),
// from column `radius` to LastColumn - radius - 1, is pushed away from the mean of its box of side
// 2 radius + 1 by `power` times its difference from it; above 65,280 gives 65,535, below 0 gives 0.
void UnsharpMask(FrameStore& frames, Host& host, int32_t radius, int32_t power);
std::string UnsharpMaskHistory(int32_t radius, int32_t power);

constexpr const char* kMedianProgressCaption = "MEDIAN FILTER PROGRESS";

// The conditional median over windows of side 2 radius + 1 (radius 1..3): a sample becomes its
// window's median only when it differs from it by more than the window's range (maximum less the
// minimum, the minimum no higher than 65,000) times power / 10, truncated. The first and last
// `radius` rows and columns, and a labelled image's band, keep their values.
void MedianFilter(FrameStore& frames, Host& host, int32_t radius, int32_t power);
std::string MedianFilterHistory(int32_t radius, int32_t power);

constexpr const char* kGradientHistory = "Gradient Filter";

// Subtracts, in place, the bilinear surface through the sky levels of four corner patches (the
// modal sample / 16 of each, less the lowest of the four, times 16); a sample not above the
// surface becomes 0. A labelled image's band keeps its values.
void GradientFilter(FrameStore& frames, Host& host);

}  // namespace qdm
