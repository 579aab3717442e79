// The display rebuild of a full frame: display bytes, colour table and the bitmap file written to
// a folder in /tmp (the page cache). Compare with BM_MemcpyFullFrame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/app_state.h"
#include "commands/rebuild_display.h"
#include "display/display_map.h"
#include "files/bitmap.h"
#include "null_host.h"

namespace {

using qdm::bench::NullHost;

// A program state whose data root is a fresh folder in /tmp, removed afterwards.
class BenchState {
  public:
    BenchState() {
        std::string pattern = "/tmp/qdm-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root_ = pattern;
        state = std::make_unique<qdm::AppState>(host, clock, qdm::DataRoot(root_));
        // A sky with faint structure: every high byte occurs.
        for (std::size_t i = 0; i < qdm::kFrameSamples; ++i)
            state->frames.ImageFrame[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    }
    ~BenchState() {
        state.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    NullHost host;
    qdm::VirtualClock clock;
    std::unique_ptr<qdm::AppState> state;

  private:
    std::string root_;
};

void RunRebuild(benchmark::State& st, BenchState& bench) {
    for (auto _ : st) {
        qdm::RebuildDisplay(*bench.state);
        benchmark::ClobberMemory();
    }
    if (bench.host.messages != 0)
        st.SkipWithError("the display bitmap could not be written");
}

void BM_DisplayRebuildFullFrame(benchmark::State& st) {
    BenchState bench;
    RunRebuild(st, bench);
}
BENCHMARK(BM_DisplayRebuildFullFrame)->Unit(benchmark::kMicrosecond);

void BM_DisplayRebuildFullFrameStretched(benchmark::State& st) {
    BenchState bench;
    bench.state->frames.AutoContrast = 1;
    bench.state->display.DisplayStretch = 1;
    RunRebuild(st, bench);
}
BENCHMARK(BM_DisplayRebuildFullFrameStretched)->Unit(benchmark::kMicrosecond);

void BM_DisplayRebuildColourFullFrame(benchmark::State& st) {
    BenchState bench;
    bench.state->frames.ColourImage = 1;
    RunRebuild(st, bench);
}
BENCHMARK(BM_DisplayRebuildColourFullFrame)->Unit(benchmark::kMicrosecond);

void BM_DisplayBytesOnly(benchmark::State& st) {
    BenchState bench;
    for (auto _ : st) {
        qdm::FillDisplayBytes(bench.state->frames, bench.state->frames.Geometry.PixelCount);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisplayBytesOnly)->Unit(benchmark::kMicrosecond);

void BM_DisplayInteriorBackground(benchmark::State& st) {
    BenchState bench;
    for (auto _ : st)
        benchmark::DoNotOptimize(qdm::InteriorBackgroundLevel(bench.state->frames));
}
BENCHMARK(BM_DisplayInteriorBackground)->Unit(benchmark::kMicrosecond);

}  // namespace
