// Whole acquisition runs through the camera interface command, against the simulated camera on
// the virtual clock.

#include "commands/camera_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>

#include "commands/camera_panel.h"
#include "commands/program.h"
#include "core/messages.h"
#include "files/fits.h"
#include "support/test_support.h"

namespace qdm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A script host that records the progress window and presses a key when a rule says so.
class RunHost final : public ScriptHost {
  public:
    void OpenProgress(std::string_view caption) override {
        ScriptHost::OpenProgress(caption);
        captions.emplace_back(caption);
    }
    void SetProgress(int position) override {
        ScriptHost::SetProgress(position);
        positions.push_back(position);
    }
    bool PumpEvents() override {
        ++pumps;
        if (pressWhen && pressWhen(*this)) {
            pressWhen = nullptr;
            ++presses;
            return true;
        }
        return ScriptHost::PumpEvents();
    }
    int Count(std::string_view prefix) const {
        return static_cast<int>(std::count_if(captions.begin(), captions.end(), [&](const auto& c) {
            return c.rfind(prefix, 0) == 0;
        }));
    }
    const std::string& LastCaption() const { return captions.back(); }

    std::vector<std::string> captions;
    std::vector<int> positions;
    int pumps = 0;
    int presses = 0;
    // Checked at every pump: true presses a key once.
    std::function<bool(const RunHost&)> pressWhen;
};

ProgramOptions Options(const std::string& root) {
    ProgramOptions o;
    o.root = root;
    // A still sky without noise unless a test asks for more.
    o.sim.mount.driftX = 0;
    o.sim.mount.driftY = 0;
    o.sim.mount.periodicAmplitude = 0;
    o.sim.mount.seeing = 0;
    o.sim.sky.noise = false;
    o.sim.sky.hotPixels = 0;
    return o;
}

class RunFixture : public ::testing::Test {
  protected:
    // `adjust` changes the simulator's options before the program is built.
    explicit RunFixture(void (*adjust)(ProgramOptions&) = nullptr)
        : program(Made(dir.path(), adjust), host, &clock) {
        program.StartUp();
        // The camera is found once, before the runs: its report is not what they show.
        DeviceTable table;
        state().cameraLink.Discover(host, {}, table);
        host.ClearRecord();
    }
    static ProgramOptions Made(const std::string& root, void (*adjust)(ProgramOptions&)) {
        ProgramOptions o = Options(root);
        if (adjust != nullptr)
            adjust(o);
        return o;
    }

    AppState& state() { return program.state(); }
    ExposureSettings& ex() { return program.state().exposure; }
    // Binned 2 x 2 keeps the frames small.
    void Setup(char range, int16_t value, int16_t count = 1, int32_t continuous = 0) {
        ex().ExposureRange = range;
        ex().ExposureValue = value;
        ex().ContinuousMode = continuous;
        state().frames.ReadoutMode = 2;
        state().frames.BinnedMode = 1;
        wantedCount = count;
    }
    // The command as the menu runs it, the panel closed with "Take Photo".
    CommandResult Take() {
        host.QueueDialog({{"no-of-exposures", std::to_string(wantedCount)},
                          {"exposure-value", std::to_string(ex().ExposureValue)},
                          {"take-photo", "1"}});
        return CameraInterface(state());
    }
    std::string Autosaved(int n) const {
        return dir / ("c/autosave/IMG" + std::to_string(n) + ".FIT");
    }
    // Picks the brightest sample of the image as the guide star, as a click on it would.
    void PickBrightest() {
        const FrameStore& f = state().frames;
        const uint16_t* p = f.ImageFrame();
        const auto first = static_cast<std::size_t>(20 * f.Geometry.Width);
        const auto at =
            static_cast<std::size_t>(std::max_element(p + first, p + f.Geometry.PixelCount) - p);
        state().stars.GuideStarRef.whole = {static_cast<int32_t>(at % f.Geometry.Width),
                                            static_cast<int32_t>(at / f.Geometry.Width)};
    }
    double MeanOfImage() {
        const FrameStore& f = state().frames;
        const uint16_t* p = f.ImageFrame();
        const auto n = static_cast<std::size_t>(f.Geometry.PixelCount);
        return std::accumulate(p, p + n, 0.0) / static_cast<double>(n);
    }

    TempDir dir;
    RunHost host;
    VirtualClock clock;
    Program program;
    int16_t wantedCount = 1;
};

TEST_F(RunFixture, ProgressBarFollowsTheTimingRule) {
    // Range, value, the bar positions of the exposure wait, and whether the computer waited.
    struct Case {
        char range;
        int16_t value;
        int ticks;
        int step;
    };
    for (const Case& c :
         {Case{'s', 1, 0, 0}, Case{'s', 2, 2, 128}, Case{'s', 5, 6, 42}, Case{'s', 13, 20, 12},
          Case{'m', 1, 20, 12}, Case{'t', 50, 0, 0}, Case{'h', 500, 0, 0}}) {
        SCOPED_TRACE(std::string(1, c.range) + std::to_string(c.value));
        Setup(c.range, c.value);
        host.positions.clear();
        const uint32_t start = clock.Milliseconds();
        ASSERT_EQ(Take(), CommandResult::Done);
        std::vector<int> expected{0};
        for (int i = 1; i <= c.ticks; ++i)
            expected.push_back(i * c.step);
        expected.push_back(20);
        EXPECT_EQ(host.positions, expected);
        const uint32_t ms = static_cast<uint32_t>(c.value * (c.range == 's'   ? 1000
                                                             : c.range == 'm' ? 60'000
                                                             : c.range == 't' ? 100
                                                                              : 10));
        EXPECT_GE(clock.Milliseconds() - start, ms);
        EXPECT_DOUBLE_EQ(state().fits.ExposureSeconds, ms / 1000.0);
        EXPECT_EQ(state().frames.CurrentImageName, "KD Camera Image");
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_TRUE(host.messages().empty()) << host.messages().front();
        host.ClearRecord();
    }
}

TEST_F(RunFixture, ShortRangesAreNotPumpedSoTheyCannotBeAborted) {
    Setup('h', 500);
    host.pressWhen = [](const RunHost& h) { return h.Count("EXPOSURE UNDERWAY") == 1; };
    ASSERT_EQ(Take(), CommandResult::Done);
    // The press came only after the readout, in mode 0: the frame is still shown.
    EXPECT_EQ(host.presses, 1);
    EXPECT_EQ(host.Count("READING KD CAMERA - takes 2-3 seconds"), 1);
    EXPECT_EQ(host.installedBitmaps().size(), 1u);
}

TEST_F(RunFixture, ReadoutCaptionsFollowTheGeometry) {
    struct Case {
        const char* choice;
        const char* caption;
    };
    for (const Case& c : {Case{"high-resolution", "READING KD CAMERA - takes 5-6 seconds"},
                          Case{"binned-3x3", "READING KD CAMERA - takes 1-2 seconds"},
                          Case{"user-defined-subframe", "READING KD CAMERA - takes 2-3 seconds"}}) {
        Setup('t', 5);
        host.QueueDialog({{"exposure-mode", c.choice}, {"take-photo", "1"}});
        ASSERT_EQ(CameraInterface(state()), CommandResult::Done);
        EXPECT_EQ(host.LastCaption(), c.caption);
    }
}

TEST_F(RunFixture, DelayCountsDownTenBeepsAndAPressOnlyShortensASecond) {
    Setup('t', 5);
    ex().DelayBeforeExposure = 1;
    host.pressWhen = [](const RunHost& h) { return h.Count("EXPOSURE DELAY") == 4; };
    const uint32_t start = clock.Milliseconds();
    ASSERT_EQ(Take(), CommandResult::Done);
    ASSERT_GE(host.captions.size(), 10u);
    for (int n = 10; n >= 1; --n)
        EXPECT_EQ(host.captions[10 - n], "EXPOSURE DELAY (Left - " + std::to_string(n) + ")");
    EXPECT_EQ(std::vector<int>(host.positions.begin(), host.positions.begin() + 10),
              (std::vector<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225}));
    // Ten countdown beeps and the press's own; the exposure still ran.
    EXPECT_EQ(host.beeps(), 11);
    const uint32_t elapsed = clock.Milliseconds() - start;
    EXPECT_GE(elapsed, 9000u + 500u);
    EXPECT_LT(elapsed, 10'000u + 500u);
    EXPECT_EQ(host.installedBitmaps().size(), 1u);
}

TEST_F(RunFixture, AutoMergingShowsOneImageWithTheTotalExposure) {
    // A plain sum stands five frames' light on one; an average keeps one frame's level.
    Setup('s', 2);
    ASSERT_EQ(Take(), CommandResult::Done);
    const double single = MeanOfImage();
    PickBrightest();
    for (const int32_t average : {0, 1}) {
        SCOPED_TRACE(average);
        host.ClearRecord();
        host.captions.clear();
        Setup('s', 2, 5);
        ex().AverageExposures = average;
        ASSERT_EQ(Take(), CommandResult::Done);
        EXPECT_EQ(host.Count("EXPOSURE UNDERWAY (Left - 5)"), 1);
        EXPECT_EQ(host.Count("READING KD CAMERA (Left - 2)"), 1);
        EXPECT_EQ(host.Count("READING KD CAMERA - takes"), 1);
        EXPECT_TRUE(host.messages().empty()) << host.messages().front();
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_DOUBLE_EQ(state().fits.ExposureSeconds, 10.0);
        const double merged = MeanOfImage();
        if (average)
            EXPECT_NEAR(merged, single, single * 0.05);
        else
            EXPECT_NEAR(merged, 5 * single, single * 0.25);
    }
}

class DriftFixture : public RunFixture {
  protected:
    DriftFixture()
        : RunFixture([](ProgramOptions& o) {
              o.sim.mount.driftX = 0.5;
              o.sim.mount.driftY = -0.3;
          }) {}
};

TEST_F(DriftFixture, MergedFramesFollowTheDriftingStar) {
    // With the mount drifting several pixels a frame, a sum without registration smears the
    // brightest star; the merged series keeps it as sharp as one frame (its peak five times).
    Setup('s', 4);
    ASSERT_EQ(Take(), CommandResult::Done);
    const FrameStore& f = state().frames;
    const auto peakOf = [&] {
        const uint16_t* p = f.ImageFrame();
        return *std::max_element(p + 20 * f.Geometry.Width, p + f.Geometry.PixelCount);
    };
    const double single = peakOf();
    PickBrightest();
    host.ClearRecord();
    Setup('s', 4, 5);
    ex().AverageExposures = 1;
    ASSERT_EQ(Take(), CommandResult::Done);
    EXPECT_TRUE(host.messages().empty()) << host.messages().front();
    EXPECT_GT(peakOf(), single * 0.7);
}

TEST_F(RunFixture, SeriesImagingSavesEachFrameThenStops) {
    Setup('s', 5, 3, 1);
    ex().AutoSaveImage = 1;
    ASSERT_EQ(Take(), CommandResult::Done);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(fs::exists(Autosaved(n))) << n;
    EXPECT_FALSE(fs::exists(Autosaved(4)));
    EXPECT_EQ(state().settings.AutosaveCounter, 3);
    EXPECT_EQ(host.installedBitmaps().size(), 3u);
    // Each frame reports its own exposure, not a total.
    EXPECT_DOUBLE_EQ(state().fits.ExposureSeconds, 5.0);
    EXPECT_EQ(host.Count("Pause between exposures"), 0);
}

// A frame the camera read records, for its FITS files, the start of its exposure and where its
// colour matrix starts: the matrix phase moved to the sub-frame's first sensor pixel (centre -
// (348, 260)); a binned frame mixes the colours and names none.
TEST_F(RunFixture, AFrameRecordsItsStartAndItsColourMatrix) {
    struct Case {
        const char* mode;
        IntPair centre;
        int32_t phase;
    };
    state().settings.PixelOffset = 1;  // red in the second column of the first row: GRBG
    for (const Case& c :
         {Case{"high-resolution", {696, 520}, 1}, Case{"binned-2x2", {696, 520}, kNoMosaic},
          Case{"user-defined-subframe", {696, 520}, 1},
          Case{"user-defined-subframe", {697, 520}, 0},
          Case{"user-defined-subframe", {696, 523}, 3}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.centre.x) + "," +
                     std::to_string(c.centre.y));
        Setup('t', 5);
        state().frames.SubFrameCentre = c.centre;
        state().fits.ExposureStart.clear();
        state().fits.ImageType = FrameType::Flat;
        host.QueueDialog({{"exposure-mode", c.mode}, {"take-photo", "1"}});
        ASSERT_EQ(CameraInterface(state()), CommandResult::Done);
        EXPECT_EQ(state().fits.MosaicPhase, c.phase);
        EXPECT_EQ(state().fits.ImageType, FrameType::Light);
        EXPECT_EQ(state().fits.ExposureStart.size(), 23u);
        EXPECT_TRUE(IsFitsDate(state().fits.ExposureStart)) << state().fits.ExposureStart;
    }
}

TEST_F(RunFixture, SeriesTakesItsStartTimeOnceAndContinuousBeforeEachFrame) {
    // The start time each exposure sees while it is under way, for series and continuous
    // imaging of three frames.
    std::vector<std::vector<std::time_t>> starts(2);
    for (const int16_t count : {int16_t{3}, int16_t{1}}) {
        std::vector<std::time_t>& seen = starts[count == 3 ? 0 : 1];
        Setup('s', 5, count, 1);
        host.captions.clear();
        host.pressWhen = [this, &seen](const RunHost& h) {
            const int frame = h.Count("EXPOSURE UNDERWAY");
            if (static_cast<int>(seen.size()) < frame && h.LastCaption().rfind("EXPOSURE", 0) == 0)
                seen.push_back(state().files.ExposureStartTime);
            // Continuous imaging ends by a press in its fourth exposure.
            return frame == 4;
        };
        ASSERT_EQ(Take(), CommandResult::Done);
        seen.resize(3);
    }
    const auto& series = starts[0];
    const auto& continuous = starts[1];
    EXPECT_EQ(series[1], series[0]);
    EXPECT_EQ(series[2], series[0]);
    // A cycle is at least the exposure and the 2-second pause.
    EXPECT_GE(continuous[1] - continuous[0], 7);
    EXPECT_GE(continuous[2] - continuous[1], 7);
}

TEST_F(RunFixture, ContinuousImagingRunsUntilAPress) {
    struct Case {
        const char* when;  // the caption showing when the key is pressed
        int frame;         // during which exposure
        int savedFrames;   // files written
    };
    int base = 0;
    for (const Case& c : {Case{"EXPOSURE UNDERWAY", 4, 3}, Case{"READING KD CAMERA", 2, 2}}) {
        SCOPED_TRACE(c.when);
        host.ClearRecord();
        host.captions.clear();
        host.presses = 0;
        Setup('s', 5, 1, 1);
        ex().AutoSaveImage = 1;
        const std::string when = c.when;
        const int frame = c.frame;
        host.pressWhen = [when, frame](const RunHost& h) {
            return h.Count("EXPOSURE UNDERWAY") == frame && h.LastCaption().rfind(when, 0) == 0;
        };
        ASSERT_EQ(Take(), CommandResult::Done);
        EXPECT_EQ(host.presses, 1);
        EXPECT_EQ(host.Count("EXPOSURE UNDERWAY"), c.frame);
        for (int n = 1; n <= c.savedFrames; ++n)
            EXPECT_TRUE(fs::exists(Autosaved(base + n))) << n;
        EXPECT_FALSE(fs::exists(Autosaved(base + c.savedFrames + 1)));
        EXPECT_EQ(host.installedBitmaps().size(), static_cast<std::size_t>(c.savedFrames));
        base += c.savedFrames;
        EXPECT_EQ(state().run.RunContinuous, 0);
    }
}

TEST_F(RunFixture, PressesInAMergedSeries) {
    // During an exposure: that exposure is dropped and nothing is shown. During a readout: the
    // series ends with that frame merged and shown.
    struct Case {
        const char* when;
        int bitmaps;
        double seconds;
    };
    for (const Case& c : {Case{"EXPOSURE UNDERWAY (Left - 3)", 0, 9.0},
                          Case{"READING KD CAMERA (Left - 3)", 1, 9.0}}) {
        SCOPED_TRACE(c.when);
        host.ClearRecord();
        host.captions.clear();
        Setup('s', 3);
        ASSERT_EQ(Take(), CommandResult::Done);
        PickBrightest();
        host.ClearRecord();
        host.captions.clear();
        host.presses = 0;
        Setup('s', 3, 5);
        const std::string when = c.when;
        host.pressWhen = [when](const RunHost& h) { return h.LastCaption() == when; };
        ASSERT_EQ(Take(), CommandResult::Done);
        EXPECT_EQ(host.presses, 1);
        EXPECT_EQ(host.Count("EXPOSURE UNDERWAY (Left - 2)"), 0);
        EXPECT_EQ(host.installedBitmaps().size(), static_cast<std::size_t>(c.bitmaps));
        EXPECT_DOUBLE_EQ(state().fits.ExposureSeconds, c.seconds);
    }
}

TEST_F(RunFixture, AutosaveNumbersWrapAfter65530) {
    state().settings.AutosaveCounter = 65529;
    Setup('t', 5, 2, 1);
    ex().AutoSaveImage = 1;
    ASSERT_EQ(Take(), CommandResult::Done);
    EXPECT_TRUE(fs::exists(Autosaved(65530)));
    EXPECT_TRUE(fs::exists(Autosaved(1)));
    EXPECT_EQ(state().settings.AutosaveCounter, 1);
    ProgramSettings stored;
    FitsDetails fits;
    ASSERT_EQ(LoadSettings(state().SettingsFile(), stored, fits, host), 0);
    EXPECT_EQ(stored.AutosaveCounter, 1);
}

class DarkFlatFixture : public RunFixture {
  protected:
    // A plane of 696 x 520 samples of one value, with `extra` bytes after it.
    void WritePlane(const std::string& stored, uint16_t value, std::size_t samples,
                    const std::string& trailer = {}) {
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i < samples; ++i) {
            bytes.push_back(static_cast<unsigned char>(value & 0xff));
            bytes.push_back(static_cast<unsigned char>(value >> 8));
        }
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        const std::string path = state().root.Map(stored);
        fs::create_directories(fs::path(path).parent_path());
        test::WriteBytes(path, bytes);
    }
    static constexpr std::size_t kBinned = 696u * 520u;
};

TEST_F(DarkFlatFixture, DarkFromItsFileIsSubtractedAndRecorded) {
    // A dark at full scale leaves nothing of any sample.
    WritePlane("c:\\dark.def", 65535, kBinned);
    Setup('t', 5);
    ex().AutoDark = 1;
    ASSERT_EQ(Take(), CommandResult::Done);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(MeanOfImage(), 0.0);
    EXPECT_STREQ(state().frames.ProcessingHistory[0], "Dark Frame Subtracted");
    EXPECT_NE(state().run.DarkLoaded, 0);
}

TEST_F(DarkFlatFixture, FlatFromItsFileIsAppliedOncePerRunAndRecorded) {
    // The file is read once a run: removed after the first frame, the second frame is still
    // flat-fielded without a message.
    WritePlane("c:\\flat.def", 1000, kBinned, "FL........");
    Setup('t', 5, 2, 1);
    ex().AutoFlat = 1;
    host.pressWhen = [this](const RunHost& h) {
        if (h.Count("EXPOSURE UNDERWAY") == 2)
            fs::remove(state().root.Map("c:\\flat.def"));
        return false;
    };
    ASSERT_EQ(Take(), CommandResult::Done);
    EXPECT_TRUE(host.messages().empty()) << host.messages().front();
    EXPECT_EQ(host.installedBitmaps().size(), 2u);
    EXPECT_STREQ(state().frames.ProcessingHistory[0], "Flatfield Applied");
    EXPECT_NE(state().run.FlatLoaded, 0);
}

TEST_F(DarkFlatFixture, MissingAndWrongSizedFilesAreReportedAndTheRunGoesOn) {
    struct Case {
        bool dark;
        bool present;
        int16_t message;
    };
    for (const Case& c :
         {Case{true, false, kMsgDarkFrameOpenFailed}, Case{true, true, kMsgDarkFrameNotNative},
          Case{false, false, kMsgFlatFieldOpenFailed}, Case{false, true, kMsgFlatFieldNotNative}}) {
        SCOPED_TRACE(c.message);
        host.ClearRecord();
        const std::string stored = c.dark ? "c:\\dark.def" : "c:\\flat.def";
        fs::remove(state().root.Map("c:\\dark.def"));
        fs::remove(state().root.Map("c:\\flat.def"));
        if (c.present)
            WritePlane(stored, 100, kBinned / 2, c.dark ? "" : "FL........");
        Setup('t', 5);
        ex().AutoDark = c.dark ? 1 : 0;
        ex().AutoFlat = c.dark ? 0 : 1;
        ASSERT_EQ(Take(), CommandResult::Done);
        ASSERT_EQ(host.messages().size(), 1u);
        EXPECT_EQ(host.messages()[0], MessageText(c.message));
        EXPECT_EQ(host.installedBitmaps().size(), 1u);
        EXPECT_EQ(c.dark ? state().run.DarkLoaded : state().run.FlatLoaded, 0);
    }
}

class FaultFixture : public RunFixture {
  protected:
    // The first readout's read: two clears and the readout request are written before it.
    FaultFixture() : RunFixture([](ProgramOptions& o) { o.sim.faults.shortReadAt = 4; }) {}
};

TEST_F(FaultFixture, AFailedReadoutEndsTheRunWithoutShowingOrSaving) {
    Setup('t', 5, 3, 1);
    ex().AutoSaveImage = 1;
    ASSERT_EQ(Take(), CommandResult::Failed);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find("trying to read"), std::string::npos);
    EXPECT_TRUE(host.installedBitmaps().empty());
    EXPECT_FALSE(fs::exists(Autosaved(1)));
    EXPECT_EQ(host.Count("EXPOSURE UNDERWAY"), 1);
}

// A fixture for one case of a table: the simulator set up by the case's own function.
class CaseRun final : public RunFixture {
  public:
    explicit CaseRun(void (*adjust)(ProgramOptions&)) : RunFixture(adjust) {}
    using RunFixture::Autosaved;
    using RunFixture::ex;
    using RunFixture::host;
    using RunFixture::Setup;
    using RunFixture::state;
    using RunFixture::Take;
    void TestBody() override {}
};

// Every camera fault fails the command; none of them leaves a frame saved. A clear that failed
// leaves a sensor of unknown integration: that exposure is not read out at all.
TEST(CameraRunFaults, EachFaultFailsTheCommandAndSavesNothing) {
    struct Case {
        const char* name;
        void (*adjust)(ProgramOptions&);
        int readouts;  // "READING" progress captions
    };
    const Case cases[] = {
        {"failed clear", [](ProgramOptions& o) { o.sim.faults.failWriteAt = 1; }, 0},
        {"failed second clear", [](ProgramOptions& o) { o.sim.faults.failWriteAt = 2; }, 0},
        {"failed readout request", [](ProgramOptions& o) { o.sim.faults.failWriteAt = 3; }, 1},
        {"short read", [](ProgramOptions& o) { o.sim.faults.shortReadAt = 4; }, 1},
        {"stalled read", [](ProgramOptions& o) { o.sim.faults.stallReadAt = 4; }, 1},
        {"disconnect", [](ProgramOptions& o) { o.sim.faults.disconnectAfter = 2; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseRun run(c.adjust);
        run.Setup('t', 5, 1, 1);
        run.ex().AutoSaveImage = 1;
        const std::vector<uint16_t> before(run.state().frames.ImageFrame(),
                                           run.state().frames.ImageFrame() + 1000);
        EXPECT_EQ(run.Take(), CommandResult::Failed);
        EXPECT_FALSE(run.host.messages().empty());
        EXPECT_EQ(run.host.Count("READING"), c.readouts);
        EXPECT_EQ(run.host.Count("EXPOSURE UNDERWAY"), 1);
        EXPECT_TRUE(run.host.installedBitmaps().empty());
        EXPECT_FALSE(fs::exists(run.Autosaved(1)));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), run.state().frames.ImageFrame()));
    }
}

// A continuous run whose frames cannot be saved stops after the first and says so, instead of
// exposing frame after frame only to drop it.
TEST_F(RunFixture, AnAutosaveFolderThatCannotBeWrittenStopsTheRun) {
    Setup('t', 5, 1, 1);
    ex().AutoSaveImage = 1;
    fs::remove_all(dir / "c");
    test::WriteBytes(dir / "c", {'x'});
    // Otherwise the run would go on until a press.
    host.pressWhen = [](const RunHost& h) { return h.Count("EXPOSURE UNDERWAY") >= 3; };
    EXPECT_EQ(Take(), CommandResult::Failed);
    EXPECT_EQ(host.Count("EXPOSURE UNDERWAY"), 1);
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages().back(), "The frame could not be saved in " +
                                          state().settings.AutoSaveDirectory() +
                                          ", so the run was stopped.");
}

// The frame is kept when only the settings cannot be written, and the run goes on, but the
// command fails: the next program would not know the number was used.
TEST_F(RunFixture, SettingsThatCannotBeSavedFailTheCommandButKeepTheFrames) {
    Setup('t', 5, 2, 1);
    ex().AutoSaveImage = 1;
    fs::remove(state().SettingsFile());
    fs::create_directories(state().SettingsFile());
    EXPECT_EQ(Take(), CommandResult::Failed);
    EXPECT_TRUE(fs::exists(Autosaved(1)));
    EXPECT_TRUE(fs::exists(Autosaved(2)));
    EXPECT_EQ(host.Count("EXPOSURE UNDERWAY"), 2);
}

class NoCameraFixture : public RunFixture {
  protected:
    NoCameraFixture() : RunFixture([](ProgramOptions& o) { o.sim.faults.noDevice = true; }) {}
};

TEST_F(NoCameraFixture, NoCameraIsReportedAndNothingRuns) {
    Setup('t', 5);
    EXPECT_EQ(Take(), CommandResult::Failed);
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages().back(), "Sorry, No camera found on USB");
    EXPECT_EQ(host.Count("EXPOSURE"), 0);
}

TEST(ExposureAutochange, ReExpressesTheDoubledOrHalvedExposure) {
    struct Case {
        uint16_t focusMax;
        char range;
        int16_t value;
        bool changed;
        char newRange;
        int16_t newValue;
    };
    for (const Case& c : {Case{20'000, 't', 5, true, 't', 10}, Case{65'000, 's', 2, true, 't', 10},
                          Case{40'000, 's', 2, false, 's', 2}, Case{32'000, 'h', 7, false, 'h', 7},
                          Case{64'000, 'h', 7, false, 'h', 7}, Case{100, 's', 61, true, 'm', 2},
                          Case{100, 'h', 3, true, 'h', 6}, Case{100, 'q', 4, true, 'q', 8},
                          Case{65'000, 'q', 1, true, 'q', 1}, Case{65'000, 'h', 3, true, 'h', 1}}) {
        SCOPED_TRACE(std::to_string(c.focusMax) + c.range + std::to_string(c.value));
        char range = c.range;
        int16_t value = c.value;
        EXPECT_EQ(AutochangeExposure(range, value, c.focusMax), c.changed);
        EXPECT_EQ(range, c.newRange);
        EXPECT_EQ(value, c.newValue);
    }
}

TEST_F(RunFixture, FocusLoopDoesNothingInMinutesOrFromAHundred) {
    ASSERT_EQ(Take(), CommandResult::Done);  // the camera is found
    for (const auto& [range, value] : {std::pair{'m', int16_t{1}}, std::pair{'t', int16_t{100}}}) {
        host.ClearRecord();
        ex().ExposureRange = range;
        ex().ExposureValue = value;
        const uint32_t start = clock.Milliseconds();
        FocusLoop(state(), nullptr, 3);
        EXPECT_EQ(clock.Milliseconds(), start);
        EXPECT_EQ(state().frames.FocusDisplay, 0);
        EXPECT_TRUE(host.installedBitmaps().empty());
    }
}

TEST_F(RunFixture, FocusLoopShowsEachFrameAndStopsOnAPress) {
    Setup('t', 5);
    ASSERT_EQ(Take(), CommandResult::Done);
    host.ClearRecord();
    int shown = 0;
    host.pressWhen = [&shown](const RunHost&) { return shown == 3; };
    ex().AutochangeExposure = 0;
    FocusLoop(state(), [&shown] { ++shown; });
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(state().run.StopFocus, 1);
    EXPECT_EQ(host.installedBitmaps().size(), 3u);
    EXPECT_NE(host.installedBitmaps().back().find("VIZI4Vf.bmp"), std::string::npos);
    EXPECT_GT(state().focus.FocusMax, 0);
    // A beep after each frame but the one the press stopped.
    EXPECT_EQ(host.beeps(), 2);
}

TEST_F(RunFixture, FocusFramesAreShownWithoutTouchingTheCurrentImage) {
    Setup('t', 5);
    ASSERT_EQ(Take(), CommandResult::Done);
    FrameStore& f = state().frames;
    const auto n = static_cast<std::size_t>(f.Geometry.PixelCount);
    for (std::size_t i = 0; i < n; ++i)
        f.ImageFrame()[i] = static_cast<uint16_t>(i * 7919);
    const std::vector<uint16_t> before(f.ImageFrame(), f.ImageFrame() + n);
    ex().AutochangeExposure = 0;
    FocusLoop(state(), nullptr, 2);
    EXPECT_EQ(f.FocusDisplay, 1);
    EXPECT_GT(state().focus.FocusMax, 0);
    // The focus frames went to their own buffer.
    const uint16_t* focus = f.FocusFrame();
    EXPECT_GT(*std::max_element(focus, focus + kFocusSamples), 0);
    // Stop: the panel is closed and the picture shown again.
    host.QueueDialog({}, false);
    EXPECT_EQ(CameraInterface(state()), CommandResult::Cancelled);
    EXPECT_EQ(f.FocusDisplay, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), f.ImageFrame()));
    EXPECT_EQ(f.DisplayBytes()[n - 1], before[n - 1] >> 8);
}

TEST_F(RunFixture, FocusLoopAdaptsTheExposureOnlyUnbinned) {
    for (const int16_t mode : {int16_t{1}, int16_t{2}}) {
        SCOPED_TRACE(mode);
        Setup('t', 5);
        state().frames.ReadoutMode = mode;
        state().frames.BinnedMode = mode == 1 ? 0 : 1;
        ex().AutochangeExposure = 1;
        ASSERT_EQ(Take(), CommandResult::Done);
        ex().ExposureRange = 'q';
        ex().ExposureValue = 1;
        FocusLoop(state(), nullptr, 1);
        // One millisecond leaves the peak far below 32,000: doubled once when unbinned.
        EXPECT_EQ(ex().ExposureValue, mode == 1 ? 2 : 1);
    }
}

TEST_F(RunFixture, GuiderPreviewShowsFramesUntilAPress) {
    GuiderPreview preview;
    preview.exposure.range = 't';
    preview.exposure.value = 5;
    preview.pauseOneSecond = true;
    int shown = 0;
    preview.showFrame = [&shown] { ++shown; };
    host.pressWhen = [&shown](const RunHost&) { return shown == 2; };
    std::fill_n(state().frames.GuideFrame(), 500 * 290, uint16_t{0});
    const uint32_t start = clock.Milliseconds();
    GuiderPreviewLoop(state(), preview);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(host.beeps(), 1);
    // Two half-second exposures and one pause between them.
    EXPECT_GE(clock.Milliseconds() - start, 2000u);
    const uint16_t* g = state().frames.GuideFrame();
    EXPECT_GT(*std::max_element(g, g + 500 * 290), 0);
}

}  // namespace
}  // namespace qdm
