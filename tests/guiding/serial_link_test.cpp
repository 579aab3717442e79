/*
 * Tests Send and Receive on the serial link through LinkRig's fake ports and virtual clock. The PC
 * port is used when SerialRoute is '3' with UsePcPort set, and the camera's ports otherwise. The
 * PC port is opened on demand by the first Send and closed with Done after any failed step, so the
 * next Send opens it again. Also covers the port indices of the routes, the filter wheel's command
 * and the relay bits of each direction.
 */
#include "guiding/serial_link.h"

#include <gtest/gtest.h>

#include "guiding/serial_fakes.h"

namespace qdm {
namespace {

using Strings = std::vector<std::string>;

// Selects the PC route on the given COM port; without all three settings the link writes to the
// camera's ports.
void UsePc(test::LinkRig& rig, int16_t com) {
    rig.settings.SerialRoute = '3';
    rig.settings.UsePcPort = 1;
    rig.settings.PcComPort = com;
}

// Each Send moves the virtual clock on by 61 ms, so two sends span 122 ms, and the open sequence
// runs only before the first.
TEST(SerialLink, PcPortOpensOnceAtTheLineSettingsAndEachSendTakes61Ms) {
    test::LinkRig rig;
    UsePc(rig, 2);
    const uint32_t t0 = rig.clock.Milliseconds();
    Send(rig.context, 0, "#:Qn#");
    Send(rig.context, 0, "#:Qs#");
    EXPECT_EQ(rig.pc.calls, (Strings{"Reset 2 1024 1024", "Baud 2 5", "Dtr 2 S", "Rts 2 S",
                                     "Params 2 0 0 8", "Puts 2", "Puts 2"}));
    ASSERT_EQ(rig.pc.puts.size(), 2u);
    EXPECT_EQ(rig.pc.puts[0].bytes, "#:Qn#");
    EXPECT_EQ(rig.pc.puts[1].atMs - rig.pc.puts[0].atMs, 61u);
    EXPECT_EQ(rig.clock.Milliseconds() - t0, 122u);
    EXPECT_TRUE(rig.link.portOpen);
    EXPECT_TRUE(rig.camera.writes.empty());
    EXPECT_TRUE(rig.host.messages().empty());
}

TEST(SerialLink, AFailedOpenIsReportedOnceAndTriedAgainByTheNextSend) {
    // The fake fails only the next call with the given verb and then clears it, so the second Send
    // in each round opens cleanly.
    for (const std::string failing : {"Reset", "Baud", "Dtr", "Rts", "Params"}) {
        test::LinkRig rig;
        UsePc(rig, 0);
        rig.pc.failing = failing;
        rig.pc.failure = -2;
        Send(rig.context, 0, "#:RG#");
        EXPECT_TRUE(rig.pc.puts.empty()) << failing;
        EXPECT_FALSE(rig.link.portOpen);
        // The error text carries the failure code, -2 here.
        EXPECT_EQ(rig.host.messages(), (Strings{"ERROR -2 ", "Open Communications Failed"}));
        // Nothing after the failed call but the close.
        EXPECT_EQ(rig.pc.calls.back(), "Done 0");
        EXPECT_EQ(rig.pc.calls[rig.pc.calls.size() - 2].substr(0, failing.size()), failing);

        Send(rig.context, 0, "#:RG#");
        ASSERT_EQ(rig.pc.puts.size(), 1u) << failing;
        EXPECT_TRUE(rig.link.portOpen);
    }
}

TEST(SerialLink, AFailedSendClosesThePortAndTheNextOneReopensIt) {
    test::LinkRig rig;
    UsePc(rig, 1);
    Send(rig.context, 0, "#:Mn#");
    rig.pc.failing = "Puts";
    // A failing Puts marks the port closed and ends with Done, without an error message being
    // checked here.
    Send(rig.context, 0, "#:Qn#");
    EXPECT_FALSE(rig.link.portOpen);
    EXPECT_EQ(rig.pc.calls.back(), "Done 1");
    rig.pc.calls.clear();
    Send(rig.context, 0, "#:Qn#");
    EXPECT_EQ(rig.pc.calls.front(), "Reset 1 1024 1024");
    EXPECT_EQ(rig.pc.calls.back(), "Puts 1");
    EXPECT_TRUE(rig.link.portOpen);
}

TEST(SerialLink, ReceiveTakesWhatCameThenClearsOrReadsTheCountAsked) {
    test::LinkRig pc;
    UsePc(pc, 0);
    pc.pc.replies = {'a', 'b', 'c'};
    // Three bytes arrive although 33 were asked for; the PC route then clears its receive buffer.
    EXPECT_EQ(Receive(pc.context, 0, 33), 3u);
    EXPECT_EQ(pc.pc.calls.back(), "RxClear 0");
    EXPECT_EQ(std::string(pc.link.reply.begin(), pc.link.reply.begin() + 3), "abc");

    test::LinkRig camera;
    camera.camera.replies = {'x'};
    // The camera's port delivers what has come, here one byte of the four asked for.
    EXPECT_EQ(Receive(camera.context, 1, 4), 1u);
    EXPECT_EQ(camera.camera.reads.at(0).bytes.size(), 4u);
    EXPECT_EQ(camera.camera.reads.at(0).port, 1);
    EXPECT_EQ(camera.link.reply[0], 'x');
    // Bytes past those received are zero, so a short reply stays terminated.
    EXPECT_EQ(camera.link.reply[1], 0);
    camera.camera.failReads = true;
    EXPECT_EQ(Receive(camera.context, 1, 4), 0u);
    EXPECT_EQ(camera.link.reply[0], 0);  // a failed read leaves no stale reply
}

TEST(SerialLink, PortIndicesOfTheRoutes) {
    ProgramSettings s;
    // Routes '1' and '2' put the telescope on index 0 and 1; route '3' uses index 1 as well.
    const std::pair<char, uint16_t> cases[] = {{'1', 0}, {'2', 1}, {'3', 1}};
    for (const auto& [route, index] : cases) {
        s.SerialRoute = route;
        EXPECT_EQ(TelescopePortIndex(s), index);
        // The wheel is on the port the telescope is not on ("on Com1" with "Com2").
        EXPECT_EQ(FilterWheelPortIndex(s), route == '2' ? 0 : 1);
    }
}

TEST(SerialLink, FilterWheelSendsItsChecksummedCommandFor1To7Only) {
    test::LinkRig rig;
    for (int n = 0; n <= 8; ++n)
        EXPECT_EQ(FilterWheelPosition(rig.context, n), n >= 1 && n <= 7);
    ASSERT_EQ(rig.camera.writes.size(), 7u);
    // Position 0 wrote nothing, so write 2 is the command for position 3 and write 6 the one for
    // position 7.
    EXPECT_EQ(rig.camera.writes[2].bytes, std::string("\xA5\x01\x03\xA9", 4));
    EXPECT_EQ(rig.camera.writes[6].bytes, std::string("\xA5\x01\x07\xAD", 4));
    EXPECT_EQ(rig.camera.writes[0].port, 1);
}

TEST(SerialLink, GuidePortPatternsOfTheDirections) {
    // Each direction has its own relay bit, and only the lowercase letters are mapped; an
    // uppercase 'N' gives no bit.
    EXPECT_EQ(RelayPattern('w'), 1);
    EXPECT_EQ(RelayPattern('s'), 2);
    EXPECT_EQ(RelayPattern('n'), 4);
    EXPECT_EQ(RelayPattern('e'), 8);
    EXPECT_EQ(RelayPattern('N'), 0);
}

}  // namespace
}  // namespace qdm
