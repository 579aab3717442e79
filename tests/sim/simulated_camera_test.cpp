/*
 * Exercises SimulatedCamera through its write-then-read exchange on a VirtualClock. Each request
 * block goes in through Write, its reply comes out of Read within a time-out, and the clock moves
 * while the camera waits out exposures. The tests check reply sizes for each readout window,
 * exposure times kept in record(), refusal of malformed blocks, and faults injected through
 * SimOptions and run through CameraLink and TakeMainExposure. A last test drifts the simulated
 * mount and follows a star.
 */
#include "sim/simulated_camera.h"

#include <gtest/gtest.h>

#include "camera/camera_commands.h"
#include "camera/camera_request.h"
#include "cli/script_host.h"
#include "platform/clock.h"
#include "sim/sim_options.h"

namespace qdm {
namespace {

TEST(SimulatedCamera, ReplySizesOfEveryWindow) {
    VirtualClock clock;
    SimulatedCamera camera(clock, {});
    // The buffer is kFrameBytes + 100, larger than any reply below.
    std::vector<uint8_t> buffer(kFrameBytes + 100);
    struct Case {
        RequestBlock request;
        std::size_t bytes;
    };
    // The centre handed to every main window.
    const IntPair centre{696, 520};
    const Case cases[] = {
        {TimedReadoutRequest(MainReadoutWindow(1, 2, centre), 5), 2'895'360},
        {ReadoutRequest(0, MainReadoutWindow(2, 2, centre)), 723'840},
        {ReadoutRequest(0, MainReadoutWindow(3, 2, centre)), 321'088},
        {ReadoutRequest(0, MainReadoutWindow(4, 2, centre)), 180'960},
        {ReadoutRequest(0, MainReadoutWindow(5, 3, centre)), 322'016},
        {ReadoutRequest(0, MainReadoutWindow(5, 4, centre)), 180'960},
        {ReadoutRequest(0, FocusWindow({586, 451}, false, true)), 32'768},
        {ReadoutRequest(1, GuiderWindow(false)), 145'000},
        {ReadoutRequest(1, GuiderWindow(true)), 36'250},
        {ReadoutRequest(1, GuiderClearWindow(true)), 25'000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(camera.Write(c.request.Sent()).status, TransferStatus::Ok);
        // Asking for more than the reply shows its true size.
        const TransferResult r = camera.Read(buffer, 60'000);
        EXPECT_EQ(r.status, TransferStatus::Short);
        EXPECT_EQ(r.count, c.bytes);
    }
}

TEST(SimulatedCamera, TimingOnTheClock) {
    VirtualClock clock(1'700'000'000, 100);
    SimulatedCamera camera(clock, {});
    std::vector<uint8_t> buffer(32'768);
    const ReadoutWindow focus = FocusWindow({586, 451}, false, false);
    // A timed readout arrives once its delay has passed and carries that much light.
    camera.Write(ClearRequest(0).Sent());
    camera.Write(TimedReadoutRequest(focus, 700).Sent());
    EXPECT_EQ(camera.Read(buffer, 10'000).status, TransferStatus::Ok);
    EXPECT_EQ(clock.Milliseconds(), 800u);
    EXPECT_EQ(camera.record().lastExposureMs, 700);
    // A plain readout carries what gathered since the last clear with value 0; the draining
    // clears (value 8) do not restart it.
    camera.Write(ClearRequest(0).Sent());
    clock.Advance(1500);
    camera.Write(ClearRequest(8).Sent());
    clock.Advance(1500);
    camera.Write(ReadoutRequest(0, focus).Sent());
    EXPECT_EQ(camera.Read(buffer, 10'000).status, TransferStatus::Ok);
    // Timed from the clear with value 0 over two waits of 1500 ms, with the clear with 8 between
    // them ignored, gives 3000 ms.
    EXPECT_EQ(camera.record().lastExposureMs, 3000);
    // The guider head integrates from its previous readout.
    std::vector<uint8_t> guide(145'000);
    camera.Write(ReadoutRequest(1, GuiderWindow(false)).Sent());
    camera.Read(guide, 10'000);
    clock.Advance(250);
    camera.Write(ReadoutRequest(1, GuiderWindow(false)).Sent());
    camera.Read(guide, 10'000);
    // Only the 250 ms advanced between the two guider readouts counts.
    EXPECT_EQ(camera.record().lastGuiderExposureMs, 250);
    // A readout longer than the time allowed is given up at the time-out.
    const uint32_t before = clock.Milliseconds();
    camera.Write(TimedReadoutRequest(focus, 1000).Sent());
    EXPECT_EQ(camera.Read(buffer, 400).status, TransferStatus::TimedOut);
    // The read waits out exactly its 400 ms time-out, not the 1000 ms exposure.
    EXPECT_EQ(clock.Milliseconds() - before, 400u);
}

TEST(SimulatedCamera, RefusesMalformedBlocks) {
    VirtualClock clock;
    SimulatedCamera camera(clock, {});
    // Each block differs from a good one in a single thing: its first byte, its length or its code
    // byte.
    RequestBlock wrongType = ClearRequest(0);
    wrongType.bytes[0] = 0x41;
    RequestBlock wrongLength = ReadoutRequest(0, GuiderWindow(false));
    wrongLength.length = 16;
    RequestBlock unknownCode = ClearRequest(0);
    unknownCode.bytes[1] = 5;
    for (const RequestBlock& r : {wrongType, wrongLength, unknownCode})
        EXPECT_EQ(camera.Write(r.Sent()).status, TransferStatus::Failed);
}

// Every injected fault is shown with its message and ends in a failed readout, never a hang:
// the virtual clock shows how long the exposure took.
TEST(SimulatedCamera, InjectedFaultsGiveTheirMessagesAndAFailedReadout) {
    const std::string writeText = "Could not write REZUZ Output - try rebooting USB device";
    const std::string timeoutText = "Error 110 trying to read REZUZ data from USB\n";
    struct Case {
        const char* faults;
        std::vector<std::string> messages;
        LinkState after;
    };
    // Transfers: 1 and 2 the clears, 3 the readout request, 4 its reply.
    const Case cases[] = {
        {"no-device=1", {"USB REZUZ device not found"}, LinkState::Absent},
        {"fail-write-at=1", {writeText}, LinkState::Open},
        {"fail-write-at=3", {writeText, timeoutText}, LinkState::Open},
        {"short-read-at=4", {"Error 5 trying to read REZUZ data from USB\n"}, LinkState::Open},
        {"stall-read-at=4", {timeoutText}, LinkState::Open},
        {"disconnect-after=2", {writeText}, LinkState::Failed},
        {"disconnect-after=3",
         {"Error 19 trying to read REZUZ data from USB\n"},
         LinkState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        SimOptions options;
        std::string error;
        ASSERT_TRUE(ParseSimOptions(c.faults, options, error)) << error;
        // A fresh clock, host and link for each case, so the messages and link state belong to
        // that case alone.
        VirtualClock clock;
        ScriptHost host;
        // The link enumerates simulated devices made with the case's faults, and Discover runs
        // against them before the exposure.
        CameraLink link(std::make_unique<SimulatedEnumeration>(clock, options));
        DeviceTable table;
        link.Discover(host, {}, table);
        FrameStore frames;
        // A marked sample: the failed exposure must leave the image as it was.
        frames.ImageFrame()[0] = 4321;
        MainReadout readout{2, 2, {696, 520}, 500};
        CameraContext camera{link, host, clock};
        EXPECT_NE(TakeMainExposure(camera, frames, readout), LinkStatus::Ok);
        EXPECT_EQ(host.messages(), c.messages);
        EXPECT_EQ(link.state(), c.after);
        EXPECT_EQ(frames.ImageFrame()[0], 4321);
        // Bounded by the 500 ms exposure plus the read margin, so no fault makes the exposure wait
        // longer.
        EXPECT_LE(clock.Milliseconds(), 500 + kReadMarginMs);
    }
}

TEST(SimulatedCamera, MountDriftMovesTheStars) {
    SimOptions options;
    // Noise and hot pixels are off so that the brightest sample is the star.
    options.sky.noise = false;
    options.sky.hotPixels = 0;
    options.mount = {0.5, 0.0, 0.0, 0.0, 0.0, 1};  // half a pixel a second to the right
    VirtualClock clock;
    SimulatedCamera camera(clock, options);
    camera.mainSky().SetStars({{600.5, 500.5, 200'000, 1, 1}});
    std::vector<uint8_t> buffer(32'768);
    // A 128 by 128 window at 560, 460, holding the star at 600.5, 500.5.
    const ReadoutWindow window{560, 460, 128, 128, 1, 1};
    auto peakColumn = [&] {
        // A 2 ms exposure, during which a drift of half a pixel a second moves the star a
        // thousandth of a pixel.
        camera.Write(TimedReadoutRequest(window, 2).Sent());
        camera.Read(buffer, 10'000);
        int best = 0;
        int column = 0;
        for (int i = 0; i < 128 * 128; ++i) {
            // Samples are two bytes, low byte first.
            const int v = buffer[2 * i] | buffer[2 * i + 1] << 8;
            // Strictly greater, so ties keep the first sample in scan order.
            if (v > best) {
                best = v;
                column = i % 128;
            }
        }
        return column;
    };
    const int first = peakColumn();
    clock.Advance(20'000);
    // 20 seconds at half a pixel a second move the peak 10 columns.
    EXPECT_EQ(peakColumn() - first, 10);
}

}  // namespace
}  // namespace qdm
