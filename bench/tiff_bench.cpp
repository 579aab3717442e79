// Writing a full-frame TIFF file in each of its four encodings. The writer flushes the file to the
// disk, whose time varies from run to run: read the CPU time, which the encoding dominates.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/frame_store.h"
#include "files/tiff.h"

namespace {

// Arguments: colour (0 or 1), 16-bit (0 or 1).
void BM_WriteTiff(benchmark::State& st) {
    qdm::FrameStore frames;
    frames.ColourImage = static_cast<int32_t>(st.range(0));
    const bool sixteenBit = st.range(1) != 0;
    uint32_t x = 88172645u;
    for (uint16_t* plane : {frames.ImageFrame(), frames.ColourWorkPlanes()[0],
                            frames.ColourWorkPlanes()[1], frames.ColourWorkPlanes()[2]}) {
        for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
            x = x * 1664525u + 1013904223u;
            plane[i] = static_cast<uint16_t>(x >> 16);
        }
    }
    for (std::size_t i = 0; i < 3 * qdm::kFrameSamples; ++i)
        frames.SaveBytes()[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    const std::string path = "/tmp/qdm-bench-" + std::to_string(::getpid()) + ".tif";
    for (auto _ : st) {
        if (qdm::WriteTiff(path, frames, sixteenBit) != 0)
            st.SkipWithError("write failed");
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_WriteTiff)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
