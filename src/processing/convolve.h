#pragma once
// The fixed-kernel filters: one engine, six kernels of up to 5 x 5 weights.

#include <array>
#include <cstdint>

namespace qdm {

class FrameStore;
class Host;

struct ConvolutionKernel {
    int32_t halfSize;                 // 1 for 3 x 3, 2 for 5 x 5
    std::array<int32_t, 25> weights;  // row-major, the first (2 halfSize + 1)^2 used
    int32_t divisor;
    const char* history;
};

extern const ConvolutionKernel kLowPassKernel;
extern const ConvolutionKernel kGaussianKernel;
extern const ConvolutionKernel kHighPassLowKernel;
extern const ConvolutionKernel kHighPassHighKernel;
extern const ConvolutionKernel kSmootherSharperKernel;
extern const ConvolutionKernel kBasReliefKernel;

constexpr const char* kFilterProgressCaption = "FILTER PROGRESS";

// Saves the undo copy and replaces every sample at least halfSize from the edges (and below the
// label band of a labelled image) by its weighted sum over the unfiltered image, divided and
// truncated toward zero; above 65,280 gives 65,535, below 0 gives 0. The border keeps its values.
// The caller rebuilds the display and records the history.
void Convolve(FrameStore& frames, Host& host, const ConvolutionKernel& kernel);

}  // namespace qdm
