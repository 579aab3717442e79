// Exposures guided by the guider camera ("Autoguide Photo") and the way to the guider panel ("Go to
// Autoguider "), run through the camera interface command against the simulator on the virtual
// clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "commands/camera_interface.h"
#include "commands/guide_loop.h"
#include "commands/program.h"
#include "guiding/centroid.h"
#include "support/test_support.h"

namespace qdm {
namespace {

constexpr const char* kGuideWindow = "AutoGuider Camera Guiding";

// Records, in one sequence, the progress captions and what happens to the guide window, so that
// a test can tell during which exposure the window was open.
class GuidedHost final : public ScriptHost {
  public:
    void OpenProgress(std::string_view caption) override {
        ScriptHost::OpenProgress(caption);
        log.emplace_back(caption);
    }
    bool PumpEvents() override {
        if (pressWhen && pressWhen(*this)) {
            pressWhen = nullptr;
            return true;
        }
        return ScriptHost::PumpEvents();
    }
    ReportSink& Reports() override { return sink_; }

    int Count(std::string_view entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }
    // Index of the n-th (from 0) entry beginning with `prefix`, or -1.
    int Find(std::string_view prefix, int n = 0) const {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0 && n-- == 0)
                return static_cast<int>(i);
        return -1;
    }
    int CountBetween(std::string_view entry, int from, int to) const {
        return static_cast<int>(std::count(log.begin() + from, log.begin() + to, entry));
    }

    std::vector<std::string> log;
    // The dx and dy of every guide cycle the window showed, in pixels.
    std::vector<double> offsets;
    std::function<bool(const GuidedHost&)> pressWhen;
    // Runs after every report to the guide window.
    std::function<void()> onGuideReport;

  private:
    class LogSink final : public ReportSink {
      public:
        explicit LogSink(GuidedHost& h) : host_(h) {}
        void Publish(const ToolReport& r) override {
            if (r.window == kGuideWindow) {
                std::string caption;
                std::vector<double> d;
                for (const auto& [name, value] : r.fields) {
                    if (name == "Caption")
                        caption = value;
                    if (name == "dx" || name == "dy")
                        d.push_back(std::stod(value));
                }
                if (caption == "Guiding Info")
                    host_.offsets.insert(host_.offsets.end(), d.begin(), d.end());
                host_.log.push_back("guide:" + caption);
                if (host_.onGuideReport)
                    host_.onGuideReport();
            }
            host_.ScriptHost::Reports().Publish(r);
        }
        void Close(std::string_view window) override {
            host_.log.push_back("close:" + std::string(window));
            host_.ScriptHost::Reports().Close(window);
        }

      private:
        GuidedHost& host_;
    };
    LogSink sink_{*this};
};

ProgramOptions Options(const std::string& root) {
    ProgramOptions o;
    o.root = root;
    // Unguided, this drift carries a star several pixels in one exposure series.
    o.sim.mount = {0.3, 0.0, 0.0, 240.0, 0.0, 1};
    o.sim.sky.noise = false;
    o.sim.sky.hotPixels = 0;
    o.sim.sky.brightestFlux = 8e6;
    o.sim.sky.faintestFlux = 2e6;
    o.sim.equipment.rates.guide = 4.0;
    return o;
}

class GuidedRun : public ::testing::Test {
  protected:
    GuidedRun() : program(Options(dir.path()), host, &clock) {
        program.StartUp();
        AppState& s = state();
        s.settings.TelescopeInterface = 'b';
        s.settings.GuideMaskRadius = 20;
        s.settings.IgnoreDrift = 0;
        s.settings.DefaultRaRate = 4;
        s.settings.DefaultDecRate = 4;
        s.frames.ReadoutMode = 2;
        s.frames.BinnedMode = 1;
        s.exposure.ExposureRange = 's';
        DeviceTable table;
        s.cameraLink.Discover(host, {}, table);
        host.ClearRecord();
    }

    AppState& state() { return program.state(); }

    // A guider frame, and the brightest star in its middle picked as the guider dialog would.
    void PickOnGuider() {
        AppState& s = state();
        CameraContext camera{s.cameraLink, host, clock};
        ASSERT_EQ(TakeGuiderExposure(camera, s.frames, {'t', 5, false, false, {}}), LinkStatus::Ok);
        const IntPair best = test::BrightestGuiderSample(s.frames, 150, 350, 100, 190);
        const auto p = FindCentreOnGuiderFrame(host, s.frames, s.stars, best, 20);
        ASSERT_TRUE(p);
        s.stars.GuiderStarRef = *p;
        s.run.GuiderStarPicked = 1;
        host.ClearRecord();
    }

    // The menu's camera interface command, the panel left with `button`.
    CommandResult Run(const char* button, int count = 1, int value = 10) {
        host.QueueDialog({{"no-of-exposures", std::to_string(count)},
                          {"exposure-value", std::to_string(value)},
                          {button, "1"}});
        return program.commands().Find(CommandId::CameraInterface)->handler(state());
    }

    test::TempDir dir;
    GuidedHost host;
    VirtualClock clock;
    Program program;
};

TEST_F(GuidedRun, AMergedSeriesIsGuidedThroughEveryExposureAndTheWindowClosesAfterTheLast) {
    PickOnGuider();
    // A pick on the main image (the simulated sky puts the same star there), then the guider's
    // own pick: the merge still searches where the main image's pick was, and guiding keeps its
    // reference apart.
    const StarPosition mainPick{state().stars.GuiderStarRef.whole, {7, 7}};
    state().stars.GuideStarRef = mainPick;
    PickOnGuider();
    ASSERT_EQ(Run("autoguide-photo", 3), CommandResult::Done);
    EXPECT_TRUE(host.messages().empty()) << host.messages().front();
    EXPECT_EQ(state().stars.GuideStarRef.whole.x, mainPick.whole.x);
    EXPECT_EQ(state().stars.GuideStarRef.whole.y, mainPick.whole.y);
    EXPECT_EQ(state().stars.GuideStarRef.tenths.x, 7);
    EXPECT_EQ(state().stars.GuideStarRef.tenths.y, 7);

    // One start for the whole run: one reference frame, three stabilising cycles.
    EXPECT_EQ(host.Count("guide:Guiding Info - Creating Guiding Frame"), 1);
    EXPECT_EQ(host.Count("guide:Guiding Info - stabilising"), 4);
    const int exposures[3] = {host.Find("EXPOSURE UNDERWAY (Left - 3)"),
                              host.Find("EXPOSURE UNDERWAY (Left - 2)"),
                              host.Find("EXPOSURE UNDERWAY", 2)};
    const int readouts[3] = {host.Find("READING KD CAMERA", 0), host.Find("READING KD CAMERA", 1),
                             host.Find("READING KD CAMERA", 2)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(exposures[i], 0);
        ASSERT_GT(readouts[i], exposures[i]);
        // Guide cycles run during every exposure's wait.
        EXPECT_GE(host.CountBetween("guide:Guiding Info", exposures[i], readouts[i]), 3);
    }
    EXPECT_EQ(host.log[static_cast<std::size_t>(exposures[2])], "EXPOSURE UNDERWAY");
    // The window stays open between the frames and closes after the last exposure's wait.
    ASSERT_EQ(host.Count(std::string("close:") + kGuideWindow), 1);
    const int closed = host.Find(std::string("close:") + kGuideWindow);
    EXPECT_GT(closed, exposures[2]);
    EXPECT_LT(closed, readouts[2]);
    EXPECT_EQ(host.openReports().count(kGuideWindow), 0u);
    EXPECT_EQ(state().run.GuideDuringExposure, 0);
    EXPECT_EQ(state().run.GuidingWithGuider, 0);
    EXPECT_EQ(host.installedBitmaps().size(), 1u);

    // 0.3 px/s unguided would be some ten pixels by the end; guided the star stays within one.
    ASSERT_FALSE(host.offsets.empty());
    for (const double d : host.offsets)
        EXPECT_LT(std::abs(d), 1.0);
}

TEST_F(GuidedRun, ALostGuideStarEndsTheExposureEarlyButItIsStillRead) {
    PickOnGuider();
    // A search box grown past the guider frame's edge is refused, as when the star runs out of
    // it: the third guide cycle loses the star.
    host.onGuideReport = [this] {
        if (host.Count("guide:Guiding Info") == 2)
            state().settings.GuideMaskRadius = 200;
    };
    const uint32_t start = clock.Milliseconds();
    ASSERT_EQ(Run("autoguide-photo", 1, 60), CommandResult::Done);
    EXPECT_LT(clock.Milliseconds() - start, 30'000u);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "Find centre failed - outside image area");
    EXPECT_EQ(host.Count("guide:Guiding Info"), 2);
    EXPECT_NE(host.Find("READING KD CAMERA"), -1);
    EXPECT_EQ(host.installedBitmaps().size(), 1u);
    EXPECT_EQ(host.openReports().count(kGuideWindow), 0u);
    host.onGuideReport = nullptr;
}

TEST_F(GuidedRun, GuidingThroughTheAoUnitTakesTheTiltsBackAfterTheLastExposure) {
    PickOnGuider();
    state().settings.GuidingMode = 'A';
    ASSERT_EQ(Run("autoguide-photo", 1, 20), CommandResult::Done);
    const EquipmentRecord record = state().simEquipment->Record();
    const SerialLinkState& link = state().serialLink;
    // The return sends the opposite of the tilt sums, y first: "G", a letter, five digits.
    const auto command = [](char letter, int32_t steps) {
        char text[16];
        std::snprintf(text, sizeof text, "G%c%05d", letter, std::abs(steps));
        return std::string(text);
    };
    std::vector<std::string> back;
    if (link.aoOffsetY != 0)
        back.push_back(command(link.aoOffsetY > 0 ? 'S' : 'N', link.aoOffsetY));
    if (link.aoOffsetX != 0)
        back.push_back(command(link.aoOffsetX > 0 ? 'W' : 'T', link.aoOffsetX));
    ASSERT_FALSE(back.empty()) << "the guiding tilted nothing";
    ASSERT_GT(record.ao.size(), back.size());
    const std::vector<std::string> last(record.ao.end() - static_cast<long>(back.size()),
                                        record.ao.end());
    EXPECT_EQ(last, back);
    EXPECT_GT(host.Find(std::string("close:") + kGuideWindow), host.Find("EXPOSURE UNDERWAY"));
}

TEST_F(GuidedRun, NothingIsGuidedWithoutAPickOrWhenTheCameraTimesTheExposure) {
    struct Case {
        const char* name;
        bool pick;
        char range;
        int value;
    };
    for (const Case& c : {Case{"no pick", false, 's', 3}, Case{"tenths", true, 't', 5},
                          Case{"one second", true, 's', 1}}) {
        SCOPED_TRACE(c.name);
        if (c.pick)
            PickOnGuider();
        state().exposure.ExposureRange = c.range;
        host.log.clear();
        ASSERT_EQ(Run("autoguide-photo", 1, c.value), CommandResult::Done);
        EXPECT_EQ(host.Find("guide:"), -1);
        EXPECT_NE(host.Find("READING KD CAMERA"), -1);
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_TRUE(host.messages().empty()) << host.messages().front();
        EXPECT_EQ(state().run.GuideDuringExposure, 0);
        host.ClearRecord();
    }
}

TEST_F(GuidedRun, AGuiderThatCannotStartEndsTheRunUnread) {
    struct Case {
        const char* name;
        int count;
        int32_t continuous;
    };
    for (const Case& c : {Case{"merge", 3, 0}, Case{"continuous", 1, 1}}) {
        SCOPED_TRACE(c.name);
        PickOnGuider();
        state().settings.TelescopeInterface = 'n';
        state().exposure.ContinuousMode = c.continuous;
        host.log.clear();
        // Nothing the run was asked for was taken: the command failed.
        ASSERT_EQ(Run("autoguide-photo", c.count, 3), CommandResult::Failed);
        ASSERT_EQ(host.messages().size(), 1u);
        EXPECT_EQ(host.messages()[0], "Sorry, No guidance mode selected");
        EXPECT_EQ(host.Count("EXPOSURE UNDERWAY") + host.Count("EXPOSURE UNDERWAY (Left - 3)"), 1);
        EXPECT_EQ(host.Find("READING KD CAMERA"), -1);
        EXPECT_TRUE(host.installedBitmaps().empty());
        EXPECT_EQ(state().exposure.ContinuousMode, 0);
        EXPECT_EQ(state().run.GuideDuringExposure, 0);
        EXPECT_EQ(host.openReports().count(kGuideWindow), 0u);
        state().settings.TelescopeInterface = 'b';
        host.ClearRecord();
    }
}

TEST_F(GuidedRun, APressDuringAGuidedExposureEndsTheRunAndClosesTheWindow) {
    PickOnGuider();
    // After the start and two cycles of the second exposure.
    host.pressWhen = [](const GuidedHost& h) {
        const int second = h.Find("EXPOSURE UNDERWAY (Left - 2)");
        return second >= 0 &&
               h.CountBetween("guide:Guiding Info", second, static_cast<int>(h.log.size())) >= 2;
    };
    ASSERT_EQ(Run("autoguide-photo", 3), CommandResult::Done);
    EXPECT_EQ(host.Find("EXPOSURE UNDERWAY", 2), -1);
    // Only the first exposure was read out.
    EXPECT_EQ(host.Find("READING KD CAMERA", 1), -1);
    const int second = host.Find("EXPOSURE UNDERWAY (Left - 2)");
    EXPECT_GT(host.Find(std::string("close:") + kGuideWindow), second);
    EXPECT_EQ(host.openReports().count(kGuideWindow), 0u);
    EXPECT_EQ(state().run.GuideDuringExposure, 0);
}

TEST_F(GuidedRun, AnArmedMainImagePickIsPutAsideForTheCommand) {
    for (const char* button : {"take-photo", "cancel"}) {
        SCOPED_TRACE(button);
        state().mouse.PickGuideStar = 1;
        int armedDuringRun = -1;
        host.pressWhen = [&](const GuidedHost&) {
            armedDuringRun = state().mouse.PickGuideStar;
            return false;
        };
        Run(button, 1, 2);
        if (std::string(button) == "take-photo") {
            EXPECT_EQ(armedDuringRun, 0);
        }
        EXPECT_EQ(state().mouse.PickGuideStar, 1);
        host.pressWhen = nullptr;
    }
}

TEST_F(GuidedRun, GoToAutoguiderClosesThePanelAndOpensTheGuiderPanel) {
    // The guider panel takes the second scripted dialog: its "Select Guide Star" arms the pick.
    host.QueueDialog({{"go-to-autoguider", "1"}});
    host.QueueDialog({{"select-guide-star", "1"}}, false);
    ASSERT_EQ(program.commands().Find(CommandId::CameraInterface)->handler(state()),
              CommandResult::Cancelled);
    EXPECT_EQ(host.unusedDialogs(), 0u);
    EXPECT_TRUE(host.scriptErrors().empty()) << host.scriptErrors().front();
    ASSERT_FALSE(host.cursors().empty());
    EXPECT_EQ(host.cursors().back(), CursorShape::Cross);
    EXPECT_EQ(host.Find("EXPOSURE UNDERWAY"), -1);
    EXPECT_EQ(state().run.GoToAutoguider, 0);

    // Cancel opens nothing after the panel.
    host.QueueDialog({{"cancel", "1"}});
    host.QueueDialog({{"select-guide-star", "1"}}, false);
    program.commands().Find(CommandId::CameraInterface)->handler(state());
    EXPECT_EQ(host.unusedDialogs(), 1u);
}

}  // namespace
}  // namespace qdm
