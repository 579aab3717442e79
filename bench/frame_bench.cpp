// Baselines for the whole-frame operations: memcpy of a full frame and of the three colour planes,
// and the frame store's copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/frame_store.h"

namespace {

void BM_MemcpyFullFrame(benchmark::State& st) {
    qdm::FrameStore store;
    for (auto _ : st) {
        std::memcpy(store.WorkFrame(), store.ImageFrame(), qdm::kFrameBytes);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_MemcpyFullFrame);

// The three colour planes copied: the baseline of the colour display bytes.
void BM_MemcpyColourPlanes(benchmark::State& st) {
    qdm::FrameStore store;
    // Written first: untouched planes all read the one shared zero page.
    for (auto* plane : store.ColourPlanes())
        std::fill_n(plane, qdm::kFrameSamples, uint16_t{0x1234});
    for (auto _ : st) {
        for (std::size_t p = 0; p < 3; ++p)
            std::memcpy(store.ColourWorkPlanes()[p], store.ColourPlanes()[p], qdm::kFrameBytes);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3 * qdm::kFrameBytes);
}
BENCHMARK(BM_MemcpyColourPlanes)->Unit(benchmark::kMicrosecond);

void BM_SaveUndo(benchmark::State& st) {
    qdm::FrameStore store;
    for (auto _ : st) {
        qdm::SaveUndo(store);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SaveUndo);

}  // namespace
