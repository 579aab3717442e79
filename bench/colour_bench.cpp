// Colour synthesis and the anti-alias on a full frame, each beside its OpenCV yardstick: the
// Bayer-to-BGR conversion, and a 7 x 7 filter2D plus a 5 x 5 median blur on each of three planes.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/frame_store.h"
#include "null_host.h"
#include "processing/colour/anti_alias.h"
#include "processing/colour/colour_synthesis.h"

#ifdef QDM_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// One linear congruential step per sample; its top 12 bits give 0 to 4,095, so samples lie between
// 2,000 and 6,095. The seed is a copy, so each call's sequence depends only on the seed passed in.
void FillSky(uint16_t* frame, uint32_t seed) {
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = static_cast<uint16_t>(2000 + (seed >> 20));
    }
}

void BM_SynthesizeColour(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillSky(store.ImageFrame(), 5);
    for (auto _ : st) {
        qdm::SynthesizeColour(store, host, 0, 0, 45);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SynthesizeColour)->Unit(benchmark::kMillisecond);

void BM_AntiAlias(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    for (std::size_t p = 0; p < 3; ++p)
        FillSky(store.ColourPlanes()[p], static_cast<uint32_t>(11 + p));
    for (auto _ : st) {
        qdm::AntiAlias(store, host);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AntiAlias)->Unit(benchmark::kMillisecond);

#ifdef QDM_HAVE_OPENCV
void BM_OpenCvBayerToBgr(benchmark::State& st) {
    // One thread, as the program's own code is timed in the other benchmarks.
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame(), 5);
    // The Mat only wraps the image frame; no samples are copied into it.
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    // Allocated once, before the timing: OpenCV writes the three colours interleaved.
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16UC3);
    for (auto _ : st) {
        cv::cvtColor(in, out, cv::COLOR_BayerRG2BGR);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvBayerToBgr)->Unit(benchmark::kMillisecond);

void BM_OpenCvAntiAliasYardstick(benchmark::State& st) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    for (std::size_t p = 0; p < 3; ++p)
        FillSky(store.ColourPlanes()[p], static_cast<uint32_t>(11 + p));
    // The weights add up to 156 (row sums 9, 16, 31, 44, 31, 16, 9), so dividing each by 156 keeps
    // the overall brightness.
    const float weights[7][7] = {
        {0, 1, 2, 3, 2, 1, 0}, {1, 2, 3, 4, 3, 2, 1}, {2, 3, 6, 9, 6, 3, 2}, {3, 4, 9, 12, 9, 4, 3},
        {2, 3, 6, 9, 6, 3, 2}, {1, 2, 3, 4, 3, 2, 1}, {0, 1, 2, 3, 2, 1, 0},
    };
    cv::Mat k(7, 7, CV_32F);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            k.at<float>(r, c) = weights[r][c] / 156.0f;
    for (auto _ : st) {
        for (std::size_t p = 0; p < 3; ++p) {
            const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ColourPlanes()[p]);
            // All three planes smooth into the one work frame, each overwriting the last, while
            // each median goes to its own work plane.
            cv::Mat smooth(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
            cv::Mat median(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ColourWorkPlanes()[p]);
            // Both outputs already have the size and type asked for, so neither call allocates
            // inside the timing.
            cv::filter2D(in, smooth, CV_16U, k);
            // A 5 x 5 median of the same input plane, not of the smoothed one.
            cv::medianBlur(in, median, 5);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvAntiAliasYardstick)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
