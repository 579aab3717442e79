// Guiding quality on the simulator: 30 simulated minutes of guider-camera guiding on the virtual
// clock, through the telescope's guide port and through the AO unit, with the guide loop sending
// corrections and with it measuring only. The star's RMS error from its reference (guider pixels)
// is reported as counters.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/program.h"
#include "core/settings.h"
#include "guiding/centroid.h"
#include "null_host.h"
#include "platform/clock.h"

namespace qdm {
namespace {

constexpr uint32_t kThirtyMinutesMs = 30 * 60 * 1000;

enum class Route { Telescope, Ao };

// The brightest star of the frame's middle, as a person would pick it.
IntPair BrightestInTheMiddle(const uint16_t* f) {
    IntPair best{0, 0};
    uint16_t peak = 0;
    for (int32_t y = 100; y < 190; ++y)
        for (int32_t x = 150; x < 350; ++x)
            if (f[y * kGuideWidth + x] > peak) {
                peak = f[y * kGuideWidth + x];
                best = {x, y};
            }
    return best;
}

// Thirty minutes guided through `route` (the AO unit after its training in the guider dialog),
// or with the same loop measuring only, from the program's first direction letters.
void GuidingRms(benchmark::State& bs, Route route) {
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
        // Five pixels a training tilt: measurable in the whole pixels the training works in.
        o.sim.equipment.aoStepsPerPixel = 5.0;
        Program program(o, host, &clock);
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';
        s.settings.GuideMaskRadius = 20;
        s.settings.IgnoreDrift = 0;
        s.settings.DefaultRaRate = 4;
        s.settings.DefaultDecRate = 4;
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
        GuiderGuiding g;
        g.exposure.range = 't';
        g.exposure.value = 5;
        g.maxMs = kThirtyMinutesMs;
        GuiderDialog dialog(s);
        std::string error;
        if (!dialog.Set("unit", "tenths", error) || !dialog.Set("value", "5", error) ||
            !dialog.Set("start", "1", error) || !dialog.Set("select-guide-star", "1", error)) {
            bs.SkipWithError(error.c_str());
            return;
        }
        const IntPair best = BrightestInTheMiddle(s.frames.GuideFrame());
        dialog.Release(best.x + kGuiderPictureX, best.y + kGuiderPictureY);
        if (!dialog.Picked()) {
            bs.SkipWithError("no guide star");
            return;
        }
        if (route == Route::Ao) {
            dialog.Set("ao-train", "1", error);
            if (!s.aoTraining.AoTrained) {
                bs.SkipWithError("AO training abandoned");
                return;
            }
            s.settings.GuidingMode = 'A';
            g.aoStepsPerPixel = {s.aoTraining.AoStepsPerPixelLatestX,
                                 s.aoTraining.AoStepsPerPixelLatestY};
            // The training tilted the unit about; guiding starts from its centre.
            dialog.Set("centralise-ao", "1", error);
        }
        // Guiding off: the same loop with an offset it never acts on.
        if (!guide) {
            s.settings.DefaultRaRate = s.settings.DefaultDecRate = 30000;
            g.aoStepsPerPixel = {0, 0};
        }
        double sx = 0, sy = 0;
        int64_t n = 0;
        int64_t bumps = 0;
        uint32_t lastBump = s.serialLink.lastBumpTime;
        RunGuiderGuiding(s, g, [&](const GuideCycle& c) {
            sx += double(c.offset.dx) * c.offset.dx;
            sy += double(c.offset.dy) * c.offset.dy;
            ++n;
            if (s.serialLink.lastBumpTime != lastBump)
                ++bumps;
            lastBump = s.serialLink.lastBumpTime;
        });
        bs.counters["cycles"] = double(n);
        if (route == Route::Ao)
            bs.counters["bump_cycles"] = double(bumps);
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

void GuiderGuidingRms(benchmark::State& bs) {
    GuidingRms(bs, Route::Telescope);
}
void AoGuidingRms(benchmark::State& bs) {
    GuidingRms(bs, Route::Ao);
}
BENCHMARK(GuiderGuidingRms)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AoGuidingRms)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdm
