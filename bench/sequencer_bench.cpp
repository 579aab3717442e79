// A continuous full-resolution run against the simulated camera at the shortest exposure with
// autosave on, beside what no program could avoid for each frame: one copy of the frame and
// plain writes of the display bitmap's and the FITS file's bytes. The simulated camera's readout
// (rendering the sky and sending the reply as the camera would) is measured on its own so that it
// can be taken off the run's figure.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "camera/camera_commands.h"
#include "camera/camera_request.h"
#include "commands/camera_interface.h"
#include "commands/program.h"
#include "core/quiet_host.h"
#include "sim/sky.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFramesPerRun = 8;

struct RunRoot {
    RunRoot() : path(fs::temp_directory_path() / ("qdm-seq-bench-" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~RunRoot() { fs::remove_all(path); }
    fs::path path;
};

qdm::ProgramOptions Options(const fs::path& root) {
    qdm::ProgramOptions o;
    o.root = root.string();
    return o;
}

// Series imaging of kFramesPerRun frames: each one read, decoded, shown and autosaved.
void ArmRun(qdm::AppState& state) {
    qdm::ExposureSettings& ex = state.exposure;
    ex.ExposureRange = 'q';
    ex.ExposureValue = 1;
    ex.ExposureCount = kFramesPerRun;
    ex.ContinuousMode = 1;
    ex.AutoSaveImage = 1;
    state.frames.ReadoutMode = 1;
    state.frames.BinnedMode = 0;
}

void BM_ContinuousRunPerFrame(benchmark::State& bench) {
    RunRoot root;
    qdm::QuietHost host;
    qdm::VirtualClock clock;
    qdm::Program program(Options(root.path), host, &clock);
    program.StartUp();
    qdm::AppState& state = program.state();
    qdm::DeviceTable table;
    state.cameraLink.Discover(host, {}, table);
    const fs::path saved = root.path / "c" / "autosave";
    for (auto _ : bench) {
        ArmRun(state);
        qdm::RunAcquisition(state);
        bench.PauseTiming();
        // Numbers start again from 1 in an empty folder, as on the first run.
        for (int n = 1; n <= kFramesPerRun; ++n)
            fs::remove(saved / ("IMG" + std::to_string(n) + ".FIT"));
        state.settings.AutosaveCounter = 0;
        bench.ResumeTiming();
    }
    // Seconds per frame.
    bench.counters["per_frame"] = benchmark::Counter(
        kFramesPerRun, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.counters["messages"] = host.messages;
}
BENCHMARK(BM_ContinuousRunPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulator's share of each frame: rendering the full sensor as its readout does.
void BM_SimulatorFramePerFrame(benchmark::State& bench) {
    qdm::SkyRenderer sky({}, 1392, 1040, true);
    std::vector<uint16_t> out(1392 * 1040);
    uint32_t frame = 0;
    for (auto _ : bench) {
        sky.Render(0, 0, 1392, 1040, 1, 1, 1, 0.0, 0.0, ++frame, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SimulatorFramePerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Everything the simulated camera does for one frame of the run, up to the reply lying in the
// link's buffer: the rendering above, packing the samples into the camera's byte order and
// handing them over, as a real camera and its bus would. This is what comes off the run's figure;
// decoding the reply is left to the run.
void BM_SimulatedReadoutPerFrame(benchmark::State& bench) {
    RunRoot root;
    qdm::QuietHost host;
    qdm::VirtualClock clock;
    qdm::Program program(Options(root.path), host, &clock);
    program.StartUp();
    qdm::AppState& state = program.state();
    qdm::DeviceTable table;
    state.cameraLink.Discover(host, {}, table);
    qdm::CameraContext camera{state.cameraLink, host, clock};
    const qdm::ReadoutWindow window = qdm::MainReadoutWindow(1, 0, {});
    const int32_t exposureMs = qdm::ExposureMs('q', 1);
    for (auto _ : bench) {
        const qdm::LinkStatus status = qdm::Transfer(
            camera, qdm::TimedReadoutRequest(window, static_cast<uint32_t>(exposureMs)),
            window.Pixels() * qdm::kMainPixelBytes, qdm::kReadMarginMs + 1000);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_SimulatedReadoutPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes `bytes` to `file` with plain write calls; `durable` flushes them to the disk as a saved
// frame and the settings file are.
void PlainWrite(const fs::path& file, const std::vector<uint8_t>& bytes, bool durable = false) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (durable)
        ::fdatasync(fd);
    ::close(fd);
}

// What any program must do for each frame: copy the reply once and write both files' bytes.
// `durable` adds the flushes of the FITS file and of the settings file's counter, which a saved
// frame must survive a power cut with.
void UnavoidableFrameWork(benchmark::State& bench, bool durable) {
    RunRoot root;
    // The sizes of the files a run writes: the display bitmap (header, palette, one byte a
    // pixel) and the FITS file (header and 16-bit samples in 2,880-byte blocks).
    const std::size_t bitmapBytes = 14 + 40 + 1024 + 1392u * 1040u;
    const std::size_t fitsBytes = (2880 + 1392u * 1040u * 2 + 2879) / 2880 * 2880;
    std::vector<uint8_t> reply(1392u * 1040u * 2, 7);
    std::vector<uint8_t> frame(reply.size());
    const std::vector<uint8_t> bitmap(bitmapBytes, 9);
    const std::vector<uint8_t> fits(fitsBytes, 11);
    const std::vector<uint8_t> settings(1400, 13);
    int n = 0;
    for (auto _ : bench) {
        std::memcpy(frame.data(), reply.data(), reply.size());
        benchmark::DoNotOptimize(frame.data());
        PlainWrite(root.path / "VIZI4V.bmp", bitmap);
        PlainWrite(root.path / ("IMG" + std::to_string(++n % kFramesPerRun) + ".FIT"), fits,
                   durable);
        if (durable)
            PlainWrite(root.path / "QDM_R4C.ini", settings, true);
    }
}
void BM_UnavoidableFrameWork(benchmark::State& bench) {
    UnavoidableFrameWork(bench, false);
}
BENCHMARK(BM_UnavoidableFrameWork)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_UnavoidableFrameWorkDurable(benchmark::State& bench) {
    UnavoidableFrameWork(bench, true);
}
BENCHMARK(BM_UnavoidableFrameWorkDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
