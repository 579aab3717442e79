// The simulator's full frame and the readout decoders, beside a memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "camera/readout_decode.h"
#include "core/frame_store.h"
#include "sim/sky.h"

namespace {

void BM_SimRenderFullFrame(benchmark::State& state) {
    // The renderer is built once, outside the timing, and the output buffer matches its 1392 x
    // 1040 size exactly.
    qdm::SkyRenderer sky({}, 1392, 1040, true);
    std::vector<uint16_t> out(1392 * 1040);
    uint32_t frame = 0;
    for (auto _ : state) {
        // The frame number rises from 1 with each pass, so no two timed renders are asked for the
        // same frame.
        sky.Render(0, 0, 1392, 1040, 1, 1, 5000, 0.3, 0.7, ++frame, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SimRenderFullFrame)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    // Both buffers are made before the timing, so the loop times the copy alone.
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
}
// The full frame, and the 696 x 520 output of the 3 x 3 and 4 x 4 decoders.
BENCHMARK(BM_Memcpy)->Arg(qdm::kFullReplyBytes)->Arg(qdm::kBinned2ReplyBytes);

void BM_DecodeFullFrame(benchmark::State& state) {
    qdm::FrameStore frames;
    // Every reply byte is 3, and each pass decodes kFrameSamples samples into the image frame, the
    // same work every time.
    std::vector<uint8_t> reply(qdm::kFullReplyBytes, 3);
    for (auto _ : state) {
        qdm::DecodeSamples(reply.data(), qdm::kFrameSamples, frames.ImageFrame());
        benchmark::DoNotOptimize(frames.ImageFrame());
    }
}
BENCHMARK(BM_DecodeFullFrame);

void BM_Decode3x3(benchmark::State& state) {
    qdm::FrameStore frames;
    // The reply is sized for the 3 x 3 readout; set this beside BM_Decode3x3Portable, which
    // decodes the same input.
    std::vector<uint8_t> reply(qdm::kBinned3ReplyBytes, 3);
    for (auto _ : state) {
        qdm::Decode3x3(reply.data(), frames.ImageFrame());
        benchmark::DoNotOptimize(frames.ImageFrame());
    }
}
BENCHMARK(BM_Decode3x3);

// The 3 x 3 resampling on a processor without the widest vectors.
void BM_Decode3x3Portable(benchmark::State& state) {
    qdm::FrameStore frames;
    std::vector<uint8_t> reply(qdm::kBinned3ReplyBytes, 3);
    for (auto _ : state) {
        qdm::Decode3x3Portable(reply.data(), frames.ImageFrame());
        benchmark::DoNotOptimize(frames.ImageFrame());
    }
}
BENCHMARK(BM_Decode3x3Portable);

void BM_Decode4x4(benchmark::State& state) {
    qdm::FrameStore frames;
    // The same input pattern as the other decoders, sized for the 4 x 4 readout.
    std::vector<uint8_t> reply(qdm::kBinned4ReplyBytes, 3);
    for (auto _ : state) {
        qdm::Decode4x4(reply.data(), frames.ImageFrame());
        benchmark::DoNotOptimize(frames.ImageFrame());
    }
}
BENCHMARK(BM_Decode4x4);

}  // namespace
