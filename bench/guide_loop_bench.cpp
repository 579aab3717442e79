// Guiding quality on the simulator: 30 simulated minutes of guider-camera guiding on the virtual
// clock, with the guide loop sending pulses and with it measuring only. The star's RMS error from
// its reference (guider pixels) is reported as counters.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "commands/guide_loop.h"
#include "commands/program.h"
#include "core/settings.h"
#include "guiding/centroid.h"
#include "null_host.h"
#include "platform/clock.h"

namespace qdm {
namespace {

constexpr uint32_t kThirtyMinutesMs = 30 * 60 * 1000;

void GuiderGuidingRms(benchmark::State& bs) {
    const bool guide = bs.range(0) != 0;
    const std::string root =
        (std::filesystem::temp_directory_path() / "qdm_guide_loop_bench").string();
    std::filesystem::create_directories(root);
    double rx = 0, ry = 0;
    for (auto _ : bs) {
        bench::NullHost host;
        VirtualClock clock;
        ProgramOptions o;
        o.root = root;
        o.sim.sky.hotPixels = 0;
        o.sim.sky.brightestFlux = 8e6;
        o.sim.sky.faintestFlux = 2e6;
        o.sim.equipment.rates.guide = 4.0;
        Program program(o, host, &clock);
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';
        s.settings.GuideMaskRadius = 20;
        s.settings.IgnoreDrift = 0;
        s.settings.DefaultRaRate = 4;
        s.settings.DefaultDecRate = 4;
        s.settings.MountDirections = {'s', 'n', 'w', 'e'};
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
        GuiderGuiding g;
        g.exposure.range = 't';
        g.exposure.value = 5;
        g.maxMs = kThirtyMinutesMs;
        CameraContext camera{s.cameraLink, host, clock};
        TakeGuiderExposure(camera, s.frames, g.exposure);
        // The brightest star of the frame's middle, as a person would pick it.
        const uint16_t* f = s.frames.GuideFrame();
        IntPair best{0, 0};
        uint16_t peak = 0;
        for (int32_t y = 100; y < 190; ++y)
            for (int32_t x = 150; x < 350; ++x)
                if (f[y * kGuideWidth + x] > peak) {
                    peak = f[y * kGuideWidth + x];
                    best = {x, y};
                }
        const auto p = FindCentreOnGuiderFrame(host, s.frames, s.stars, best, 20);
        if (!p) {
            bs.SkipWithError("no guide star");
            return;
        }
        s.stars.GuideStarRef = *p;
        // Guiding off: the same loop with an offset it never acts on.
        if (!guide)
            s.settings.DefaultRaRate = s.settings.DefaultDecRate = 30000;
        double sx = 0, sy = 0;
        int64_t n = 0;
        RunGuiderGuiding(s, g, [&](const GuideCycle& c) {
            sx += double(c.offset.dx) * c.offset.dx;
            sy += double(c.offset.dy) * c.offset.dy;
            ++n;
        });
        bs.counters["cycles"] = double(n);
        if (n == 0) {
            bs.SkipWithError("no cycle");
            return;
        }
        rx = std::sqrt(sx / double(n)) / 1000.0;
        ry = std::sqrt(sy / double(n)) / 1000.0;
    }
    bs.counters["rms_x_px"] = rx;
    bs.counters["rms_y_px"] = ry;
    bs.counters["rms_px"] = std::sqrt(rx * rx + ry * ry);
}
BENCHMARK(GuiderGuidingRms)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdm
