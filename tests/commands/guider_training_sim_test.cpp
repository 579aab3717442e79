// The guider training run end to end against the simulator: guider frames rendered by the
// simulated camera, the star measured with the centroid, the pulses sent through the camera's
// guide port to the simulated mount. The simulator's guide rate and guider rotation are the truth
// the trained values are checked against.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "camera/camera_commands.h"
#include "commands/program.h"
#include "commands/telescope_link.h"
#include "guiding/ao_unit.h"
#include "guiding/calibration.h"
#include "guiding/centroid.h"
#include "guiding/lx200.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Pixels per second on both sensors: slow enough that the first short pulses stay inside the
// search box, as a real guide rate does.
constexpr double kGuideRate = 4.0;

struct SimRun {
    CalibrationAction last;
    IntPair p0{0, 0};
    std::vector<IntPair> positions;  // P1 .. Pn as measured
    TelescopeTraining telescope;
    AoTraining ao;
};

class GuiderTrainingRig {
  public:
    explicit GuiderTrainingRig(double rotationDegrees)
        : program(Options(rotationDegrees), host, &clock) {
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';  // pulses through the camera's guide port
        s.settings.TrainTime = 4;
        // The South step is searched where the North one ended, 4 s of pulse away.
        s.settings.GuideMaskRadius = 20;
        s.settings.AoPort = 0;
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
    }

    // Takes a frame and picks the brightest pixel of the middle of the guider frame, as a person
    // clicking on the brightest star there would.
    IntPair Pick() {
        TakeFrame();
        const IntPair best =
            test::BrightestGuiderSample(program.state().frames, 100, 400, 100, 190);
        const auto p = Measure(best);
        return p ? *p : best;
    }

    SimRun Run(CalibrationKind kind) {
        SimRun run;
        run.p0 = Pick();
        AppState& s = program.state();
        TelescopeSession session(s);
        Calibration cal;
        CalibrationAction a = cal.Start(kind, s.settings, run.p0);
        while (a.kind == CalibrationAction::Kind::Move ||
               a.kind == CalibrationAction::Kind::Measure) {
            if (a.kind == CalibrationAction::Kind::Move) {
                WaitMs(clock, a.leadWaitMs);
                if (kind == CalibrationKind::Telescope)
                    GuidePulse(session.context(), a.direction, a.ms);
                else
                    AoTilt(session.context(), a.direction, a.aoSteps, AoRates{20, 20});
                WaitMs(clock, a.settleMs);
                TakeFrame();
            }
            const auto measured = Measure(a.measureAt);
            if (a.kind == CalibrationAction::Kind::Measure && measured)
                run.positions.push_back(*measured);
            a = cal.Iterate(measured);
        }
        run.last = a;
        run.telescope = cal.Telescope();
        run.ao = cal.Ao();
        return run;
    }

    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;

  private:
    ProgramOptions Options(double rotationDegrees) {
        ProgramOptions o;
        o.root = dir.path();
        o.sim.mount = {0.0, 0.0, 0.0, 240.0, 0.0, 1};  // a perfect drive: only the pulses move it
        o.sim.sky.hotPixels = 0;                       // a hot pixel would be picked and never move
        // Stars bright enough to stand out of the guider's 8-bit samples in half a second.
        o.sim.sky.brightestFlux = 8e6;
        o.sim.sky.faintestFlux = 2e6;
        o.sim.equipment.rates.guide = kGuideRate;
        o.sim.equipment.aoStepsPerPixel = 5.0;
        o.sim.guiderRotationDegrees = rotationDegrees;
        return o;
    }

    void TakeFrame() {
        CameraContext camera{program.state().cameraLink, host, clock};
        GuiderExposure exposure;
        exposure.range = 't';
        exposure.value = 5;
        ASSERT_EQ(TakeGuiderExposure(camera, program.state().frames, exposure), LinkStatus::Ok);
    }

    std::optional<IntPair> Measure(IntPair at) {
        AppState& s = program.state();
        const auto p =
            FindCentreOnGuiderFrame(host, s.frames, s.stars, at, s.settings.GuideMaskRadius);
        if (!p)
            return std::nullopt;
        return p->whole;
    }
};

double Degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

TEST(GuiderTrainingSim, TelescopeTrainingFindsTheGuideRateRotationAndNoBacklash) {
    struct Case {
        double rotation;
        int32_t quadrant;
    };
    for (const Case c : {Case{0, 2}, Case{30, 3}, Case{120, 2}, Case{200, 1}}) {
        SCOPED_TRACE(c.rotation);
        GuiderTrainingRig rig(c.rotation);
        const SimRun run = rig.Run(CalibrationKind::Telescope);
        ASSERT_EQ(run.last.kind, CalibrationAction::Kind::Done) << rig.host.messages().size();
        const TelescopeTraining& t = run.telescope;
        const double r = c.rotation * std::numbers::pi / 180.0;
        // West takes the sky toward -x of the main sensor, North toward +y; the guider sees both
        // turned by its rotation.
        EXPECT_NEAR(t.TrainedRa.x, -kGuideRate * std::cos(r), 1.0);
        EXPECT_NEAR(t.TrainedRa.y, -kGuideRate * std::sin(r), 1.0);
        EXPECT_NEAR(t.TrainedDec.x, -kGuideRate * std::sin(r), 1.0);
        EXPECT_NEAR(t.TrainedDec.y, kGuideRate * std::cos(r), 1.0);
        EXPECT_NEAR(t.TrainedRaRate, kGuideRate, 1.0);
        EXPECT_NEAR(t.TrainedDecRate, kGuideRate, 1.0);
        EXPECT_NEAR(Degrees(t.TrainedAngle),
                    Degrees(std::atan2(std::abs(std::cos(r)), std::abs(std::sin(r)))), 15.0);
        EXPECT_EQ(t.TrainedQuadrant, c.quadrant);
        // The simulated drive has no backlash; rates truncated to whole pixels a second leave up
        // to T pixels of it on each axis, trunc(4 sqrt 2) = 5 in all.
        EXPECT_LE(t.TrainedRaBacklash.magnitude, 5);
        EXPECT_LE(t.TrainedDecBacklash.magnitude, 5);
        EXPECT_TRUE(rig.host.messages().empty());
    }
}

TEST(GuiderTrainingSim, AoTrainingFindsTheUnitsStepsPerPixel) {
    GuiderTrainingRig rig(0);
    const SimRun run = rig.Run(CalibrationKind::Ao);
    ASSERT_EQ(run.last.kind, CalibrationAction::Kind::Done);
    // 25 steps at 5 steps a pixel: 5 pixels a tilt on each axis.
    EXPECT_EQ(run.ao.AoStepsPerPixelLatestX, 5);
    EXPECT_EQ(run.ao.AoStepsPerPixelLatestY, 5);
}

TEST(GuiderTrainingSim, ASearchBoxLeavingTheFrameAbandonsTheTraining) {
    GuiderTrainingRig rig(0);
    rig.program.state().settings.GuideMaskRadius = 150;
    const SimRun run = rig.Run(CalibrationKind::Telescope);
    EXPECT_EQ(run.last.kind, CalibrationAction::Kind::Abandoned);
    EXPECT_FALSE(run.telescope.Trained);
    EXPECT_FALSE(rig.host.messages().empty());
}

}  // namespace
}  // namespace qdm
