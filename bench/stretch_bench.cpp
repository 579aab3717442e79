// Applying a stretch table to a full frame, the undo copy included. Compare with
// BM_MemcpyFullFrame: the target is at most four times one frame's memcpy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/frame_store.h"
#include "null_host.h"
#include "processing/stretch.h"

// Every allocation of the benchmark program is counted, so that a run shows whether the work
// under test allocated.
namespace {
std::atomic<int64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

void BM_ApplyStretchLut(benchmark::State& st) {
    qdm::FrameStore store;
    qdm::bench::NullHost host;
    // A frame of every level, so each table entry is read, and no page is the shared zero page.
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        store.ImageFrame()[i] = static_cast<uint16_t>(seed >> 16);
    }
    qdm::BuildInvertTable(store.StretchLut());
    int64_t allocations = 0;
    for (auto _ : st) {
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        qdm::ApplyStretchLut(store, host);
        benchmark::ClobberMemory();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    st.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(st.iterations()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFrameBytes);
}
BENCHMARK(BM_ApplyStretchLut)->Unit(benchmark::kMicrosecond);

// The table itself is built once per command; the slowest to build, for the record.
void BM_BuildSineTable(benchmark::State& st) {
    qdm::FrameStore store;
    for (auto _ : st) {
        qdm::BuildSineTable(store.StretchLut());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildSineTable)->Unit(benchmark::kMicrosecond);

}  // namespace
