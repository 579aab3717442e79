// The colour correction tools on a full frame, beside a plain copy of the three planes (the
// yardstick: each tool should cost no more than a few of those copies). Histogram balance takes
// the undo copy within its own pass; for the others the "WithUndo" run adds the copy the command
// takes first.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/frame_store.h"
#include "null_host.h"
#include "processing/colour/colour_tools.h"
#include "processing/colour/colour_undo.h"

namespace {

// A noisy sky in each plane, so that no page is the shared zero page.
void FillPlanes(qdm::FrameStore& store) {
    uint32_t seed = 7;
    for (std::size_t plane = 0; plane < 3; ++plane) {
        uint16_t* p = store.ColourPlanes()[plane];
        for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            p[i] = static_cast<uint16_t>(2000 + plane * 1500 + (seed >> 21));
        }
    }
}

void BM_CopyThreePlanes(benchmark::State& st) {
    qdm::FrameStore store;
    FillPlanes(store);
    for (auto _ : st) {
        for (std::size_t plane = 0; plane < 3; ++plane)
            std::memcpy(store.ColourWorkPlanes()[plane], store.ColourPlanes()[plane],
                        qdm::kFrameBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyThreePlanes)->Unit(benchmark::kMicrosecond);

void BM_ColourBalance(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    FillPlanes(store);
    std::array<qdm::PlaneBalance, 3> balance{};
    balance[qdm::kRedPlane] = {0, -2, 255};
    balance[qdm::kBluePlane] = {0, 12, 240};
    balance[qdm::kGreenPlane] = {0, 0, 300};
    const bool undo = st.range(0) != 0;
    for (auto _ : st) {
        if (undo)
            qdm::TakeColourUndoCopy(store);
        qdm::BalanceColours(store, host, balance);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ColourBalance)->ArgName("WithUndo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Chromatism(benchmark::State& st) {
    qdm::FrameStore store;
    FillPlanes(store);
    const bool undo = st.range(0) != 0;
    qdm::TakeColourUndoCopy(store);
    for (auto _ : st) {
        if (undo)
            qdm::TakeColourUndoCopy(store);
        qdm::ShiftChromatism(store, {2, -1, -3, 1});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Chromatism)->ArgName("WithUndo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HistogramBalance(benchmark::State& st) {
    qdm::FrameStore store;
    FillPlanes(store);
    for (auto _ : st) {
        benchmark::DoNotOptimize(qdm::BalanceColourHistogram(store));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HistogramBalance)->Unit(benchmark::kMicrosecond);

void BM_LowPassColour(benchmark::State& st) {
    qdm::FrameStore store;
    FillPlanes(store);
    for (auto _ : st) {
        qdm::LowPassColour(store, qdm::LowPassKernel::Small3x3);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LowPassColour)->Unit(benchmark::kMicrosecond);

}  // namespace
