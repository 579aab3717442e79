// A continuous full-resolution run against the simulated camera at the shortest exposure with
// autosave on, beside what no program could avoid for each frame: one copy of the frame and
// plain writes of the display bitmap's and the FITS file's bytes. The simulated camera's share
// (rendering the sky and sending the reply as the camera would) is timed inside the run and taken
// off its figure.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/camera_interface.h"
#include "core/quiet_host.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "sim/simulated_camera.h"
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

// Thread CPU and wall time, in seconds.
struct Times {
    double cpu = 0;
    double wall = 0;

    static Times Now() {
        timespec c{}, w{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
        ::clock_gettime(CLOCK_MONOTONIC, &w);
        return {static_cast<double>(c.tv_sec) + static_cast<double>(c.tv_nsec) * 1e-9,
                static_cast<double>(w.tv_sec) + static_cast<double>(w.tv_nsec) * 1e-9};
    }
    Times operator-(const Times& o) const { return {cpu - o.cpu, wall - o.wall}; }
    Times& operator+=(const Times& o) {
        cpu += o.cpu;
        wall += o.wall;
        return *this;
    }
};

// The simulated camera with a stopwatch on every transfer: what it spends there (rendering the
// sky, packing the reply and handing it over, as a camera and its bus would) is the simulator's
// share of the run, measured in the very run it is taken off.
class TimedTransport final : public qdm::CameraTransport {
  public:
    TimedTransport(std::unique_ptr<qdm::CameraTransport> inner, Times& spent)
        : inner_(std::move(inner)), spent_(spent) {}
    qdm::TransferResult Write(std::span<const uint8_t> request) override {
        const Times start = Times::Now();
        const qdm::TransferResult r = inner_->Write(request);
        spent_ += Times::Now() - start;
        return r;
    }
    qdm::TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) override {
        const Times start = Times::Now();
        const qdm::TransferResult r = inner_->Read(into, timeoutMs);
        spent_ += Times::Now() - start;
        return r;
    }

  private:
    std::unique_ptr<qdm::CameraTransport> inner_;
    Times& spent_;
};

class TimedEnumeration final : public qdm::DeviceEnumeration {
  public:
    TimedEnumeration(qdm::Clock& clock, Times& spent) : inner_(clock, {}), spent_(spent) {}
    bool Begin() override { return inner_.Begin(); }
    bool Exists(int index) override { return inner_.Exists(index); }
    std::optional<std::string> DevicePath(int index) override { return inner_.DevicePath(index); }
    std::unique_ptr<qdm::CameraTransport> Open(int index) override {
        auto opened = inner_.Open(index);
        if (!opened)
            return nullptr;
        return std::make_unique<TimedTransport>(std::move(opened), spent_);
    }
    qdm::DeviceAttributes Attributes(int index) override { return inner_.Attributes(index); }
    std::optional<std::u16string> Manufacturer(int index) override {
        return inner_.Manufacturer(index);
    }
    std::optional<std::u16string> Product(int index) override { return inner_.Product(index); }
    void End() override { inner_.End(); }
    std::string ExpectedProductId() const override { return inner_.ExpectedProductId(); }
    int HandleNumber(int index) const override { return inner_.HandleNumber(index); }

  private:
    qdm::SimulatedEnumeration inner_;
    Times& spent_;
};

// Counters, in seconds per frame: `per_frame` is the whole run's wall time, `sim_cpu` and
// `sim_wall` the simulated camera's share, `own_cpu` and `own_wall` the program's own (the run
// less that share), the figures to set against BM_UnavoidableFrameWork's CPU and wall times.
void BM_ContinuousRunPerFrame(benchmark::State& bench) {
    RunRoot root;
    qdm::QuietHost host;
    qdm::VirtualClock clock;
    Times simulator;
    qdm::AppState state(host, clock, qdm::DataRoot(root.path.string()),
                        std::make_unique<TimedEnumeration>(clock, simulator));
    qdm::StartUp(state);
    qdm::DeviceTable table;
    state.cameraLink.Discover(host, {}, table);
    const fs::path saved = root.path / "c" / "autosave";
    Times run;
    simulator = {};
    for (auto _ : bench) {
        ArmRun(state);
        const Times start = Times::Now();
        qdm::RunAcquisition(state);
        run += Times::Now() - start;
        bench.PauseTiming();
        // Numbers start again from 1 in an empty folder, as on the first run.
        for (int n = 1; n <= kFramesPerRun; ++n)
            fs::remove(saved / ("IMG" + std::to_string(n) + ".FIT"));
        state.settings.AutosaveCounter = 0;
        bench.ResumeTiming();
    }
    const double frames = static_cast<double>(bench.iterations()) * kFramesPerRun;
    bench.counters["per_frame"] = benchmark::Counter(
        kFramesPerRun, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.counters["sim_cpu"] = simulator.cpu / frames;
    bench.counters["sim_wall"] = simulator.wall / frames;
    bench.counters["own_cpu"] = (run.cpu - simulator.cpu) / frames;
    bench.counters["own_wall"] = (run.wall - simulator.wall) / frames;
    bench.counters["messages"] = host.messages;
}
BENCHMARK(BM_ContinuousRunPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sky rendering alone, the largest part of the simulated camera's share.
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
