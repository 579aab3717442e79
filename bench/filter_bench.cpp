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
// Every kernel under the same name in each family of benchmarks.
#define QDM_EACH_KERNEL(bench)                                                                   \
    BENCHMARK_CAPTURE(bench, LowPass3x3, &qdm::kLowPassKernel)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(bench, HighPassLow3x3, &qdm::kHighPassLowKernel)                           \
        ->Unit(benchmark::kMillisecond);                                                         \
    BENCHMARK_CAPTURE(bench, Gaussian5x5, &qdm::kGaussianKernel)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(bench, HighPassHigh5x5, &qdm::kHighPassHighKernel)                         \
        ->Unit(benchmark::kMillisecond);                                                         \
    BENCHMARK_CAPTURE(bench, SmootherSharper5x5, &qdm::kSmootherSharperKernel)                   \
        ->Unit(benchmark::kMillisecond);                                                         \
    BENCHMARK_CAPTURE(bench, BasRelief5x5, &qdm::kBasReliefKernel)->Unit(benchmark::kMillisecond)

QDM_EACH_KERNEL(BM_Convolve);

#ifdef QDM_HAVE_OPENCV
cv::Mat KernelMat(const qdm::ConvolutionKernel& kernel) {
    const int side = 2 * kernel.halfSize + 1;
    cv::Mat k(side, side, CV_32F);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            k.at<float>(r, c) =
                static_cast<float>(kernel.weights[static_cast<std::size_t>(r * side + c)]) /
                static_cast<float>(kernel.divisor);
    return k;
}

void BM_OpenCvFilter2D(benchmark::State& st, const qdm::ConvolutionKernel* kernel) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const cv::Mat k = KernelMat(*kernel);
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
    for (auto _ : st) {
        cv::filter2D(in, out, CV_16U, k);
        benchmark::ClobberMemory();
    }
}
QDM_EACH_KERNEL(BM_OpenCvFilter2D);

// OpenCV's float route, its fastest for these kernels: the frame already in floats, filtered into
// floats (the conversions to and from 16 bits, which the route would add, are left out).
void BM_OpenCvFloatFilter2D(benchmark::State& st, const qdm::ConvolutionKernel* kernel) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const cv::Mat k = KernelMat(*kernel);
    cv::Mat in;
    cv::Mat(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame()).convertTo(in, CV_32F);
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_32F);
    for (auto _ : st) {
        cv::filter2D(in, out, CV_32F, k);
        benchmark::ClobberMemory();
    }
}
QDM_EACH_KERNEL(BM_OpenCvFloatFilter2D);

// The whole float route on 16-bit data: converted to floats, filtered, converted back.
void BM_OpenCvFloatRoute(benchmark::State& st, const qdm::ConvolutionKernel* kernel) {
    cv::setNumThreads(1);
    qdm::FrameStore store;
    FillSky(store.ImageFrame());
    const cv::Mat k = KernelMat(*kernel);
    const cv::Mat in(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.ImageFrame());
    cv::Mat out(qdm::kFullHeight, qdm::kFullWidth, CV_16U, store.WorkFrame());
    cv::Mat floats(qdm::kFullHeight, qdm::kFullWidth, CV_32F);
    cv::Mat filtered(qdm::kFullHeight, qdm::kFullWidth, CV_32F);
    for (auto _ : st) {
        in.convertTo(floats, CV_32F);
        cv::filter2D(floats, filtered, CV_32F, k);
        filtered.convertTo(out, CV_16U);
        benchmark::ClobberMemory();
    }
}
QDM_EACH_KERNEL(BM_OpenCvFloatRoute);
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
