// Baseline for the whole-frame operations: one memcpy of a full frame, and the frame store's copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/frame_store.h"

namespace {

void BM_MemcpyFullFrame(benchmark::State& st) {
    qdm::FrameStore store;
    for (auto _ : st) {
        std::memcpy(store.WorkFrame, store.ImageFrame, qdm::kFrameBytes);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_MemcpyFullFrame);

void BM_SaveUndo(benchmark::State& st) {
    qdm::FrameStore store;
    for (auto _ : st) {
        qdm::SaveUndo(store);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SaveUndo);

}  // namespace
