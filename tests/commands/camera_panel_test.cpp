// The camera panel's rules, without a window.

#include "commands/camera_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// PanelFixture binds one CameraPanel to the fixture's state. Press asserts that Set succeeds and
// prints the panel's error text if it does not. Refused counts a rejection only when Set fails and
// also fills in an error.
class PanelFixture : public test::StateFixture {
  protected:
    // The base fixture is built before this member, so the state that the panel binds to already
    // exists here.
    PanelFixture() : panel(*state) {}
    void Press(const char* name, const char* value = "1") {
        std::string error;
        ASSERT_TRUE(panel.Set(name, value, error)) << error;
    }
    bool Refused(const char* name, const char* value) {
        std::string error;
        // Both conditions must hold, so a failure that leaves the error text empty does not pass
        // as a refusal.
        return !panel.Set(name, value, error) && !error.empty();
    }
    ExposureSettings& ex() { return state->exposure; }
    CameraPanel panel;
};

TEST_F(PanelFixture, RangeButtonsSetTheValueAndTheArrowsLimit) {
    struct Case {
        const char* choice;
        char range;
        int16_t value;
        int16_t max;
    };
    // Each spelling, such as "hundredth-s" or "Tenth's", must map to its one-letter range. The
    // expected value and arrow limit are what choosing the range sets.
    for (const Case& c : {Case{"Thousandths", 'q', 5, 500}, Case{"hundredth-s", 'h', 5, 500},
                          Case{"Tenth's", 't', 5, 100}, Case{"seconds", 's', 1, 300},
                          Case{"minutes", 'm', 1, 90}}) {
        SCOPED_TRACE(c.choice);
        // Typing 77 first shows that picking a range replaces the typed number rather than keeping
        // it.
        Press("exposure-value", "77");
        Press("exposure-range", c.choice);
        // The range's own value wins over what was typed.
        EXPECT_EQ(ex().ExposureRange, c.range);
        EXPECT_EQ(ex().ExposureValue, c.value);
        EXPECT_EQ(ex().ExposureMax, c.max);
        EXPECT_EQ(panel.Get("exposure-value"), std::to_string(c.value));
    }
}

TEST_F(PanelFixture, ArrowsStepFromTheTypedNumberWithinTheRange) {
    Press("exposure-range", "tenth-s");
    Press("exposure-value", "37");
    // The arrows step by one from the typed number: 37 goes up to 38, and later 12 goes down to
    // 11.
    Press("exposure-value-up");
    EXPECT_EQ(ex().ExposureValue, 38);
    EXPECT_EQ(panel.Get("exposure-value"), "38");
    Press("exposure-value", "12");
    Press("exposure-value-down");
    EXPECT_EQ(ex().ExposureValue, 11);
    // At the range's largest value the right arrow does nothing.
    Press("exposure-value", "100");
    Press("continuous-mode", "0");  // a refresh takes the typed value over
    EXPECT_EQ(ex().ExposureValue, 100);
    // 100 is the tenths limit seen in the range test, so stepping up holds at 100.
    Press("exposure-value-up");
    EXPECT_EQ(ex().ExposureValue, 100);
    Press("exposure-value", "1");
    Press("apply-auto-processing", "0");
    // 1 is the floor, so stepping down from it keeps 1.
    Press("exposure-value-down");
    EXPECT_EQ(ex().ExposureValue, 1);
}

TEST_F(PanelFixture, TakePhotoTakesTypedValuesFromOneUpward) {
    Press("exposure-range", "tenth-s");
    // The bad inputs are zero, a negative, empty text, a non-number and a number too large. Each
    // must make take-photo fail and leave Accept false.
    for (const char* bad : {"0", "-5", "", "x", "40000"}) {
        SCOPED_TRACE(bad);
        Press("exposure-value", bad);
        EXPECT_TRUE(Refused("take-photo", "1"));
        EXPECT_FALSE(panel.Accept());
    }
    // A typed value is not held to the arrows' limit: 250 tenths is 25 seconds.
    Press("exposure-value", "250");
    Press("take-photo");
    EXPECT_TRUE(panel.Accept());
    EXPECT_EQ(ex().ExposureValue, 250);
}

TEST_F(PanelFixture, CountAndDelayStayWithinTheirLimits) {
    // The limits show up at their edges. The count is refused at 0 and 100 but accepted at 99. The
    // delay is refused at -1 and 21 but accepted at 20. Stretch is refused at 0 and 51.
    for (const char* bad : {"0", "100"})
        EXPECT_TRUE(Refused("no-of-exposures", bad)) << bad;
    for (const char* bad : {"-1", "21"})
        EXPECT_TRUE(Refused("delay-between-exposures", bad)) << bad;
    for (const char* bad : {"0", "51"})
        EXPECT_TRUE(Refused("stretch", bad)) << bad;
    Press("no-of-exposures", "99");
    Press("delay-between-exposures", "20");
    EXPECT_EQ(ex().ExposureCount, 99);
    EXPECT_EQ(ex().DelayBetweenExposures, 20);
}

TEST_F(PanelFixture, ModeTextFollowsContinuousAndCount) {
    struct Case {
        const char* continuous;
        const char* count;
        const char* text;
    };
    // The text follows two flags. Continuous off with one exposure is a single image, and off with
    // more is merging. Continuous on with one exposure is continuous imaging, and on with more is
    // a series.
    for (const Case& c : {Case{"0", "1", "Single Image"}, Case{"0", "5", "Auto Merging"},
                          Case{"1", "1", "Continuous Imaging"}, Case{"1", "2", "Series Imaging"}}) {
        Press("continuous-mode", c.continuous);
        Press("no-of-exposures", c.count);
        EXPECT_EQ(panel.Get("camera-mode"), c.text);
    }
}

TEST_F(PanelFixture, FilterButtonsWrapAroundTheWheel) {
    // With seven filters, "prev" from the starting position wraps to 7. "next" from 7 wraps back
    // to position 1, which is named "Blank".
    state->settings.FilterCount = 7;
    Press("prev");
    EXPECT_EQ(ex().FilterPosition, 7);
    EXPECT_EQ(panel.Get("filter-name"), "Filter 7");
    Press("next");
    EXPECT_EQ(ex().FilterPosition, 1);
    EXPECT_EQ(panel.Get("filter-name"), "Blank");
    Press("next");
    Press("next");
    // "first" returns to position 1 from wherever the two "next" presses left the wheel.
    Press("first");
    EXPECT_EQ(ex().FilterPosition, 1);
}

TEST_F(PanelFixture, ReadoutModesAndGuiderStatus) {
    // binned-4x4 sets readout mode 4 and raises the binned flag. "High Resolution" sets mode 1 and
    // clears the flag. The default state has no guider, which gives the status text checked below.
    Press("exposure-mode", "binned-4x4");
    EXPECT_EQ(state->frames.ReadoutMode, 4);
    EXPECT_EQ(state->frames.BinnedMode, 1);
    Press("exposure-mode", "High Resolution");
    EXPECT_EQ(state->frames.ReadoutMode, 1);
    EXPECT_EQ(state->frames.BinnedMode, 0);
    EXPECT_EQ(panel.Get("autoguider-status"), "Guider Camera not detected");
}

TEST_F(PanelFixture, AutoguidePhotoArmsGuidingOnlyAfterAGuiderPick) {
    // The loop runs once without a picked guide star and once with one. A fresh panel each time
    // keeps Result at 0 from the start.
    for (const int32_t picked : {0, 1}) {
        SCOPED_TRACE(picked);
        CameraPanel fresh(*state);
        state->run.GuiderStarPicked = picked;
        state->run.GuideDuringExposure = 0;
        std::string error;
        // A value the panel refuses closes nothing and arms nothing.
        ASSERT_TRUE(fresh.Set("exposure-value", "0", error)) << error;
        EXPECT_FALSE(fresh.Set("autoguide-photo", "1", error));
        EXPECT_EQ(fresh.Result(), 0);
        EXPECT_EQ(state->run.GuideDuringExposure, 0);
        ASSERT_TRUE(fresh.Set("exposure-value", "7", error)) << error;
        ASSERT_TRUE(fresh.Set("autoguide-photo", "1", error)) << error;
        // Either way it starts the run, as "Take Photo" would.
        EXPECT_EQ(fresh.Result(), 1);
        EXPECT_TRUE(fresh.Accept());
        EXPECT_EQ(ex().ExposureValue, 7);
        EXPECT_EQ(state->run.GuideDuringExposure, picked);
    }
    // The flag is reset so the check below shows that go-to-autoguider does not arm guiding. Its
    // Result is 2 and Accept stays false.
    state->run.GuideDuringExposure = 0;
    Press("go-to-autoguider");
    EXPECT_EQ(panel.Result(), 2);
    EXPECT_FALSE(panel.Accept());
    EXPECT_EQ(state->run.GoToAutoguider, 1);
    EXPECT_EQ(state->run.GuideDuringExposure, 0);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(PanelFixture, BothGuidingButtonsAreRefusedWhileTheGuiderGuides) {
    // With the guider already guiding, both buttons still succeed at Set. Each one only shows the
    // same message, so exactly two messages appear.
    state->run.GuiderStarPicked = 1;
    state->run.GuiderDetected = 1;
    state->run.GuidingWithGuider = 1;
    EXPECT_EQ(panel.Get("autoguider-status"), "Already Autoguiding");
    Press("autoguide-photo");
    Press("go-to-autoguider");
    // The panel stays open and nothing is armed.
    EXPECT_EQ(panel.Result(), 0);
    EXPECT_EQ(state->run.GuideDuringExposure, 0);
    EXPECT_EQ(state->run.GoToAutoguider, 0);
    const std::vector<std::string> twice(2, "Sorry, already guiding with external camera");
    EXPECT_EQ(host.messages(), twice);
}

TEST(CameraInterfaceBatch, RunsAWholeSeriesHeadlessAndAutosaves) {
    test::TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    // On a virtual clock, three continuous exposures of 3 tenths with autosave must write IMG1 to
    // IMG3. No IMG4 may exist, so exactly the count is taken.
    const int status =
        RunBatch({"--root", dir.path(), "--clock", "virtual", "qdm-r4c-camera-interface",
                  "exposure-mode=binned-2x2", "exposure-range=tenth-s", "exposure-value=3",
                  "no-of-exposures=3", "continuous-mode=1", "auto-save-image=1", "take-photo=1"},
                 out, err);
    EXPECT_EQ(status, 0) << err.str();
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::filesystem::exists(dir / ("c/autosave/IMG" + std::to_string(n) + ".FIT")))
            << n;
    EXPECT_FALSE(std::filesystem::exists(dir / "c/autosave/IMG4.FIT"));
}

TEST(CameraInterfaceBatch, WithoutTakePhotoNothingIsTaken) {
    test::TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    // The exit status is not checked, only that auto-save alone writes no image.
    RunBatch({"--root", dir.path(), "--clock", "virtual", "qdm-r4c-camera-interface",
              "auto-save-image=1"},
             out, err);
    EXPECT_FALSE(std::filesystem::exists(dir / "c/autosave/IMG1.FIT"));
}

}  // namespace
}  // namespace qdm
