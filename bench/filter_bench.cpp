// The spatial filters on a full frame, the undo copy included, beside OpenCV's filter2D with
// the same kernel on the same 16-bit data (one thread, as the program runs).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/frame_store.h"
#include "null_host.h"
#include "processing/convolve.h"
#include "processing/filters.h"

#ifdef QDM_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A noisy sky, so that no page is the shared zero page.
void FillSky(uint16_t* frame) {
    uint32_t seed = 99;
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = static_cast<uint16_t>(2000 + (seed >> 22));
    }
}

void BM_Convolve(benchmark::State& st, const qdm::ConvolutionKernel* kernel) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillSky(store.ImageFrame());
    for (auto _ : st) {
        qdm::Convolve(store, host, *kernel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_Convolve, LowPass3x3, &qdm::kLowPassKernel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolve, Gaussian5x5, &qdm::kGaussianKernel)->Unit(benchmark::kMillisecond);

#ifdef QDM_HAVE_OPENCV
void BM_OpenCvFilter2D(benchmark::State& st, const qdm::ConvolutionKernel* kernel) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const int side = 2 * kernel->halfSize + 1;
    cv::Mat k(side, side, CV_32F);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            k.at<float>(r, c) =
                static_cast<float>(kernel->weights[static_cast<std::size_t>(r * side + c)]) /
                static_cast<float>(kernel->divisor);
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
    for (auto _ : st) {
        cv::filter2D(in, out, CV_16U, k);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_OpenCvFilter2D, LowPass3x3, &qdm::kLowPassKernel)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCvFilter2D, Gaussian5x5, &qdm::kGaussianKernel)
    ->Unit(benchmark::kMillisecond);
#endif

void BM_UnsharpMask(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillSky(store.ImageFrame());
    const auto radius = static_cast<int32_t>(st.range(0));
    for (auto _ : st) {
        qdm::UnsharpMask(store, host, radius, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnsharpMask)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_MedianFilter(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillSky(store.ImageFrame());
    const auto radius = static_cast<int32_t>(st.range(0));
    for (auto _ : st) {
        qdm::MedianFilter(store, host, radius, 6);
        benchmark::ClobberMemory();
    }
}
// OpenCV's medianBlur takes 16-bit samples only up to ksize 5: radius 3 has no reference.
BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GradientFilter(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillSky(store.ImageFrame());
    qdm::SaveUndo(store);
    for (auto _ : st) {
        // Each run starts from the sky, not from the last run's zeros; this copy is timed too.
        qdm::CopyFrame(store, store.UndoFrame(), store.ImageFrame());
        qdm::GradientFilter(store, host);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GradientFilter)->Unit(benchmark::kMillisecond);

#ifdef QDM_HAVE_OPENCV
void BM_OpenCvMedianBlur(benchmark::State& st) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
    const auto ksize = static_cast<int>(st.range(0));
    for (auto _ : st) {
        cv::medianBlur(in, out, ksize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvMedianBlur)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_OpenCvBlur(benchmark::State& st) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
    const auto side = static_cast<int>(st.range(0));
    for (auto _ : st) {
        cv::blur(in, out, cv::Size(side, side));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvBlur)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
