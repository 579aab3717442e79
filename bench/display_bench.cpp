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
#include "display/colour_display.h"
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
            state->frames.ImageFrame()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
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

// Colour planes that differ from each other and from pixel to pixel, so that every pixel takes the
// weighted path (all-zero planes would make every weight 1).
void FillColourPlanes(qdm::FrameStore& frames) {
    for (std::size_t p = 0; p < 3; ++p) {
        uint32_t x = 2463534242u + static_cast<uint32_t>(p) * 977u;
        for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            frames.ColourPlanes()[p][i] = static_cast<uint16_t>(x >> 16);
        }
    }
}

// Argument: AutoContrast off (0) or on (1), which shapes the colours by the level curve.
void BM_DisplayRebuildColourFullFrame(benchmark::State& st) {
    BenchState bench;
    bench.state->frames.ColourImage = 1;
    bench.state->frames.AutoContrast = static_cast<int32_t>(st.range(0));
    FillColourPlanes(bench.state->frames);
    RunRebuild(st, bench);
}
BENCHMARK(BM_DisplayRebuildColourFullFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The colour display bytes alone, all ten slices; compare with BM_MemcpyColourPlanes.
void BM_DisplayColourBytes(benchmark::State& st) {
    BenchState bench;
    qdm::FrameStore& frames = bench.state->frames;
    frames.ColourImage = 1;
    frames.AutoContrast = static_cast<int32_t>(st.range(0));
    FillColourPlanes(frames);
    qdm::FillDisplayBytes(frames, frames.Geometry.PixelCount);
    for (auto _ : st) {
        for (int slice = 10; slice >= 1; --slice)
            qdm::BuildDisplayColourBytes(frames, 5, 40, slice);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisplayColourBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The display stretch alone: black level, table and the remap of the display bytes.
void BM_DisplayStretchOnly(benchmark::State& st) {
    BenchState bench;
    qdm::FrameStore& frames = bench.state->frames;
    for (auto _ : st) {
        st.PauseTiming();
        qdm::FillDisplayBytes(frames, frames.Geometry.PixelCount);
        st.ResumeTiming();
        qdm::ApplyDisplayStretch(frames, bench.state->display);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisplayStretchOnly)->Unit(benchmark::kMicrosecond);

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
