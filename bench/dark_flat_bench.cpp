// Dark subtraction, flat fielding and merging over a full frame, on the frame store's buffers.
// Compare with BM_MemcpyFullFrame: each reads two frames and writes one.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/frame_store.h"
#include "processing/dark_flat.h"
#include "processing/merge.h"

namespace {

// Noise in every buffer the work reads, so no page is the shared zero page.
void Fill(uint16_t* frame, uint32_t seed, uint16_t floor) {
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = static_cast<uint16_t>(floor + (seed >> 20));
    }
}

void BM_SubtractDark(benchmark::State& st) {
    qdm::FrameStore store;
    Fill(store.ImageFrame(), 1, 3000);
    Fill(store.WorkFrame(), 2, 1000);
    for (auto _ : st) {
        qdm::SubtractDark(store.ImageFrame(), store.WorkFrame(), qdm::kFrameSamples);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_SubtractDark)->Unit(benchmark::kMicrosecond);

void BM_FlatField(benchmark::State& st) {
    qdm::FrameStore store;
    Fill(store.ImageFrame(), 3, 3000);
    Fill(store.FlatFrame(), 4, 1000);
    const double mean = qdm::AutoFlatMean(store.FlatFrame(), qdm::kFullWidth);
    for (auto _ : st) {
        for (int32_t y = 2; y < qdm::kFullHeight - 1; ++y)
            qdm::FlatRow(store.ImageFrame(), store.FlatFrame(), mean, y, qdm::kFullWidth);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_FlatField)->Unit(benchmark::kMicrosecond);

// Added with a shift; the base is refilled from the undo buffer so every pass adds the same.
void BM_MergeImages(benchmark::State& st) {
    qdm::FrameStore store;
    Fill(store.UndoFrame(), 5, 100);
    Fill(store.ImageFrame(), 6, 100);
    qdm::ImageMergeState merge;
    merge.OriginalMark = {200, 300};
    merge.MergeMark = {205, 297};
    merge.MergeSpecial = static_cast<int32_t>(st.range(0));
    for (auto _ : st) {
        qdm::CopyFrame(store, store.UndoFrame(), store.WorkFrame());
        qdm::MergeImages(store, merge, false);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_MergeImages)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
