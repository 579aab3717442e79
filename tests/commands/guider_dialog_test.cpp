// "Auto Guider Camera Control" against the simulator on the virtual clock: the pick on the
// guider picture, the telescope and AO trainings driven from the dialog, the calibration choice
// and the settings it writes at once.

#include "commands/guider_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/camera_commands.h"
#include "commands/program.h"
#include "core/messages.h"
#include "core/settings.h"
#include "sim/equipment.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class GuiderDialogRig {
  public:
    explicit GuiderDialogRig(double driftX = 0.0, double skyPerSecond = 30.0, int32_t hotPixels = 0)
        : program(Options(driftX, skyPerSecond, hotPixels), host, &clock), dialog(program.state()) {
        AppState& s = program.state();
        // The folder of the guider picture, as the program's start-up makes it.
        std::filesystem::create_directories(
            std::filesystem::path(dialog.GuiderBitmapPath()).parent_path());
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
        const IntPair best =
            test::BrightestGuiderSample(program.state().frames, 100, 400, 100, 190);
        const uint16_t peak = g[best.y * kGuideWidth + best.x];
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
    ProgramOptions Options(double driftX, double skyPerSecond, int32_t hotPixels) {
        ProgramOptions o;
        o.root = dir.path();
        o.sim.mount = {driftX, 0.0, 0.0, 240.0, 0.0, 1};
        o.sim.sky.hotPixels = hotPixels;
        o.sim.sky.backgroundPerSecond = skyPerSecond;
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
    const StarPosition& ref = rig.program.state().stars.GuiderStarRef;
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
    // The face is shown each step's measured position while the training runs.
    std::vector<IntPair> steps;
    rig.dialog.SetFrameShown([&] {
        if (const auto at = rig.dialog.TrainingStar())
            steps.push_back(*at);
    });
    rig.Set("train", "1");
    rig.dialog.SetFrameShown({});
    EXPECT_FALSE(rig.dialog.TrainingStar());
    ASSERT_FALSE(steps.empty());
    // The 0.4 s pulse west and the two of 4 s, at 4 px/s, move the star 1.6 + 32 px in x.
    // West is -x on the simulated guider.
    const int32_t west = std::min_element(steps.begin(), steps.end(), [](IntPair a, IntPair b) {
                             return a.x < b.x;
                         })->x;
    EXPECT_NEAR(rig.program.state().stars.GuiderStarRef.whole.x - west, 33, 2);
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
}

TEST(GuiderDialog, MoveArrowsDriveTheMountByTheGuidingMode) {
    GuiderDialogRig rig;
    SimEquipment& sim = *rig.program.state().simEquipment;
    struct Arrow {
        const char* name;
        uint8_t relay;      // n 4, s 2, w 1, e 8 with the letters as they start
        const char* lx200;  // after the link's slew speed "#:RS#"
        const char* ao;
    };
    const Arrow arrows[] = {
        {"move-up", 4, "#:Mn#", "MN00100"},
        {"move-down", 2, "#:Ms#", "MS00100"},
        {"move-left", 1, "#:Mw#", "MW00100"},
        {"move-right", 8, "#:Me#", "MT00100"},
    };
    for (const Arrow& a : arrows) {
        rig.program.state().settings.TelescopeInterface = 'b';
        rig.Set(a.name, "1");
        EXPECT_EQ(sim.Record().relays, a.relay) << a.name;
        EXPECT_TRUE(rig.program.state().serialLink.moving);
        // Another arrow while one is held leaves the first relay alone.
        rig.Set(a.name == arrows[0].name ? "move-down" : "move-up", "1");
        EXPECT_EQ(sim.Record().relays, a.relay) << a.name;
        rig.Set(a.name, "0");
        EXPECT_EQ(sim.Record().relays, 0) << a.name;
        EXPECT_FALSE(rig.program.state().serialLink.moving);

        rig.program.state().settings.TelescopeInterface = 'l';
        const std::size_t sent = sim.Record().lx200.size();
        rig.Set(a.name, "1");
        rig.Set(a.name, "0");
        const auto lx200 = sim.Record().lx200;
        EXPECT_EQ(std::vector<std::string>(lx200.begin() + static_cast<std::ptrdiff_t>(sent),
                                           lx200.end()),
                  (std::vector<std::string>{"#:RS#", a.lx200, "#:Qn#", "#:Qs#", "#:Qe#", "#:Qw#"}))
            << a.name;
    }

    // Through the AO unit each press is one fixed bump and a release sends nothing.
    rig.Set("guiding-mode", "1");
    for (const Arrow& a : arrows) {
        const std::size_t sent = sim.Record().ao.size();
        rig.Set(a.name, "1");
        rig.Set(a.name, "0");
        const auto ao = sim.Record().ao;
        EXPECT_EQ(
            std::vector<std::string>(ao.begin() + static_cast<std::ptrdiff_t>(sent), ao.end()),
            std::vector<std::string>{a.ao})
            << a.name;
    }
    EXPECT_EQ(sim.Record().relays, 0);
}

TEST(GuiderDialog, AnAppliedDarkFrameTakesTheSkyOffLaterFramesAndLeavesTheStar) {
    // A bright sky: about 40 of the guider's 8-bit levels in half a second.
    GuiderDialogRig rig(0.0, 20'000.0);
    AppState& state = rig.program.state();
    const auto applyField = [&rig] {
        for (const DialogField& f : rig.dialog.Fields())
            if (f.name == "apply-darkframe")
                return f;
        return DialogField{};
    };
    std::string error;
    EXPECT_FALSE(applyField().enabled);
    EXPECT_FALSE(rig.dialog.Set("apply-darkframe", "1", error));

    rig.Set("take-darkframe", "1");
    ASSERT_TRUE(applyField().enabled);
    const uint16_t* dark = state.frames.GuideFrame3();
    std::vector<uint16_t> sorted(dark, dark + kGuideSamples);
    std::nth_element(sorted.begin(), sorted.begin() + kGuideSamples / 2, sorted.end());
    const uint16_t darkSky = sorted[kGuideSamples / 2];
    const auto peak = [](const uint16_t* frame) {
        return static_cast<std::size_t>(std::max_element(frame, frame + kGuideSamples) - frame);
    };
    const std::size_t darkStar = peak(dark);
    ASSERT_GT(darkSky, 0);
    ASSERT_GT(dark[darkStar], 4 * darkSky);

    // Move the stars away from where the dark holds them: 5 s at the guide rate of 4 px/s.
    rig.Set("move-left", "1");
    rig.clock.Advance(5000);
    rig.Set("move-left", "0");
    rig.Set("apply-darkframe", "1");
    rig.Set("start", "1");

    const uint16_t* g = state.frames.GuideFrame();
    sorted.assign(g, g + kGuideSamples);
    std::nth_element(sorted.begin(), sorted.begin() + kGuideSamples / 2, sorted.end());
    EXPECT_LT(sorted[kGuideSamples / 2], darkSky / 8);
    // The sky where the dark's star was is now below the dark: it clamps at 0.
    EXPECT_EQ(g[darkStar], 0);
    const std::size_t star = peak(g);
    EXPECT_GT(g[star], dark[darkStar] / 2);
    const auto column = [](std::size_t i) { return static_cast<int32_t>(i % kGuideWidth); };
    EXPECT_GE(std::abs(column(star) - column(darkStar)), 10);

    // Guiding started from elsewhere cleans its frames the same way.
    EXPECT_TRUE(GuiderGuidingFromState(state).exposure.cleaning.applyDark);
}

TEST(GuiderDialog, TheMedianFilterTakesLoneHotPixelsOutOfEveryGuiderFrame) {
    GuiderDialogRig rig(0.0, 30.0, 60);
    rig.Set("unit", "seconds");
    rig.Set("value", "5");
    // A sample standing far above all eight neighbours: a star's profile never does.
    const auto spikes = [&rig] {
        const uint16_t* g = rig.program.state().frames.GuideFrame();
        int count = 0;
        for (int32_t y = 1; y < kGuideHeight - 1; ++y)
            for (int32_t x = 1; x < kGuideWidth - 1; ++x) {
                int32_t around = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        if (dx != 0 || dy != 0)
                            around = std::max<int32_t>(around, g[(y + dy) * kGuideWidth + x + dx]);
                count += g[y * kGuideWidth + x] > around + 20 * 256 ? 1 : 0;
            }
        return count;
    };
    rig.Set("start", "1");
    ASSERT_GE(spikes(), 5);
    rig.Set("apply-median-filter-to-all-images", "1");
    rig.Set("start", "1");
    EXPECT_EQ(spikes(), 0);
    EXPECT_TRUE(GuiderGuidingFromState(rig.program.state()).exposure.cleaning.median);
}

TEST(GuiderDialog, StretchSetsThePicturesBlackLevelAndCurve) {
    GuiderDialogRig rig;
    rig.Set("start", "1");
    // High bytes 10, 11, 200 and 253 at the start of the bottom row, the first row in the file.
    uint16_t* g = rig.program.state().frames.GuideFrame();
    uint16_t* bottom = g + static_cast<std::size_t>(kGuideHeight - 1) * kGuideWidth;
    const uint16_t fixture[] = {10 * 256 + 99, 11 * 256, 200 * 256 + 255, 253 * 256};
    std::copy(std::begin(fixture), std::end(fixture), bottom);
    const auto file = [&rig] {
        std::ifstream in(rig.dialog.GuiderBitmapPath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    constexpr std::size_t kPalette = 54;
    constexpr std::size_t kPixels = 1078;

    rig.Set("stretch-min", "11");  // black level 10
    std::vector<uint8_t> bmp = file();
    ASSERT_EQ(bmp.size(), 146'078u);
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + kPixels, bmp.begin() + kPixels + 4),
              (std::vector<uint8_t>{0, 1, 190, 253}));
    EXPECT_EQ(bmp[kPalette + 4 * 51], 51);  // linear until the stretch is applied

    rig.Set("stretch-max", "4");
    rig.Set("apply-stretch-to-guider-images", "1");
    bmp = file();
    // 4 x 255 x 0.2 / (0.2 x 3 + 1) = 127.5 and 4 x 255 x 0.6 / (0.6 x 3 + 1) = 218.57...
    for (const auto& [entry, grey] :
         {std::pair{51, 127}, std::pair{153, 218}, std::pair{0, 0}, std::pair{255, 255}}) {
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_EQ(bmp[kPalette + 4 * static_cast<std::size_t>(entry) + channel], grey) << entry;
    }
}

TEST(GuiderDialog, StartGuidingWithoutAPickIsRefused) {
    GuiderDialogRig rig;
    // A reference left over from elsewhere is not a pick made on the guider.
    rig.program.state().stars.GuiderStarRef.whole = {250, 145};
    rig.host.ClearRecord();
    rig.Set("start-guiding", "5");
    ASSERT_EQ(rig.host.messages().size(), 1u);
    EXPECT_NE(rig.host.messages()[0].find("No guiding star selected"), std::string::npos)
        << rig.host.messages()[0];
    EXPECT_TRUE(rig.host.publishedReports().empty());
    EXPECT_FALSE(rig.dialog.Guiding());
}

TEST(GuiderDialog, StartGuidingAfterAPickHoldsTheStarAndStops) {
    // The star drifts 0.3 pixel a second toward +x.
    GuiderDialogRig rig(0.3);
    AppState& s = rig.program.state();
    s.settings.IgnoreDrift = 0;
    s.settings.DefaultRaRate = 4;
    s.settings.DefaultDecRate = 4;
    // With the default letters the west relay takes a star that ran toward +x back.
    rig.Pick();
    ASSERT_TRUE(rig.dialog.Picked());
    const std::string picture = rig.dialog.GuiderBitmapPath();
    std::filesystem::remove(picture);

    std::vector<std::string> labels;
    rig.dialog.SetFrameShown([&] { labels.push_back(rig.dialog.Get("start-guiding")); });
    rig.host.ClearRecord();
    const uint32_t start = rig.clock.Milliseconds();
    rig.Set("start-guiding", "40");

    EXPECT_FALSE(rig.dialog.Guiding());
    EXPECT_EQ(rig.dialog.Get("start-guiding"), "Start Guiding");
    EXPECT_EQ(s.run.GuidingWithGuider, 0);
    // The reference frame, three stabilising frames and forty guide frames were drawn, each
    // while the button offered to stop.
    ASSERT_EQ(labels.size(), 44u);
    EXPECT_TRUE(std::all_of(labels.begin(), labels.end(),
                            [](const std::string& l) { return l == "Stop Guiding"; }));
    EXPECT_TRUE(std::filesystem::exists(picture));
    EXPECT_TRUE(rig.host.messages().empty()) << rig.host.messages().front();

    // Forty half-second frames: unguided, the star would have run off by six pixels or more.
    EXPECT_GE(rig.clock.Milliseconds() - start, 20'000u);
    const auto& reports = rig.host.publishedReports();
    ASSERT_FALSE(reports.empty());
    const ToolReport& last = reports.back();
    EXPECT_EQ(last.window, kGuidingInfoWindow);
    const auto field = [&last](const char* name) {
        for (const auto& [n, v] : last.fields)
            if (n == name)
                return v;
        return std::string("missing");
    };
    EXPECT_EQ(field("Caption"), "Guiding Info");
    EXPECT_LT(std::abs(std::stod(field("dx"))), 1.0) << field("dx");
    EXPECT_LT(std::abs(std::stod(field("dy"))), 1.0) << field("dy");
    // The loop closed its window as it ended.
    EXPECT_EQ(rig.host.openReports().count(kGuidingInfoWindow), 0u);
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

TEST(GuiderDialog, ExposureAndOptionsReachGuidingStartedElsewhere) {
    GuiderDialogRig rig;
    AppState& state = rig.program.state();
    rig.Set("unit", "hundredths");
    rig.Set("value", "37");
    rig.Set("bin-2x2", "1");
    rig.Set("clear-camera", "1");
    EXPECT_EQ(state.guiderExposure.range, 'h');
    EXPECT_EQ(state.guiderExposure.value, 37);
    EXPECT_TRUE(state.guiderExposure.bin2x2);
    EXPECT_TRUE(state.guiderExposure.clearCamera);
    EXPECT_EQ(rig.Stored().GuiderBin2x2, 1);
    EXPECT_EQ(rig.Stored().GuiderClearCamera, 1);
    rig.Set("bin-2x2", "0");
    EXPECT_FALSE(state.guiderExposure.bin2x2);
    EXPECT_EQ(rig.Stored().GuiderBin2x2, 0);

    // Opened again, the dialog shows what it was left with.
    GuiderDialog again(state);
    EXPECT_EQ(again.Get("unit"), "Hundredths");
    EXPECT_EQ(again.Get("value"), "37");
    EXPECT_EQ(again.Get("clear-camera"), "1");
    EXPECT_EQ(again.Get("bin-2x2"), "0");
}

TEST(GuiderDialog, OneSecondPauseWaitsBetweenPreviewFrames) {
    // Two frames have one gap between them: the pause adds exactly one second to the run.
    const auto run = [](bool pause) {
        GuiderDialogRig rig;
        rig.Set("1-sec-pause", pause ? "1" : "0");
        const uint32_t before = rig.clock.Milliseconds();
        rig.Set("start", "2");
        return rig.clock.Milliseconds() - before;
    };
    EXPECT_EQ(run(true) - run(false), 1000u);
}

}  // namespace
}  // namespace qdm
