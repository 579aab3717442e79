// The driver's camera session on the simulated camera: frame sizes of every binning, the cut of a
// sub-frame, the matrix pattern of each phase, the guider head, guide-port relays moving the
// simulated mount, the wheel's range, and faults that must never deliver an image.

#include "indi/camera_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "guiding/serial_link.h"
#include "sim/sim_options.h"

namespace qdm {
namespace {

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = ::testing::TempDir() + "qdm-indi-session";
        std::system(("mkdir -p '" + root_ + "'").c_str());
    }
    bool Open(const std::string& sim) {
        SessionOptions options;
        options.root = root_;
        std::string error;
        EXPECT_TRUE(ParseSimOptions(sim, options.sim, error)) << error;
        std::string reason;
        return session_.Open(options, reason);
    }
    VirtualClock clock_;
    CameraSession session_{clock_};
    std::string root_;
    std::vector<uint16_t> frame_ = std::vector<uint16_t>(kMainColumns * kMainRows, 0x7777);
    std::mutex lock_;
    std::atomic<bool> abort_{false};
    std::string reason_;
};

TEST(ChipCut, BinnedSizesAreTheCamerasOwn) {
    struct Case {
        int bin, columns, rows;
    };
    for (const Case c :
         {Case{1, 1392, 1040}, Case{2, 696, 520}, Case{3, 464, 346}, Case{4, 348, 260}}) {
        const ChipCut cut = CutOf({0, 0, kMainColumns, kMainRows, c.bin}, kMainColumns, kMainRows);
        EXPECT_EQ(cut.columns, c.columns) << c.bin;
        EXPECT_EQ(cut.rows, c.rows) << c.bin;
    }
    // Odd origins and widths stay inside the binned readout.
    const ChipCut cut = CutOf({5, 7, 1387, 1033, 3}, kMainColumns, kMainRows);
    EXPECT_LE(cut.x + cut.columns, 464);
    EXPECT_LE(cut.y + cut.rows, 346);
}

TEST(BayerPattern, EveryPhaseOfSettingsAndOrigin) {
    // (PixelOffset, LineOffset) as the colour synthesis reads them: red at the top left with
    // both 0; a pixel offset moves red one column right, a line offset one row down.
    EXPECT_STREQ(BayerPattern(0, 0, 0, 0), "RGGB");
    EXPECT_STREQ(BayerPattern(1, 0, 0, 0), "GRBG");
    EXPECT_STREQ(BayerPattern(0, 1, 0, 0), "GBRG");
    EXPECT_STREQ(BayerPattern(1, 1, 0, 0), "BGGR");
    // A sub-frame starting one column (row) in shifts the phase the same way.
    EXPECT_STREQ(BayerPattern(0, 0, 1, 0), "GRBG");
    EXPECT_STREQ(BayerPattern(0, 0, 0, 1), "GBRG");
    EXPECT_STREQ(BayerPattern(1, 1, 1, 1), "RGGB");
    EXPECT_STREQ(BayerPattern(1, 0, 3, 2), "RGGB");
}

TEST_F(SessionTest, MainFrameIsCutFromTheReadout) {
    ASSERT_TRUE(Open("noise=0,hot-pixels=0"));
    // The whole frame, then a sub-frame of it at the same instant of the sky: the cut must be
    // the same samples.
    std::vector<uint16_t> whole(kMainColumns * kMainRows);
    ASSERT_EQ(
        session_.TakeMain({0, 0, kMainColumns, kMainRows, 1}, 100, whole, lock_, abort_, reason_),
        ReadResult::Ok)
        << reason_;
    ASSERT_EQ(session_.TakeMain({101, 51, 300, 200, 1}, 100, frame_, lock_, abort_, reason_),
              ReadResult::Ok);
    int same = 0;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 300; ++c)
            same += frame_[r * 300 + c] == whole[(51 + r) * kMainColumns + 101 + c];
    EXPECT_GT(same, 300 * 200 * 9 / 10);  // the stars move a little between the two
}

TEST_F(SessionTest, GuiderFrameWidenedToSixteenBits) {
    ASSERT_TRUE(Open(""));
    for (int bin : {1, 2}) {
        std::fill(frame_.begin(), frame_.end(), 1);
        ASSERT_EQ(session_.TakeGuider({0, 0, kGuiderColumns, kGuiderRows, bin}, 200, frame_, lock_,
                                      abort_, reason_),
                  ReadResult::Ok);
        const ChipCut cut =
            CutOf({0, 0, kGuiderColumns, kGuiderRows, bin}, kGuiderColumns, kGuiderRows);
        EXPECT_EQ(cut.columns * bin, 500);
        for (std::size_t i = 0; i < cut.Samples(); ++i)
            ASSERT_EQ(frame_[i] & 0xFF, 0) << i;  // the byte is the high byte
        EXPECT_EQ(frame_[cut.Samples()], 1);      // nothing beyond the frame
    }
}

TEST_F(SessionTest, FaultsNeverDeliverAFrame) {
    struct Case {
        const char* sim;
        ReadResult result;
    };
    for (const Case c :
         {Case{"short-read-at=4", ReadResult::Failed}, Case{"stall-read-at=4", ReadResult::Failed},
          Case{"fail-write-at=3", ReadResult::Failed},
          Case{"disconnect-after=2", ReadResult::LinkLost}}) {
        session_.Close();
        ASSERT_TRUE(Open(c.sim));
        std::fill(frame_.begin(), frame_.end(), 0x7777);
        EXPECT_EQ(session_.TakeMain({0, 0, kMainColumns, kMainRows, 1}, 100, frame_, lock_, abort_,
                                    reason_),
                  c.result)
            << c.sim;
        EXPECT_FALSE(reason_.empty()) << c.sim;
        EXPECT_EQ(frame_[12345], 0x7777) << c.sim;
        EXPECT_EQ(session_.LinkLost(), c.result == ReadResult::LinkLost) << c.sim;
    }
    // The camera plugged in again: a new Open finds it.
    session_.Close();
    ASSERT_TRUE(Open(""));
    EXPECT_EQ(session_.TakeMain({0, 0, 100, 100, 1}, 10, frame_, lock_, abort_, reason_),
              ReadResult::Ok);
}

TEST_F(SessionTest, NoCameraIsReported) {
    EXPECT_FALSE(Open("no-device=1"));
    EXPECT_EQ(session_.TakeMain({0, 0, 100, 100, 1}, 10, frame_, lock_, abort_, reason_),
              ReadResult::LinkLost);
}

TEST_F(SessionTest, AbortEndsTheWaitWithoutAFrame) {
    ASSERT_TRUE(Open(""));
    abort_ = true;
    frame_[0] = 0x7777;
    EXPECT_EQ(
        session_.TakeMain({0, 0, kMainColumns, kMainRows, 1}, 5000, frame_, lock_, abort_, reason_),
        ReadResult::Aborted);
    EXPECT_EQ(frame_[0], 0x7777);
}

TEST_F(SessionTest, RelaysMoveTheSimulatedMount) {
    ASSERT_TRUE(Open("guide-rate=6"));
    const SkyShift before = session_.equipment()->Shift();
    ASSERT_TRUE(session_.SetRelays(kRelayNorth | kRelayEast));
    clock_.Advance(500);
    ASSERT_TRUE(session_.SetRelays(kRelayNorth));
    clock_.Advance(500);
    ASSERT_TRUE(session_.SetRelays(0));
    const SkyShift after = session_.equipment()->Shift();
    EXPECT_NEAR(after.y - before.y, 6.0, 0.1);  // north for 1 s
    EXPECT_NEAR(after.x - before.x, 3.0, 0.1);  // east for 0.5 s, at the same time
}

TEST_F(SessionTest, FilterWheelTakesOnlyItsSlots) {
    ASSERT_TRUE(Open(""));
    ASSERT_EQ(session_.FilterSlots(), 7);
    std::string reason;
    EXPECT_TRUE(session_.SelectFilter(3, reason)) << reason;
    EXPECT_EQ(session_.equipment()->Record().filterPosition, 3);
    for (int bad : {0, 8, 9}) {
        EXPECT_FALSE(session_.SelectFilter(bad, reason)) << bad;
        EXPECT_EQ(session_.equipment()->Record().filterPosition, 3);
    }
}

}  // namespace
}  // namespace qdm
