// Writing and reading a full-frame 16-bit FITS file, beside CFITSIO doing the same with the same
// image. Files go to /tmp; our writer flushes each file to the disk before replacing the old one,
// so compare it both with plain CFITSIO and with CFITSIO plus the same flush.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "files/fits.h"
#include "files/image_io.h"
#include "null_host.h"

#ifdef QDM_HAVE_CFITSIO
#include <fitsio.h>
#endif

namespace {

using qdm::bench::NullHost;

std::string BenchPath(const char* name) {
    return "/tmp/qdm-bench-" + std::to_string(::getpid()) + "-" + name + ".fit";
}

void FillNoise(uint16_t* frame) {
    uint32_t x = 12345;
    for (std::size_t i = 0; i < qdm::kFrameSamples; ++i) {
        x = x * 1664525u + 1013904223u;
        frame[i] = static_cast<uint16_t>(x >> 16);
    }
}

// Argument 0: a new file each time (the target is removed outside the timing), as autosaves
// and most saves are. Argument 1: over the previous file. There ext4 starts writing the new
// file's blocks when it replaces a file by rename, which is what makes the safe replace survive
// a crash; CFITSIO instead deletes the old file first.
void RemoveUntimed(benchmark::State& st, const std::string& path) {
    if (st.range(0) == 0) {
        st.PauseTiming();
        ::unlink(path.c_str());
        st.ResumeTiming();
    }
}

// Argument 1: 0 the standard file (2,903,040 bytes), 1 the exact older one (2,903,520 bytes).
void BM_WriteFits(benchmark::State& st) {
    qdm::FrameStore frames;
    qdm::FitsDetails fits;
    fits.ExactOldFiles = static_cast<int32_t>(st.range(1));
    fits.MosaicPhase = 0;
    NullHost host;
    FillNoise(frames.ImageFrame());
    const std::string path = BenchPath("ours");
    for (auto _ : st) {
        RemoveUntimed(st, path);
        if (qdm::WriteFits(host, path, frames, fits, false, false, 1) != 0)
            st.SkipWithError("write failed");
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         (st.range(1) != 0 ? qdm::kExactFitsFullLength : qdm::kFitsFullLength));
}
BENCHMARK(BM_WriteFits)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadFits(benchmark::State& st) {
    qdm::FrameStore frames;
    qdm::FitsDetails fits;
    NullHost host;
    FillNoise(frames.ImageFrame());
    const std::string path = BenchPath("ours-read");
    qdm::WriteFits(host, path, frames, fits, false, false, 1);
    for (auto _ : st) {
        if (qdm::ReadFits(path, qdm::kFitsFullLength, frames, fits) != 0)
            st.SkipWithError("read failed");
        benchmark::DoNotOptimize(frames.ImageFrame()[0]);
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFitsFullLength);
}
BENCHMARK(BM_ReadFits)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QDM_HAVE_CFITSIO
void WriteWithCfitsio(const std::string& path, uint16_t* frame, int& status) {
    fitsfile* f = nullptr;
    long naxes[2] = {qdm::kFullWidth, qdm::kFullHeight};
    const std::string overwrite = "!" + path;
    fits_create_file(&f, overwrite.c_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, naxes, &status);
    fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(qdm::kFrameSamples), frame, &status);
    fits_close_file(f, &status);
}

void BM_CfitsioWrite(benchmark::State& st) {
    qdm::FrameStore frames;
    FillNoise(frames.ImageFrame());
    const std::string path = BenchPath("cfitsio");
    for (auto _ : st) {
        RemoveUntimed(st, path);
        int status = 0;
        WriteWithCfitsio(path, frames.ImageFrame(), status);
        if (status != 0)
            st.SkipWithError("CFITSIO write failed");
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFitsFullLength);
}
BENCHMARK(BM_CfitsioWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CFITSIO followed by the flush our writer does before it reports a file saved: the fair
// comparison for a save that must survive a power cut.
void BM_CfitsioWriteFlushed(benchmark::State& st) {
    qdm::FrameStore frames;
    FillNoise(frames.ImageFrame());
    const std::string path = BenchPath("cfitsio-flushed");
    for (auto _ : st) {
        RemoveUntimed(st, path);
        int status = 0;
        WriteWithCfitsio(path, frames.ImageFrame(), status);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (status != 0 || fd < 0 || ::fdatasync(fd) != 0)
            st.SkipWithError("CFITSIO write failed");
        if (fd >= 0)
            ::close(fd);
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFitsFullLength);
}
BENCHMARK(BM_CfitsioWriteFlushed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CfitsioRead(benchmark::State& st) {
    qdm::FrameStore frames;
    FillNoise(frames.ImageFrame());
    const std::string path = BenchPath("cfitsio-read");
    int status = 0;
    WriteWithCfitsio(path, frames.ImageFrame(), status);
    for (auto _ : st) {
        fitsfile* f = nullptr;
        int anyNull = 0;
        fits_open_file(&f, path.c_str(), READONLY, &status);
        fits_read_img(f, TUSHORT, 1, static_cast<LONGLONG>(qdm::kFrameSamples), nullptr,
                      frames.WorkFrame(), &anyNull, &status);
        fits_close_file(f, &status);
        if (status != 0)
            st.SkipWithError("CFITSIO read failed");
        benchmark::DoNotOptimize(frames.WorkFrame()[0]);
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFitsFullLength);
}
BENCHMARK(BM_CfitsioRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same standard file, as another program writes it, opened through the program's one load
// path: the length check, CFITSIO's read into the scratch frame and the exchange. Compare with
// BM_CfitsioRead.
void BM_LoadForeignFits(benchmark::State& st) {
    NullHost host;
    qdm::VirtualClock clock;
    qdm::AppState state(host, clock, qdm::DataRoot("/tmp"));
    FillNoise(state.frames.ImageFrame());
    const std::string path = BenchPath("foreign-read");
    int status = 0;
    WriteWithCfitsio(path, state.frames.ImageFrame(), status);
    for (auto _ : st) {
        if (status != 0 || qdm::LoadImageFile(state, path) != 0)
            st.SkipWithError("load failed");
        benchmark::DoNotOptimize(state.frames.ImageFrame()[0]);
    }
    ::unlink(path.c_str());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * qdm::kFitsFullLength);
}
BENCHMARK(BM_LoadForeignFits)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
