#include "processing/convolve.h"

#include <algorithm>
#include <array>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {

// clang-format off
const ConvolutionKernel kLowPassKernel{1, {1, 2, 1,
                                          2, 4, 2,
                                          1, 2, 1}, 16, "Lowpass Smoother Filter"};
const ConvolutionKernel kGaussianKernel{2, {0, 1, 2, 1, 0,
                                           1, 4, 8, 4, 1,
                                           2, 8, 16, 8, 2,
                                           1, 4, 8, 4, 1,
                                           0, 1, 2, 1, 0}, 80, "Gaussian Filter"};
const ConvolutionKernel kHighPassLowKernel{1, {0, -1, 0,
                                              -1, 5, -1,
                                              0, -1, 0}, 1, "High Pass Low Power Filter"};
const ConvolutionKernel kHighPassHighKernel{2, {-1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1,
                                               -1, -1, 25, -1, -1,
                                               -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1}, 1,
                                            "High Pass High Power Filter"};
const ConvolutionKernel kSmootherSharperKernel{2, {0, -1, -1, -1, 0,
                                                  -1, 1, 1, 1, -1,
                                                  -1, 1, 5, 1, -1,
                                                  -1, 1, 1, 1, -1,
                                                  0, -1, -1, -1, 0}, 1, "Smoother/Sharper Filter"};
const ConvolutionKernel kBasReliefKernel{2, {0, 0, -1, 0, 0,
                                            0, -1, -1, -1, 0,
                                            -1, -1, 1, 1, 1,
                                            0, 1, 1, 1, 0,
                                            0, 0, 1, 0, 0}, 1, "Bas Relief Filter"};
// clang-format on

namespace {

// The stored value of a divided sum.
inline uint16_t Held(int32_t s) {
    return s > 65280 ? uint16_t{65535} : s < 0 ? uint16_t{0} : static_cast<uint16_t>(s);
}

// Divides a row of sums; the divisor is a constant here so the division becomes a multiply.
template <int32_t Divisor>
void StoreRow(const float* sums, uint16_t* out, int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        out[x] = Held(static_cast<int32_t>(sums[x]) / Divisor);
}

void StoreRow(const float* sums, uint16_t* out, int32_t count, int32_t divisor) {
    switch (divisor) {
        case 1:
            StoreRow<1>(sums, out, count);
            return;
        case 16:
            StoreRow<16>(sums, out, count);
            return;
        case 80:
            StoreRow<80>(sums, out, count);
            return;
        default:
            for (int32_t x = 0; x < count; ++x)
                out[x] = Held(static_cast<int32_t>(sums[x]) / divisor);
    }
}

// The row loops, compiled for AVX2 as well where the processor has it. The products and sums are
// of whole numbers below 2^24, exact in any order and with or without a fused multiply-add.
__attribute__((target_clones("avx2", "default"))) void ToFloats(const uint16_t* in, float* out,
                                                                int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        out[x] = static_cast<float>(in[x]);
}

__attribute__((target_clones("avx2", "default"))) void AddTap(float* __restrict sums,
                                                              const float* __restrict row,
                                                              float weight, int32_t count) {
    for (int32_t x = 0; x < count; ++x)
        sums[x] += weight * row[x];
}

}  // namespace

void Convolve(FrameStore& frames, Host& host, const ConvolutionKernel& kernel) {
    WaitCursor wait(host);
    SaveUndo(frames);
    host.OpenProgress(kFilterProgressCaption);
    const FrameGeometry& g = frames.Geometry;
    const uint16_t* in = frames.ImageFrame();
    uint16_t* out = frames.WorkFrame();
    CopyFrame(frames, in, out);

    const int32_t d = kernel.halfSize;
    const int32_t side = 2 * d + 1;
    const int32_t width = g.Width;
    const int32_t count = width - 2 * d;
    // Sums are whole numbers below 2^24 in magnitude (at most 80 x 65,535), so single floats
    // hold them exactly and the row loops vectorise. Each image row is converted to floats once,
    // into a ring of the kernel's height, and every tap then reads floats.
    constexpr std::size_t kStride = kFullWidth + 8;
    std::array<float, 5 * kStride> ring;
    std::array<float, kFullWidth> sums;
    const auto rowOf = [&](int32_t y) {
        return ring.data() + static_cast<std::size_t>(y % side) * kStride;
    };
    const auto load = [&](int32_t y) {
        ToFloats(in + static_cast<std::size_t>(y) * width, rowOf(y), width);
    };
    const int32_t rowsPerStep = g.Width == kBinnedWidth ? 2 : 4;
    int lastPosition = -1;
    const int32_t first = d + (IsLabelled(in) ? 10 : 0);
    for (int32_t y = first - d; y < first + d && y < g.Height; ++y)
        load(y);
    for (int32_t y = first; y < g.Height - d; ++y) {
        load(y + d);
        std::fill_n(sums.data(), count, 0.0f);
        for (int32_t r = 0; r < side; ++r) {
            const float* row = rowOf(y - d + r);
            for (int32_t c = 0; c < side; ++c) {
                const int32_t w = kernel.weights[static_cast<std::size_t>(r * side + c)];
                if (w != 0)
                    AddTap(sums.data(), row + c, static_cast<float>(w), count);
            }
        }
        StoreRow(sums.data(), out + static_cast<std::size_t>(y) * width + d, count, kernel.divisor);
        if (const int position = y / rowsPerStep; position != lastPosition) {
            host.SetProgress(position);
            lastPosition = position;
        }
    }
    CopyFrame(frames, out, frames.ImageFrame());
    host.CloseProgress();
    host.Repaint();
}

}  // namespace qdm
