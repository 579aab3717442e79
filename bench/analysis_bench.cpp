// The drawings of the measuring windows: the 3-D plot's 128 traces, one row profile, the
// histogram, and the largest photometry mask.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "analysis/photometry.h"
#include "analysis/plots.h"
#include "core/frame_store.h"

namespace {

// A sky with faint structure in every sample.
void FillSky(qdm::FrameStore& frames) {
    // Bits 16 to 31 of the index times the constant become the sample, so neighbouring samples
    // always differ and the frame has no flat run of one value.
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i)
        frames.ImageFrame()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
}

void BM_ThreeDPlotFullFrame(benchmark::State& s) {
    qdm::FrameStore frames;
    FillSky(frames);
    for (auto _ : s) {
        // Reset in each timed pass and handed to every trace in line order, so every pass starts
        // its lines from the same value.
        int32_t last = 0;
        std::size_t lines = 0;
        for (int line = qdm::kThreeDFirstLine; line <= qdm::kThreeDLastLine; ++line)
            lines += qdm::ThreeDTrace(frames, line, last).lines.size();
        // The summed line counts are kept alive so that no trace can be dropped as unused.
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ThreeDPlotFullFrame)->Unit(benchmark::kMicrosecond);

void BM_RowProfile(benchmark::State& s) {
    qdm::FrameStore frames;
    FillSky(frames);
    for (auto _ : s)
        benchmark::DoNotOptimize(qdm::RowProfileReport(frames, 500).lines.size());
}
BENCHMARK(BM_RowProfile)->Unit(benchmark::kMicrosecond);

void BM_HistogramReport(benchmark::State& s) {
    // 257 counts rising by 37 each, from 0 in the first to 9,472 in the last.
    std::array<uint32_t, 257> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<uint32_t>(i * 37);
    for (auto _ : s)
        benchmark::DoNotOptimize(qdm::HistogramReport(counts).lines.size());
}
BENCHMARK(BM_HistogramReport)->Unit(benchmark::kMicrosecond);

void BM_MaskSum17(benchmark::State& s) {
    qdm::FrameStore frames;
    FillSky(frames);
    for (auto _ : s)
        benchmark::DoNotOptimize(qdm::MaskSum(frames, {600, 500}, 8));
}
BENCHMARK(BM_MaskSum17);

}  // namespace
