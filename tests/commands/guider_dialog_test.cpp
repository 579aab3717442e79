// "Auto Guider Camera Control" against the simulator on the virtual clock: the pick on the
// guider picture, the telescope and AO trainings driven from the dialog, the calibration choice
// and the settings it writes at once.

#include "commands/guider_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "camera/camera_commands.h"
#include "commands/program.h"
#include "core/messages.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class GuiderDialogRig {
  public:
    GuiderDialogRig() : program(Options(), host, &clock), dialog(program.state()) {
        AppState& s = program.state();
        s.settings.TelescopeInterface = 'b';  // pulses through the camera's guide port
        s.settings.TrainTime = 4;
        s.settings.GuideMaskRadius = 20;
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
        Set("unit", "tenths");
        Set("value", "5");
    }

    void Set(const char* name, const char* value) {
        std::string error;
        EXPECT_TRUE(dialog.Set(name, value, error)) << name << ": " << error;
    }

    // The brightest pixel of the middle of a fresh guider frame, in dialog co-ordinates.
    IntPair BrightestStar() {
        CameraContext camera{program.state().cameraLink, host, clock};
        GuiderExposure exposure;
        exposure.range = 't';
        exposure.value = 5;
        EXPECT_EQ(TakeGuiderExposure(camera, program.state().frames, exposure), LinkStatus::Ok);
        const uint16_t* g = program.state().frames.GuideFrame();
        IntPair best{0, 0};
        uint16_t peak = 0;
        for (int32_t y = 100; y < 190; ++y)
            for (int32_t x = 100; x < 400; ++x)
                if (g[y * kGuideWidth + x] > peak) {
                    peak = g[y * kGuideWidth + x];
                    best = {x, y};
                }
        // A bright star saturates into a plateau; its middle is the star's centre.
        int64_t sx = 0;
        int64_t sy = 0;
        int64_t n = 0;
        for (int32_t y = best.y; y < best.y + 12; ++y)
            for (int32_t x = best.x - 12; x < best.x + 12; ++x)
                if (g[y * kGuideWidth + x] == peak) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        return {static_cast<int32_t>(sx / n) + 10, static_cast<int32_t>(sy / n) + 45};
    }

    void Pick() {
        const IntPair at = BrightestStar();
        Set("select-guide-star", "1");
        // A click two pixels off the star: the three passes pull it onto the centre.
        dialog.Release(at.x + 2, at.y - 2);
    }

    ProgramSettings Stored() {
        ProgramSettings s;
        FitsDetails f;
        EXPECT_EQ(LoadSettings(program.state().SettingsFile(), s, f, host), 0);
        return s;
    }

    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;
    GuiderDialog dialog;

  private:
    ProgramOptions Options() {
        ProgramOptions o;
        o.root = dir.path();
        o.sim.mount = {0.0, 0.0, 0.0, 240.0, 0.0, 1};
        o.sim.sky.hotPixels = 0;
        o.sim.sky.brightestFlux = 8e6;
        o.sim.sky.faintestFlux = 2e6;
        o.sim.equipment.rates.guide = 4.0;
        o.sim.equipment.aoStepsPerPixel = 5.0;
        return o;
    }
};

TEST(GuiderDialog, PickRefusesClicksNearTheEdgeAndCentresOnTheStar) {
    GuiderDialogRig rig;
    // A small box: a neighbour's light would pull the centre off the brightest pixel.
    rig.program.state().settings.GuideMaskRadius = 8;
    rig.Set("select-guide-star", "1");
    // r = 8: x from 18 to 502, y from 53 to 327.
    for (const IntPair click :
         {IntPair{17, 100}, IntPair{503, 100}, IntPair{100, 52}, IntPair{100, 328}}) {
        SCOPED_TRACE(click.x * 1000 + click.y);
        const std::size_t before = rig.host.messages().size();
        rig.dialog.Release(click.x, click.y);
        ASSERT_EQ(rig.host.messages().size(), before + 1);
        EXPECT_TRUE(rig.dialog.PickArmed());
        EXPECT_FALSE(rig.dialog.Picked());
    }
    rig.Pick();
    ASSERT_TRUE(rig.dialog.Picked());
    EXPECT_FALSE(rig.dialog.PickArmed());
    const StarPosition& ref = rig.program.state().stars.GuideStarRef;
    const IntPair star = rig.BrightestStar();
    EXPECT_NEAR(ref.whole.x, star.x - 10, 1);
    EXPECT_NEAR(ref.whole.y, star.y - 45, 1);
    EXPECT_EQ(rig.dialog.Get("selected-x"), std::to_string(ref.whole.x));
    char text[64];
    std::snprintf(text, sizeof text, "x position = %5d\ny position = %5d", ref.whole.x,
                  ref.whole.y);
    EXPECT_NE(rig.host.messages().back().find(text), std::string::npos);
}

TEST(GuiderDialog, TelescopeTrainingFromTheDialogThenUseDefaultToggles) {
    GuiderDialogRig rig;
    // Without a picked star "Train" does nothing.
    rig.Set("train", "1");
    EXPECT_FALSE(rig.program.state().guiderTraining.Trained);
    EXPECT_EQ(rig.dialog.Get("use-default"), "Use Defaults");
    rig.Set("use-default", "1");
    EXPECT_EQ(rig.dialog.Get("use-default"), "Use Defaults");

    rig.Pick();
    rig.Set("train", "1");
    const TelescopeTraining& t = rig.program.state().guiderTraining;
    ASSERT_TRUE(t.Trained);
    EXPECT_TRUE(t.UseTrained);
    // The simulated mount moves 4 px/s with no rotation: West is -x.
    EXPECT_NEAR(t.TrainedRa.x, -4, 1);
    EXPECT_NEAR(t.TrainedRaRate, 4, 1);
    EXPECT_NE(rig.host.messages().back().find("slew RA = "), std::string::npos);
    EXPECT_EQ(rig.dialog.Caption(), kGuiderCaption);
    EXPECT_FALSE(rig.dialog.Training());
    EXPECT_EQ(rig.dialog.Get("latest-r-a"), std::to_string(t.TrainedRaRate));

    EXPECT_EQ(rig.dialog.Get("use-default"), "Use Defaults");
    rig.Set("use-default", "1");
    EXPECT_FALSE(t.UseTrained);
    EXPECT_EQ(rig.dialog.Get("use-default"), "Use Trained");
    rig.Set("use-default", "1");
    EXPECT_TRUE(t.UseTrained);
    EXPECT_EQ(rig.dialog.Get("use-default"), "Use Defaults");

    // "Save Latest" makes the trained figures the stored defaults.
    rig.Set("save-latest", "1");
    EXPECT_EQ(rig.Stored().DefaultRaRate, t.TrainedRaRate);
    EXPECT_EQ(rig.Stored().DefaultDecRate, t.TrainedDecRate);
}

TEST(GuiderDialog, StartTakesTheGuiderFramesAskedFor) {
    GuiderDialogRig rig;
    const uint32_t before = rig.clock.Milliseconds();
    rig.Set("start", "3");
    // Three exposures of half a second each, and the loop has returned.
    EXPECT_GE(rig.clock.Milliseconds() - before, 1500u);
    const uint16_t* g = rig.program.state().frames.GuideFrame();
    EXPECT_GT(*std::max_element(g, g + kGuideWidth * kGuideHeight), 0);
}

TEST(GuiderDialog, AoTrainingStoresItsStepsPerPixel) {
    GuiderDialogRig rig;
    rig.Pick();
    rig.Set("ao-train", "1");
    // 25 steps a tilt at 5 steps a pixel.
    const ProgramSettings stored = rig.Stored();
    EXPECT_EQ(stored.AoLatestLeftRight, 5);
    EXPECT_EQ(stored.AoLatestUpDown, 5);
    EXPECT_EQ(rig.dialog.Get("ao-use-default"), "Use Defaults");
    rig.Set("ao-save-latest", "1");
    EXPECT_EQ(rig.Stored().AoDefaultLeftRight, 5);
    EXPECT_EQ(rig.dialog.Get("ao-up-down"), "5");
}

TEST(GuiderDialog, SwapsPortsAndModesAreWrittenAtOnce) {
    GuiderDialogRig rig;
    using Letters = std::array<char, 4>;
    rig.Set("swap-n-s-direction", "1");
    EXPECT_EQ(rig.Stored().MountDirections, (Letters{'s', 'n', 'e', 'w'}));
    rig.Set("swap-e-w-direction", "1");
    EXPECT_EQ(rig.Stored().MountDirections, (Letters{'s', 'n', 'w', 'e'}));
    rig.Set("swap-left-right", "1");
    EXPECT_EQ(rig.Stored().AoTiltDirections, (Letters{'n', 's', 'w', 'e'}));
    rig.Set("swap-up-down", "1");
    EXPECT_EQ(rig.Stored().AoTiltDirections, (Letters{'s', 'n', 'w', 'e'}));
    rig.Set("swap-mount-n-s", "1");
    EXPECT_EQ(rig.Stored().AoMountDirections, (Letters{'S', 'N', 'T', 'W'}));
    rig.Set("swap-mount-e-w", "1");
    EXPECT_EQ(rig.Stored().AoMountDirections, (Letters{'S', 'N', 'W', 'T'}));

    struct Port {
        const char* button;
        int16_t stored;
    };
    for (const Port p : {Port{"ser-1", 1}, Port{"pc", 3}, Port{"ser-2", 0}}) {
        rig.Set("ao-port", p.button);
        EXPECT_EQ(rig.Stored().AoPort, p.stored) << p.button;
    }
    rig.Set("ao-mode", "1");
    EXPECT_EQ(rig.Stored().AoBitMode, 1);
    EXPECT_EQ(rig.dialog.Get("ao-mode-text"), "Parallel");
    rig.Set("guiding-mode", "1");
    EXPECT_EQ(rig.Stored().GuidingMode, 'A');
    EXPECT_EQ(rig.dialog.Get("guiding-mode-text"), "AO Unit");

    rig.Set("default-r-a", "9");
    rig.Set("default-dec-backlash", "3");
    rig.Set("change-defaults", "1");
    EXPECT_EQ(rig.Stored().DefaultRaRate, 9);
    EXPECT_EQ(rig.Stored().DefaultDecBacklash, 3);
    std::string error;
    EXPECT_FALSE(rig.dialog.Set("default-r-a", "50", error));
    EXPECT_FALSE(rig.dialog.Set("start-guiding", "1", error));
}

TEST(GuiderDialog, ExposureUnitResetsTheValueAndBoundsIt) {
    GuiderDialogRig rig;
    struct Case {
        const char* unit;
        const char* reset;
        const char* highest;
        const char* beyond;
    };
    for (const Case c : {Case{"hundredths", "5", "500", "501"}, Case{"tenths", "5", "100", "101"},
                         Case{"seconds", "1", "10", "11"}}) {
        rig.Set("unit", c.unit);
        EXPECT_EQ(rig.dialog.Get("value"), c.reset) << c.unit;
        rig.Set("value", c.highest);
        EXPECT_EQ(rig.dialog.Get("value"), c.highest);
        std::string error;
        EXPECT_FALSE(rig.dialog.Set("value", c.beyond, error)) << c.unit;
    }
}

}  // namespace
}  // namespace qdm
