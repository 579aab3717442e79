// The guider loop run whole against the simulator on the virtual clock: guider frames from the
// simulated camera, pulses through the camera's guide port to the simulated mount.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/program.h"
#include "core/extension_settings.h"
#include "core/settings.h"
#include "guiding/centroid.h"
#include "support/test_support.h"

namespace qdm {
namespace {

constexpr double kGuideRate = 4.0;

class GuideRig {
  public:
    // `cloud`: when a cloud comes over (seconds after the camera opened) and how long it stays.
    explicit GuideRig(double driftX = 0.3, bool discover = true, double rotationDegrees = 0,
                      std::pair<double, double> cloud = {0, 0})
        : program(Options(driftX, rotationDegrees, cloud), host, &clock) {
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';
        s.settings.GuideMaskRadius = 20;
        s.settings.IgnoreDrift = 0;
        s.settings.DefaultRaRate = 4;
        s.settings.DefaultDecRate = 4;
        guiding.exposure.range = 't';
        guiding.exposure.value = 5;
        if (discover) {
            DeviceTable table;
            s.cameraLink.Discover(host, {}, table);
        }
    }

    // Takes a frame and picks the brightest star in the middle of the guider frame.
    void Pick() {
        AppState& s = program.state();
        CameraContext camera{s.cameraLink, host, clock};
        ASSERT_EQ(TakeGuiderExposure(camera, s.frames, guiding.exposure), LinkStatus::Ok);
        const IntPair best = test::BrightestGuiderSample(s.frames, 150, 350, 100, 190);
        const auto p = FindCentreOnGuiderFrame(host, s.frames, s.stars, best, 20);
        ASSERT_TRUE(p);
        s.stars.GuiderStarRef = *p;
    }

    GuideLoopResult Run() {
        cycles.clear();
        return RunGuiderGuiding(program.state(), guiding, [this](const GuideCycle& c) {
            cycles.push_back(c);
            if (onCycle)
                onCycle(c);
        });
    }

    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;
    GuiderGuiding guiding;
    std::vector<GuideCycle> cycles;
    std::function<void(const GuideCycle&)> onCycle;

  private:
    ProgramOptions Options(double driftX, double rotationDegrees, std::pair<double, double> cloud) {
        ProgramOptions o;
        o.sim.faults.cloudAtSeconds = cloud.first;
        o.sim.faults.cloudForSeconds = cloud.second;
        o.sim.guiderRotationDegrees = rotationDegrees;
        o.root = dir.path();
        o.sim.mount = {driftX, 0.0, 0.0, 240.0, 0.0, 1};
        o.sim.sky.hotPixels = 0;
        o.sim.sky.brightestFlux = 8e6;
        o.sim.sky.faintestFlux = 2e6;
        o.sim.equipment.rates.guide = kGuideRate;
        return o;
    }
};

TEST(GuideLoopSim, StartIsRefusedWithoutAGuidanceModeCameraOrGuideStar) {
    struct Case {
        const char* name;
        char interface;
        bool discover;
        bool pick;
        const char* message;
    };
    for (const Case c : {Case{"no interface", 'n', true, true, "Sorry, No guidance mode selected"},
                         Case{"no camera", 'b', false, false, "Sorry, No guidance mode selected"},
                         Case{"no star", 'b', true, false, "No guiding star selected"}}) {
        SCOPED_TRACE(c.name);
        GuideRig rig(0.3, c.discover);
        if (c.pick)
            rig.Pick();
        rig.program.state().settings.TelescopeInterface = c.interface;
        rig.host.ClearRecord();
        const GuideLoopResult r = rig.Run();
        EXPECT_EQ(r.end, GuideEnd::Refused);
        ASSERT_EQ(rig.host.messages().size(), 1u);
        EXPECT_NE(rig.host.messages()[0].find(c.message), std::string::npos)
            << rig.host.messages()[0];
        EXPECT_TRUE(rig.cycles.empty());
        EXPECT_EQ(rig.program.state().run.GuidingWithGuider, 0);
    }
}

TEST(GuideLoopSim, GuidingHoldsADriftingStarAndReportsEachCycle) {
    GuideRig rig(0.3);
    rig.Pick();
    rig.guiding.maxCycles = 60;
    bool flagWhileRunning = false;
    rig.onCycle = [&](const GuideCycle&) {
        flagWhileRunning = rig.program.state().run.GuidingWithGuider != 0;
    };
    const GuideLoopResult r = rig.Run();
    EXPECT_EQ(r.end, GuideEnd::Stopped);
    EXPECT_EQ(r.cycles, 60);
    ASSERT_EQ(rig.cycles.size(), 63u);
    EXPECT_TRUE(rig.cycles[0].stabilising && rig.cycles[2].stabilising);
    EXPECT_FALSE(rig.cycles[3].stabilising);
    EXPECT_TRUE(flagWhileRunning);
    EXPECT_EQ(rig.program.state().run.GuidingWithGuider, 0);
    // Unguided, 0.3 px/s would carry the star tens of pixels away over the run.
    int pulses = 0;
    for (const GuideCycle& c : rig.cycles) {
        EXPECT_LT(std::abs(c.offset.dx), 1000) << c.timeMs;
        EXPECT_LT(std::abs(c.offset.dy), 1000) << c.timeMs;
        // The program's first letters: the drift toward +x is taken back with west pulses.
        if (c.correction.x.Sends()) {
            EXPECT_EQ(c.correction.x.direction, 'w');
            ++pulses;
        }
    }
    EXPECT_GT(pulses, 10);
    EXPECT_TRUE(rig.host.messages().empty());
    // The window is closed at the end; its last report carried the last cycle.
    EXPECT_EQ(rig.host.openReports().count(kGuidingInfoWindow), 0u);
    ASSERT_EQ(rig.host.publishedReports().size(), 1u);
    const ToolReport& shown = rig.host.publishedReports()[0];
    EXPECT_EQ(shown.window, kGuidingInfoWindow);
    const GuideCycle& last = rig.cycles.back();
    char x[32];
    std::snprintf(x, sizeof x, "%d.%d", last.measured.whole.x, last.measured.tenths.x);
    bool sawX = false, sawCaption = false;
    for (const auto& [name, value] : shown.fields) {
        if (name == "x") {
            EXPECT_EQ(value, x);
            sawX = true;
        }
        if (name == "Caption") {
            EXPECT_EQ(value, "Guiding Info");
            sawCaption = true;
        }
    }
    EXPECT_TRUE(sawX && sawCaption);
}

TEST(GuideLoopSim, AStarLostMidLoopEndsItWithTheMessage) {
    GuideRig rig(0.3);
    rig.Pick();
    rig.guiding.maxCycles = 50;
    // A search box grown past the frame's edge is refused by the centroid, as when the star runs
    // out of it.
    rig.onCycle = [&](const GuideCycle&) {
        if (rig.cycles.size() == 6)
            rig.program.state().settings.GuideMaskRadius = 200;
    };
    rig.host.ClearRecord();
    const GuideLoopResult r = rig.Run();
    EXPECT_EQ(r.end, GuideEnd::Lost);
    EXPECT_EQ(rig.cycles.size(), 6u);
    ASSERT_EQ(rig.host.messages().size(), 1u);
    EXPECT_NE(rig.host.messages()[0].find("Find centre failed - outside image area"),
              std::string::npos);
    EXPECT_EQ(rig.host.openReports().count(kGuidingInfoWindow), 0u);
    EXPECT_EQ(rig.program.state().run.GuidingWithGuider, 0);
}

TEST(GuideLoopSim, StopGuidingAndAPressEndTheLoop) {
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press);
        GuideRig rig(0.3);
        rig.Pick();
        rig.guiding.maxCycles = 50;
        rig.onCycle = [&](const GuideCycle&) {
            if (rig.cycles.size() == 5) {
                if (press)
                    rig.host.RequestAbort();
                else
                    StopGuiderGuiding(rig.program.state());
            }
        };
        const GuideLoopResult r = rig.Run();
        EXPECT_EQ(r.end, GuideEnd::Stopped);
        EXPECT_EQ(rig.cycles.size(), 5u);
    }
}

// A cloud hides the star for 8 s. The cycles behind it send nothing (the simulated mount is
// commanded no move at all), say "star lost", and guiding takes the star up again once it is
// back. With the default of 5 lost cycles in a row the same cloud ends guiding; the extension
// settings file allows more.
TEST(GuideLoopSim, APassingCloudSendsNothingWhileTheStarIsHidden) {
    for (const bool patient : {true, false}) {
        SCOPED_TRACE(patient);
        GuideRig rig(0.3, true, 0, {20.0, 8.0});
        AppState& s = rig.program.state();
        if (patient) {
            ExtensionSettings extension(ExtensionSettings::PathUnder(s.root.Root()));
            extension.Set(kLostCyclesKey, "100");
            ASSERT_TRUE(extension.Save());
        }
        rig.Pick();
        ASSERT_LT(rig.clock.Milliseconds(), 15'000u);
        rig.guiding.maxMs = 40'000;
        std::vector<SkyShift> commanded;
        std::vector<std::string> captions;
        rig.onCycle = [&](const GuideCycle&) {
            commanded.push_back(s.simEquipment->Shift());
            std::string caption;
            for (const auto& [name, value] : rig.host.openReports().at(kGuidingInfoWindow).fields)
                if (name == "Caption")
                    caption = value;
            captions.push_back(caption);
        };
        rig.host.ClearRecord();
        const GuideLoopResult r = rig.Run();

        std::size_t lost = 0;
        std::size_t lastLost = 0;
        for (std::size_t i = 0; i < rig.cycles.size(); ++i) {
            const GuideCycle& c = rig.cycles[i];
            if (!c.starLost) {
                if (!c.stabilising) {
                    EXPECT_EQ(captions[i], "Guiding Info") << i;
                }
                continue;
            }
            ++lost;
            lastLost = i;
            EXPECT_EQ(captions[i], "Guiding Info - star lost") << i;
            EXPECT_FALSE(c.correction.x.Sends() || c.correction.y.Sends()) << i;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(commanded[i].x, commanded[i - 1].x) << i;
            EXPECT_EQ(commanded[i].y, commanded[i - 1].y) << i;
        }
        if (!patient) {
            EXPECT_EQ(r.end, GuideEnd::Lost);
            EXPECT_EQ(lost, 5u);
            EXPECT_EQ(lastLost, rig.cycles.size() - 1);
            ASSERT_EQ(rig.host.messages().size(), 1u);
            EXPECT_NE(rig.host.messages()[0].find("Guide star lost - guiding stopped"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(r.end, GuideEnd::Stopped);
        EXPECT_GT(lost, 5u);
        EXPECT_TRUE(rig.host.messages().empty());
        // The star drifted on behind the cloud and was taken back once it showed again.
        ASSERT_GT(rig.cycles.size(), lastLost + 10);
        for (std::size_t i = rig.cycles.size() - 5; i < rig.cycles.size(); ++i) {
            EXPECT_LT(std::abs(rig.cycles[i].offset.dx), 1000) << i;
        }
        const bool correctedAfter = std::any_of(
            rig.cycles.begin() + static_cast<std::ptrdiff_t>(lastLost) + 1, rig.cycles.end(),
            [](const GuideCycle& c) { return c.correction.x.Sends(); });
        EXPECT_TRUE(correctedAfter);
    }
}

// The number of lost cycles comes from the extension settings file; what is not a count of one
// or more leaves the default.
TEST(GuideLoopSim, TheLostCyclesComeFromTheExtensionFile) {
    GuideRig rig(0.3, false);
    const AppState& s = rig.program.state();
    EXPECT_EQ(LostCyclesLimit(s), kDefaultLostCycles);
    const std::string path = ExtensionSettings::PathUnder(s.root.Root());
    struct Case {
        const char* value;
        int32_t limit;
    };
    for (const Case c : {Case{"12", 12}, Case{"1", 1}, Case{"0", kDefaultLostCycles},
                         Case{"-3", kDefaultLostCycles}, Case{"7x", kDefaultLostCycles},
                         Case{"", kDefaultLostCycles}, Case{"99999999", 1000}}) {
        ExtensionSettings extension(path);
        extension.Set(kLostCyclesKey, c.value);
        ASSERT_TRUE(extension.Save());
        EXPECT_EQ(LostCyclesLimit(s), c.limit) << c.value;
    }
}

// "Start AutoGuiding" from the guider's menu guides without the dialog, once a star is picked;
// a press ends it like the dialog's loop.
TEST(GuideLoopSim, TheGuiderMenuCommandNeedsAPickAndEndsOnAPress) {
    GuideRig rig(0.3);
    AppState& s = rig.program.state();
    const Command* command = rig.program.commands().Find(CommandId::StartAutoGuidingFromGuider);
    ASSERT_TRUE(command && command->handler);
    rig.Pick();
    EXPECT_EQ(command->handler(s), CommandResult::Failed);
    ASSERT_EQ(rig.host.messages().size(), 1u);
    EXPECT_NE(rig.host.messages()[0].find("No guiding star selected"), std::string::npos);

    rig.host.ClearRecord();
    s.run.GuiderStarPicked = 1;
    const uint32_t start = rig.clock.Milliseconds();
    rig.host.RequestAbort();
    EXPECT_EQ(command->handler(s), CommandResult::Done);
    EXPECT_TRUE(rig.host.messages().empty());
    EXPECT_EQ(s.run.GuidingWithGuider, 0);
    // The guider was exposed (the dialog's first exposure is a second) before the press ended it.
    EXPECT_GE(rig.clock.Milliseconds() - start, 1000u);
}

// The first correction of a new loop takes up backlash only when it reverses the last direction
// sent, even by an earlier loop.
TEST(GuideLoopSim, TheLastDirectionIsCarriedIntoANewLoop) {
    // The first x pulse of a loop, with 2 px of backlash (500 ms at 4 px/s) taken up on a
    // reversal, after an earlier loop whose pulses went `previous`.
    const auto firstPulse = [](char previous) {
        GuideRig rig(0.3);
        rig.Pick();
        rig.guiding.maxCycles = 5;
        EXPECT_EQ(rig.Run().end, GuideEnd::Stopped);
        AppState& s = rig.program.state();
        EXPECT_EQ(s.guideDirections.lastX, 'w');
        if (previous != 'w')
            s.guideDirections.lastX = previous;
        s.settings.DefaultRaBacklash = 2;
        s.settings.IgnoreBacklash = 0;
        rig.Pick();
        EXPECT_EQ(rig.Run().end, GuideEnd::Stopped);
        for (const GuideCycle& c : rig.cycles)
            if (c.correction.x.Sends())
                return c.correction.x.amount;
        return int32_t{0};
    };
    const int32_t same = firstPulse('w');
    const int32_t reversed = firstPulse('e');
    EXPECT_GT(same, 0);
    EXPECT_LT(same, 500);
    EXPECT_GE(reversed, 500);
}

// Through the AO unit with the program's first letters: the tilts hold the star, and once the
// tilt has run past 50 steps the unit's mount bumps take it back, so it stays near there instead
// of growing with the drift (75 s at 0.3 px/s is over 500 steps).
TEST(GuideLoopSim, TheAoUnitHoldsTheStarAndItsBumpsKeepTheTiltInRange) {
    GuideRig rig(0.3);
    AppState& s = rig.program.state();
    s.settings.GuidingMode = 'A';
    // Whole bumps of 400 / 4 ms at the mount's 4 px/s: 0.4 px each, at most one per 700 ms.
    s.settings.AoHalfRate = 0;
    rig.guiding.aoStepsPerPixel = {25, 25};  // the simulated unit's
    rig.Pick();
    rig.guiding.maxMs = 75'000;
    const GuideLoopResult r = rig.Run();
    EXPECT_EQ(r.end, GuideEnd::Stopped);
    int tiltsX = 0;
    for (const GuideCycle& c : rig.cycles) {
        EXPECT_LT(std::abs(c.offset.dx), 1000) << c.timeMs;
        EXPECT_LT(std::abs(c.offset.dy), 1000) << c.timeMs;
        // A star run toward +x is tilted back with the +x letter.
        if (c.correction.x.Sends() && c.correction.x.direction == 'e')
            ++tiltsX;
    }
    EXPECT_GT(tiltsX, 20);
    EXPECT_TRUE(s.serialLink.bumped);
    EXPECT_EQ(s.serialLink.lastBumpLetter, 'T');
    EXPECT_LT(std::abs(s.serialLink.aoOffsetX), 120);
}

// The AO unit's mount bumps are sized by the rates that "Use Default"/"Use Trained" picks, as
// the telescope corrections and the AO training are: 400 steps over the rate in use.
TEST(GuideLoopSim, AoMountBumpsTakeTheRatesInUse) {
    struct Case {
        const char* name;
        bool trained;
        bool useTrained;
        const char* bump;  // the x bump goes by the Dec rate
    };
    for (const Case k : {Case{"untrained", false, false, "MT00066"},
                         Case{"trained, Use Default", true, false, "MT00066"},
                         Case{"trained, Use Trained", true, true, "MT00080"}}) {
        SCOPED_TRACE(k.name);
        GuideRig rig(0.3);
        AppState& s = rig.program.state();
        s.settings.GuidingMode = 'A';
        s.settings.DefaultRaRate = 6;
        s.settings.DefaultDecRate = 6;
        s.settings.AoHalfRate = 0;
        rig.guiding.aoStepsPerPixel = {25, 25};
        rig.guiding.telescope.Trained = k.trained;
        rig.guiding.telescope.UseTrained = k.useTrained;
        rig.guiding.telescope.TrainedRaRate = 2;
        rig.guiding.telescope.TrainedDecRate = 5;
        rig.Pick();
        rig.guiding.maxMs = 30'000;
        EXPECT_EQ(rig.Run().end, GuideEnd::Stopped);
        std::vector<std::string> bumps;
        for (const std::string& command : s.simEquipment->Record().ao)
            if (command[0] == 'M')
                bumps.push_back(command);
        ASSERT_FALSE(bumps.empty());
        for (const std::string& bump : bumps)
            EXPECT_EQ(bump, k.bump);
    }
}

// A guider camera turned half a turn sees every pulse go the wrong way: guiding with the first
// letters pushes the star away, and after both swap buttons it holds the star.
TEST(GuideLoopSim, ACameraTurnedRoundIsGuidedOncePastTheSwapButtons) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        GuideRig rig(0.3, true, 180);
        if (swapped) {
            GuiderDialog dialog(rig.program.state());
            std::string error;
            ASSERT_TRUE(dialog.Set("swap-e-w-direction", "1", error)) << error;
            ASSERT_TRUE(dialog.Set("swap-n-s-direction", "1", error)) << error;
        }
        rig.Pick();
        rig.guiding.maxCycles = 40;
        const GuideLoopResult r = rig.Run();
        int32_t farthest = 0;
        for (const GuideCycle& c : rig.cycles)
            farthest = std::max({farthest, std::abs(c.offset.dx), std::abs(c.offset.dy)});
        if (!swapped) {
            // Past 8 px the loop stops correcting and the star drifts on.
            EXPECT_GT(farthest, 8000);
            continue;
        }
        EXPECT_EQ(r.end, GuideEnd::Stopped);
        EXPECT_EQ(r.cycles, 40);
        EXPECT_LT(farthest, 1000);
    }
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

std::string Field(const ToolReport& r, const std::string& name) {
    for (const auto& [n, v] : r.fields)
        if (n == name)
            return v;
    return "<none>";
}

// A horizontal arm centred on (x, y) with 7 pixels each side.
bool HasArm(const ToolReport& r, int32_t x, int32_t y) {
    for (const ReportLine& l : r.lines)
        if (l.y0 == y && l.y1 == y && l.x0 == x - 7 && l.x1 == x + 8)
            return true;
    return false;
}

TEST(GuidingInfoReport, FieldsAndTheMovementCrossAtTenScreenPixelsAPixel) {
    GuideCycle c;
    c.measured = {{123, 45}, {4, 0}};
    c.offset = {1500, -2000};
    c.correction.x = {'e', 250};
    const StarPosition ref{{124, 44}, {9, 0}};
    const ToolReport r = GuidingInfoReport(c, ref, -12, 7, 'T');
    EXPECT_EQ(Field(r, "x"), "123.4");
    EXPECT_EQ(Field(r, "y"), "45.0");
    EXPECT_EQ(Field(r, "dx"), "1.5");
    EXPECT_EQ(Field(r, "dy"), "-2.0");
    EXPECT_EQ(Field(r, "Slew time x axis"), "  250");
    EXPECT_EQ(Field(r, "Slew time y axis"), "    0");
    EXPECT_EQ(Field(r, "x pos"), "-12");
    EXPECT_EQ(Field(r, "y pos"), "7");
    EXPECT_EQ(Field(r, "moving mount"), "T");
    // 578 + 15, 98 + 20.
    EXPECT_TRUE(HasArm(r, 593, 118));
    ASSERT_FALSE(r.rects.empty());
    EXPECT_TRUE(r.rects[0].filled);
    EXPECT_EQ(r.rects[0].left, 528);
    EXPECT_EQ(r.rects[0].top, 48);
    EXPECT_EQ(r.rects[0].right - r.rects[0].left, 100);
    EXPECT_EQ(Field(GuidingInfoReport(c, ref, 0, 0, '\0'), "moving mount"), "");
}

TEST(GuidingInfoReport, TheCrossIsDrawnOnlyWhileBothOffsetsAreBelow4400) {
    struct Case {
        int32_t dx, dy;
        bool drawn;
    };
    for (const Case k : {Case{4399, -4399, true}, Case{4400, 0, false}, Case{0, -4400, false}}) {
        SCOPED_TRACE(k.dx * 10000 + k.dy);
        GuideCycle c;
        c.offset = {k.dx, k.dy};
        const ToolReport r = GuidingInfoReport(c, {{100, 100}, {0, 0}}, 0, 0, '\0');
        EXPECT_EQ(HasArm(r, 578 + k.dx / 100, 98 - k.dy / 100), k.drawn);
    }
}

}  // namespace
}  // namespace qdm
