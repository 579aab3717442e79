/*
 * Tests the camera commands (main exposure, main readout, focus, guide and guider frames) against
 * a fake enumeration whose transport log records each write's bytes with its virtual time and each
 * read's requested size. The fixture discovers one fake interface at index 0, keeps that
 * interface's log and clears the host's record, so each test sees only its own traffic. Helpers
 * pick single fields out of a logged write by byte position. Cases run in loops under
 * SCOPED_TRACE, and tests that count traffic clear the log at the start of every case.
 */
#include "camera/camera_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "camera/fake_camera.h"
#include "cli/script_host.h"

namespace qdm {
namespace {

using test::FakeEnumeration;
using test::FakeInterface;
using test::PathWith;
using test::TransportLog;

// Discovery must run in the constructor before the log is taken, because the fake adds index 0 to
// `opened` only when discovery opens it.
struct CommandsFixture : ::testing::Test {
    CommandsFixture() {
        auto e = std::make_unique<FakeEnumeration>(
            clock, std::map<int, FakeInterface>{{0, FakeInterface{PathWith("04d8", "abcd")}}});
        // The raw pointer is taken before ownership moves into the link; it stays valid as long as
        // `link` holds the enumeration.
        FakeEnumeration* fake = e.get();
        link = std::make_unique<CameraLink>(std::move(e));
        DeviceTable table;
        link->Discover(host, {}, table);
        // at(0) throws if discovery did not open index 0, so a broken discovery fails every test
        // here at once.
        log = fake->opened.at(0);
        host.ClearRecord();
    }
    // The context is rebuilt on each call from the fixture's members, so every command sees the
    // current link, host and clock.
    CameraContext Camera() { return {*link, host, clock}; }
    // Code, value and index of write `i`, and its time after the start.
    int Code(std::size_t i) const { return log->writes.at(i).bytes.at(1); }
    int Value(std::size_t i) const { return log->writes.at(i).bytes.at(2); }
    int Index(std::size_t i) const { return log->writes.at(i).bytes.at(4); }
    // At subtracts the fixed kStart and the clock is never reset, so it only matches in a test
    // that runs before anything else advances the clock.
    uint32_t At(std::size_t i) const { return log->writes.at(i).atMs - kStart; }
    // Two bytes combined low byte first: bytes 14 = 50 and 15 = 0 give 50.
    int Height(std::size_t i) const {
        return log->writes.at(i).bytes.at(14) | log->writes.at(i).bytes.at(15) << 8;
    }

    static constexpr uint32_t kStart = 5000;
    VirtualClock clock{1'700'000'000, kStart};
    ScriptHost host;
    std::unique_ptr<CameraLink> link;
    std::shared_ptr<TransportLog> log;
    FrameStore frames;
};

// Up to 1000 ms the camera times the exposure: a code 2 request carrying the time is sent at once.
// Beyond that, the program waits and then sends a shorter code 3 readout.
TEST_F(CommandsFixture, CameraTimesUpTo1000MsAndTheComputerBeyond) {
    struct Case {
        int32_t ms;
        int code;
        uint32_t readoutAt;
        std::size_t length;
    };
    // Tracing the cases: 1001 ms sends code 3 at 1001 ms with 18 bytes; 1 and 1000 ms send code 2
    // at 0 ms with 22 bytes.
    for (const Case& c : {Case{1000, 2, 0, 22}, Case{1001, 3, 1001, 18}, Case{1, 2, 0, 22}}) {
        SCOPED_TRACE(c.ms);
        log->writes.clear();
        log->reads.clear();
        // Taken per case because the clock keeps running from one case to the next.
        const uint32_t start = clock.Milliseconds();
        MainReadout readout;
        readout.readoutMode = 2;
        readout.exposureMs = c.ms;
        auto camera = Camera();
        ASSERT_EQ(TakeMainExposure(camera, frames, readout), LinkStatus::Ok);
        ASSERT_EQ(log->writes.size(), 3u);
        EXPECT_EQ(log->replyCodes(), (std::vector<int>{1, 1, c.code}));
        EXPECT_EQ(Value(0), 8);
        EXPECT_EQ(Value(1), 0);
        EXPECT_EQ(log->writes[2].atMs - start, c.readoutAt);
        EXPECT_EQ(log->writes[2].bytes.size(), c.length);
        if (c.code == 2) {
            const auto& b = log->writes[2].bytes;
            // Four bytes read low byte first, e.g. 1000 is stored as 0xE8, 0x03, 0, 0.
            EXPECT_EQ(b[18] | b[19] << 8 | b[20] << 16 | b[21] << 24, c.ms);
        }
        // Exactly one pixel read of the same size, whoever times the exposure.
        EXPECT_EQ(log->reads, std::vector<std::size_t>{723'840});
    }
}

// The sub-frame character changes only in mode 5, where it follows the choice ('4' or '3'). Mode 1
// doubles the stored width from 696 to 1392 and is the only unbinned mode.
TEST_F(CommandsFixture, ReadoutBookkeepingAndGeometry) {
    struct Case {
        int16_t mode;
        int16_t choice;
        char modeChar;
        char subChar;
        int32_t width;
    };
    for (const Case& c : {Case{1, 3, '1', '9', 1392}, Case{3, 3, '3', '9', 696},
                          Case{5, 4, '5', '4', 696}, Case{5, 3, '5', '3', 696}}) {
        SCOPED_TRACE(c.mode);
        // Reset every case so a character set by the previous case cannot make this one pass.
        frames.SubFrameBinning = '9';
        // A sentinel fill: any write into WorkFrame during a plain readout lowers the count below
        // 200'000.
        std::fill_n(frames.WorkFrame(), 200'000, uint16_t{4321});
        MainReadout readout{c.mode, c.choice, {696, 520}, 10};
        auto camera = Camera();
        ASSERT_EQ(ReadMainFrame(camera, frames, readout), LinkStatus::Ok);
        // A merged series keeps its running sum in WorkFrame between readouts.
        EXPECT_EQ(std::count(frames.WorkFrame(), frames.WorkFrame() + 200'000, 4321), 200'000);
        EXPECT_EQ(frames.ModeCharacter, c.modeChar);
        EXPECT_EQ(frames.SubFrameBinning, c.subChar);
        EXPECT_EQ(frames.Geometry.Width, c.width);
        EXPECT_EQ(frames.BinnedMode, c.mode == 1 ? 0 : 1);
    }
}

// The read fails short, so the stored image and its mode character must stay as they were, and one
// error line is shown.
TEST_F(CommandsFixture, AFailedReadoutKeepsTheFrameAndItsBookkeeping) {
    frames.ImageFrame()[0] = 1234;
    frames.ModeCharacter = '2';
    log->nextRead = TransferResult{TransferStatus::Short, 0, 100};
    MainReadout readout{1, 2, {696, 520}, 10};
    auto camera = Camera();
    EXPECT_EQ(ReadMainFrame(camera, frames, readout), LinkStatus::ReadFailed);
    EXPECT_EQ(frames.ImageFrame()[0], 1234);
    EXPECT_EQ(frames.ModeCharacter, '2');
    EXPECT_EQ(host.messages(),
              std::vector<std::string>{"Error 5 trying to read REZUZ data from USB\n"});
}

TEST_F(CommandsFixture, FocusExposureKeepsClearingUntilTheTimeIsUp) {
    FocusExposure focus;
    focus.range = 'm';  // minutes count as seconds here
    focus.value = 2;
    FocusAnalysis analysis;
    auto camera = Camera();
    ASSERT_EQ(TakeFocusExposure(camera, frames, focus, analysis), LinkStatus::Ok);
    const std::size_t n = log->writes.size();
    // The pair that starts it, then one clear (value 8) each pace until 2000 ms, then a plain
    // readout of the focus window.
    ASSERT_EQ(n, 2 + 2000 / kFocusClearPaceMs + 1);
    for (std::size_t i = 2; i + 1 < n; ++i) {
        EXPECT_EQ(Code(i), 1);
        EXPECT_EQ(Value(i), 8);
        // The first clear goes out at 0 ms and each later one a pace after the one before.
        EXPECT_EQ(At(i), (i - 2) * kFocusClearPaceMs);
    }
    EXPECT_EQ(Code(n - 1), 3);
    EXPECT_EQ(At(n - 1), 2000u);
    // One read only, for the focus window, after the final readout.
    EXPECT_EQ(log->reads, std::vector<std::size_t>{32'768});
}

// Focus and guide frames use range 'q', whose value the cases give in milliseconds. Only write
// counts and the third write are checked; return statuses are not.
TEST_F(CommandsFixture, ShortFocusAndGuideFramesAreCameraTimed) {
    struct Case {
        bool guideFrame;
        int32_t ms;
        uint32_t readoutAt;
        int code;
    };
    // The guide frame waits from 500 ms on, then the camera times it again.
    for (const Case& c : {Case{false, 900, 0, 2}, Case{true, 400, 0, 2}, Case{true, 600, 600, 2},
                          Case{true, 1500, 1500, 3}}) {
        SCOPED_TRACE(c.ms);
        log->writes.clear();
        const uint32_t start = clock.Milliseconds();
        FocusExposure focus;
        focus.range = 'q';
        focus.value = c.ms;
        FocusAnalysis analysis;
        auto camera = Camera();
        if (c.guideFrame)
            TakeMainGuideFrame(camera, frames, focus, 16, false);
        else
            TakeFocusExposure(camera, frames, focus, analysis);
        // Whoever does the timing, each frame makes exactly the starting pair plus one readout.
        ASSERT_EQ(log->writes.size(), 3u);
        EXPECT_EQ(Code(2), c.code);
        EXPECT_EQ(log->writes[2].atMs - start, c.readoutAt);
    }
}

// Value 5 in range 't' puts the final readout at 500 ms. With clearCamera an extra readout of
// height 50 goes out at 0 ms, and it is also a readout, not a clear request.
TEST_F(CommandsFixture, GuiderExposureWithAndWithoutClearCamera) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        log->writes.clear();
        log->reads.clear();
        const uint32_t start = clock.Milliseconds();
        GuiderExposure guider;
        guider.range = 't';
        guider.value = 5;
        guider.clearCamera = clear;
        guider.bin2x2 = true;
        auto camera = Camera();
        ASSERT_EQ(TakeGuiderExposure(camera, frames, guider), LinkStatus::Ok);
        // No clear request ever goes to the guider head: only readouts of index 1.
        const std::size_t n = log->writes.size();
        ASSERT_EQ(n, clear ? 2u : 1u);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(Code(i), 3);
            EXPECT_EQ(Index(i), 1);
        }
        if (clear) {
            EXPECT_EQ(Height(0), 50);
            EXPECT_EQ(log->writes[0].atMs - start, 0u);
        }
        EXPECT_EQ(log->writes[n - 1].atMs - start, 500u);
        // The last read has the same size either way, and there is one read per readout write.
        EXPECT_EQ(log->reads.back(), 36'250u);
        EXPECT_EQ(log->reads.size(), n);
    }
}

}  // namespace
}  // namespace qdm
