// Main-camera guiding and its training run whole against the simulator on the virtual clock:
// guide frames read from the simulated main sensor, pulses through the camera's guide port to the
// simulated mount, whose guide rate is the truth the training is checked against.

#include "commands/main_camera_guiding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera_commands.h"
#include "commands/program.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// The program's first letters, which the simulated mount agrees with.
constexpr std::array<char, 4> kSimMountLetters{'n', 's', 'e', 'w'};

struct RigSetup {
    double guideRate = 4.0;
    double driftX = 0.0;
    double driftY = 0.0;
    std::array<char, 4> letters = kSimMountLetters;
};

class MainGuideRig {
  public:
    explicit MainGuideRig(const RigSetup& setup = {}) : program(Options(setup), host, &clock) {
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';
        s.settings.GuideMaskRadius = 12;
        s.settings.IgnoreDrift = 0;
        const auto rate = static_cast<int16_t>(setup.guideRate);
        s.settings.MainRaRate = rate;
        s.settings.MainDecRate = rate;
        s.settings.MountDirections = setup.letters;
        s.exposure.ExposureRange = 't';
        s.exposure.ExposureValue = 5;
        s.exposure.BinFocusFrame = 0;
        // The first use reads the settings file again: let it find these.
        EXPECT_EQ(SaveSettings(s.SettingsFile(), s.settings, s.fits), 0);
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
    }

    // A full frame, and the brightest pixel well inside it as the picked star. The simulated
    // camera reads the guide frame exactly at the focus origin, not from the sensor's 30-row
    // boundaries the placement allows for, so only rows near such a boundary are taken: the
    // star then lies inside the search box around the placed position.
    void Pick() {
        AppState& s = program.state();
        CameraContext camera{s.cameraLink, host, clock};
        MainReadout readout;
        readout.exposureMs = 500;
        ASSERT_EQ(TakeMainExposure(camera, s.frames, readout), LinkStatus::Ok);
        const uint16_t* image = s.frames.ImageFrame();
        const int32_t w = s.frames.Geometry.Width;
        uint16_t peak = 0;
        for (int32_t y = 200; y < s.frames.Geometry.Height - 200; ++y)
            for (int32_t x = 200; x < w - 200; ++x)
                if ((y - 64) % 30 < 8 && image[y * w + x] > peak) {
                    peak = image[y * w + x];
                    picked = {x, y};
                }
        s.mouse.MarkedStar = picked;
        s.mouse.StarMarked = 1;
        host.ClearRecord();
    }

    AppState& state() { return program.state(); }

    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;
    IntPair picked{0, 0};

  private:
    ProgramOptions Options(const RigSetup& setup) {
        ProgramOptions o;
        o.root = dir.path();
        o.sim.mount = {setup.driftX, setup.driftY, 0.0, 240.0, 0.02, 1};
        o.sim.sky.hotPixels = 0;
        o.sim.equipment.rates.guide = setup.guideRate;
        return o;
    }
};

bool Shown(const ScriptHost& host, const std::string& text) {
    for (const auto& m : host.messages())
        if (m == text)
            return true;
    return false;
}

TEST(MainCameraGuiding, APressEndsGuidingAndPutsEverythingBack) {
    MainGuideRig rig;
    rig.Pick();
    AppState& s = rig.state();
    int32_t passes = 0;
    bool guideDisplayWhileRunning = false;
    const MainGuideResult r = RunMainCameraGuiding(s, {}, [&](const MainGuidePass& pass) {
        EXPECT_TRUE(pass.found);
        guideDisplayWhileRunning = s.frames.GuideDisplay != 0 && s.guide.GuideFrameMode != 0;
        // Clicks during guiding may move the marked star; the end puts the pick back.
        s.mouse.MarkedStar = {1, 1};
        if (++passes == 3)
            rig.host.RequestAbort();
    });
    EXPECT_EQ(r.end, MainGuideEnd::Pressed);
    EXPECT_EQ(r.passes, 3);
    EXPECT_TRUE(guideDisplayWhileRunning);
    EXPECT_EQ(s.frames.GuideDisplay, 0);
    EXPECT_EQ(s.guide.GuideFrameMode, 0);
    EXPECT_TRUE(Shown(rig.host, "AutoGuiding Terminated"));
    EXPECT_EQ(rig.host.messages().back(), "AutoGuiding Terminated");
    // The focus frame followed the star while guiding; afterwards it is back in the middle.
    EXPECT_EQ(s.frames.FocusOrigin.x, 1392 / 2 - 64);
    EXPECT_EQ(s.frames.FocusOrigin.y, 1040 / 2 - 64);
    EXPECT_EQ(s.mouse.MarkedStar.x, rig.picked.x);
    EXPECT_EQ(s.mouse.MarkedStar.y, rig.picked.y);
    EXPECT_GE(rig.host.beeps(), 1);
    EXPECT_EQ(rig.host.openReports().count(kMainGuidingInfoWindow), 0u);
    ASSERT_EQ(rig.host.publishedReports().size(), 1u);
    EXPECT_EQ(rig.host.publishedReports()[0].window, kMainGuidingInfoWindow);
}

TEST(MainCameraGuiding, TheBatchToolsPassesFieldEndsTheCommand) {
    MainGuideRig rig;
    rig.Pick();
    const Command& start = *rig.program.commands().Find(CommandId::StartAutoGuiding);
    ASSERT_TRUE(start.dialog);
    // The batch tool hands the fields to the window when it opens.
    rig.host.QueueDialog({{"passes", "4"}});
    EXPECT_EQ(start.handler(rig.state()), CommandResult::Done);
    EXPECT_TRUE(rig.host.scriptErrors().empty());
    EXPECT_EQ(rig.host.messages().back(), "AutoGuiding Terminated");
    EXPECT_EQ(rig.host.unusedDialogs(), 0u);
}

TEST(MainCameraGuiding, TheStarIsTakenAsReferenceInTheMiddleOfTheGuideFrame) {
    MainGuideRig rig;
    rig.Pick();
    MainCameraGuiding guiding;
    guiding.maxPasses = 1;
    const MainGuideResult r = RunMainCameraGuiding(rig.state(), guiding);
    // The frame is centred on the picked pixel, and the two measurements from the placed
    // position end on the star, within a pixel of the frame's middle.
    EXPECT_EQ(r.end, MainGuideEnd::Pressed);
    EXPECT_NEAR(r.reference.whole.x, 64, 1);
    EXPECT_NEAR(r.reference.whole.y, 64, 1);
    // The placement is reported before the loop starts.
    ASSERT_FALSE(rig.host.messages().empty());
    EXPECT_EQ(rig.host.messages()[0].rfind("xcent=", 0), 0u) << rig.host.messages()[0];
}

TEST(MainCameraGuiding, ADriftingStarIsHeld) {
    MainGuideRig rig({4.0, 0.3, 0.15});
    rig.Pick();
    MainCameraGuiding guiding;
    guiding.maxPasses = 60;
    std::vector<MainGuidePass> passes;
    const uint32_t start = rig.clock.Milliseconds();
    const MainGuideResult r = RunMainCameraGuiding(
        rig.state(), guiding, [&](const MainGuidePass& p) { passes.push_back(p); });
    EXPECT_EQ(r.end, MainGuideEnd::Pressed);
    ASSERT_EQ(passes.size(), 60u);
    // Unguided, the drift would carry the star this far over the run.
    const double seconds = (rig.clock.Milliseconds() - start) / 1000.0;
    EXPECT_GT(0.3 * seconds, 10.0);
    int westPulses = 0;
    for (const MainGuidePass& p : passes) {
        ASSERT_TRUE(p.found);
        EXPECT_LT(std::abs(p.offset.dx), 1000);
        EXPECT_LT(std::abs(p.offset.dy), 1000);
        // A star running toward +x is taken back with the -x letter.
        if (p.correction.x.Sends()) {
            EXPECT_EQ(p.correction.x.direction, 'w');
            ++westPulses;
        }
    }
    EXPECT_GT(westPulses, 10);
}

TEST(MainCameraGuiding, TheSequencersCorrectionMeasuresAtTheReferenceAndPulses) {
    MainGuideRig rig;
    AppState& s = rig.state();
    // Guiding as the sequencer runs it, with a guide frame just read: a flat sky and a 3 x 3
    // star centred on (65, 63), while the reference is (64, 64). The centroid's sums start at
    // 1, so it finds 64.9, 62.9: 0.9 px toward +x and 1.1 px toward -y.
    s.frames.GuideDisplay = 1;
    s.guide.GuideFrameMode = 1;
    s.mouse.StarMaskRadius = 12;
    constexpr int32_t w = 128;
    uint16_t* image = s.frames.ImageFrame();
    for (int32_t i = 0; i < w * w; ++i)
        image[i] = 1000;
    for (int32_t y = 62; y <= 64; ++y)
        for (int32_t x = 64; x <= 66; ++x)
            image[y * w + x] = 30000;
    s.stars.MainCameraRef = {{64, 64}, {0, 0}};
    s.guideDirections = {};
    EXPECT_TRUE(MainCameraCorrection(s));
    // dx = -900 takes the -x letter, dy = 1100 the +y letter.
    EXPECT_EQ(s.guideDirections.lastX, 'w');
    EXPECT_EQ(s.guideDirections.lastY, 'n');
    EXPECT_EQ(rig.host.beeps(), 2);

    // "Turn off North Corrections" holds back the +y pulse.
    s.settings.NoNorthCorrections = 1;
    s.guideDirections = {};
    EXPECT_TRUE(MainCameraCorrection(s));
    EXPECT_EQ(s.guideDirections.lastX, 'w');
    EXPECT_EQ(s.guideDirections.lastY, 0);

    // A reference whose box leaves the frame: nothing measured, nothing sent.
    s.stars.MainCameraRef = {{2, 64}, {0, 0}};
    s.guideDirections = {};
    EXPECT_FALSE(MainCameraCorrection(s));
    EXPECT_EQ(s.guideDirections.lastX, 0);
    EXPECT_EQ(s.guideDirections.lastY, 0);
}

TEST(MainCameraGuiding, WithoutATelescopeInterfaceNothingHappens) {
    MainGuideRig rig;
    rig.Pick();
    rig.state().settings.TelescopeInterface = 'n';
    EXPECT_EQ(RunMainCameraGuiding(rig.state(), {}).end, MainGuideEnd::NotStarted);
    EXPECT_FALSE(RunMainCameraTraining(rig.state()).completed);
    EXPECT_TRUE(rig.host.messages().empty());
    EXPECT_EQ(rig.state().frames.GuideDisplay, 0);
}

TEST(MainCameraGuiding, TheWindowShowsPositionAndScaledOffset) {
    struct Case {
        StarPosition measured;
        GuideOffset offset;
        const char* x;
        const char* y;
        const char* dx;
        const char* dy;
    };
    for (const Case& c : {Case{{{100, 50}, {3, 7}}, {-190, 95}, "100.3", "50.7", "-10.0", "5.0"},
                          Case{{{64, 64}, {0, 0}}, {1000, -38}, "64.0", "64.0", "52.6", "-2.0"}}) {
        const ToolReport r = MainGuidingInfoReport(c.measured, c.offset);
        EXPECT_EQ(r.window, "Guiding Info");
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"x", c.x}, {"y", c.y}, {"dx", c.dx}, {"dy", c.dy}};
        EXPECT_EQ(r.fields, expected);
    }
}

TEST(MainCameraTraining, RatesMatchTheMountsGuideRate) {
    struct Case {
        const char* name;
        double guideRate;
        int32_t trainTime;
        std::array<char, 4> letters;
    };
    for (const Case& c : {Case{"4 px/s, 1 s", 4.0, 1, kSimMountLetters},
                          Case{"3 px/s, 2 s", 3.0, 2, kSimMountLetters},
                          Case{"swapped letters", 4.0, 1, {'s', 'n', 'w', 'e'}}}) {
        SCOPED_TRACE(c.name);
        RigSetup setup;
        setup.guideRate = c.guideRate;
        setup.letters = c.letters;
        MainGuideRig rig(setup);
        AppState& s = rig.state();
        s.settings.MainTrainTime = c.trainTime;
        s.settings.MainRaRate = 1;
        s.settings.MainDecRate = 1;
        ASSERT_EQ(SaveSettings(s.SettingsFile(), s.settings, s.fits), 0);
        rig.Pick();
        const MainTrainingResult r = RunMainCameraTraining(s);
        ASSERT_TRUE(r.completed);
        // Each move is measured to the whole pixel, so a rate can come out one low.
        const int32_t rate = static_cast<int32_t>(c.guideRate);
        EXPECT_GE(r.raRate, rate - 1);
        EXPECT_LE(r.raRate, rate);
        EXPECT_GE(r.decRate, rate - 1);
        EXPECT_LE(r.decRate, rate + 1);
        // The simulated mount has no backlash.
        EXPECT_LE(r.raBacklash, 1);
        EXPECT_LE(r.decBacklash, 1);
        EXPECT_EQ(s.frames.GuideDisplay, 0);
        EXPECT_EQ(s.frames.TrainDisplay, 0);
        EXPECT_EQ(s.guide.GuideFrameMode, 0);

        ProgramSettings saved;
        FitsDetails fits;
        ASSERT_EQ(LoadSettings(s.SettingsFile(), saved, fits, rig.host), 0);
        EXPECT_EQ(saved.MainRaRate, r.raRate);
        EXPECT_EQ(saved.MainDecRate, r.decRate);
        EXPECT_EQ(saved.MainRaBacklash, r.raBacklash);
        EXPECT_EQ(saved.MainDecBacklash, r.decBacklash);
        char text[128];
        std::snprintf(
            text, sizeof text, "slewx = %5d, slewy = %5d\nbacklashx = %5d, backlashy = %5d",
            saved.MainRaRate, saved.MainDecRate, saved.MainRaBacklash, saved.MainDecBacklash);
        EXPECT_TRUE(Shown(rig.host, text)) << rig.host.messages().back();
    }
}

TEST(MainCameraTraining, AMountThatDoesNotMoveGivesRatesOfOne) {
    RigSetup setup;
    setup.guideRate = 0.0;
    MainGuideRig rig(setup);
    rig.Pick();
    AppState& s = rig.state();
    const MainTrainingResult r = RunMainCameraTraining(s);
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(
        Shown(rig.host, "slewx =     0, slewy =     0\nbacklashx =     0, backlashy =     0"));
    EXPECT_EQ(s.settings.MainRaRate, 1);
    EXPECT_EQ(s.settings.MainDecRate, 1);
}

TEST(MainCameraTraining, AStarThatCannotBeMeasuredAbandonsTheTraining) {
    MainGuideRig rig;
    AppState& s = rig.state();
    s.settings.MainRaRate = 7;
    ASSERT_EQ(SaveSettings(s.SettingsFile(), s.settings, s.fits), 0);
    // Against the left edge the search box leaves the guide frame.
    s.mouse.MarkedStar = {3, 500};
    const MainTrainingResult r = RunMainCameraTraining(s);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(Shown(rig.host, "Find centre failed - outside image area"));
    for (const auto& m : rig.host.messages())
        EXPECT_EQ(m.find("slewx"), std::string::npos);
    EXPECT_EQ(s.settings.MainRaRate, 7);
    EXPECT_EQ(s.frames.GuideDisplay, 0);
    EXPECT_EQ(s.frames.TrainDisplay, 0);
    EXPECT_EQ(s.guide.GuideFrameMode, 0);
}

}  // namespace
}  // namespace qdm
