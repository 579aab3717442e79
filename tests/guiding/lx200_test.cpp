/*
 * Tests the LX200 command builders and the ways a guide pulse or move reaches the mount: serial
 * writes on the camera port or the PC port, or the guide-port relay. It also covers GoTo requests
 * with their replies. Each test runs on a fresh test::LinkRig, whose fake clock stamps every
 * write, relay change and read. That lets the tests check the pauses between steps as well as the
 * bytes. Settings such as TelescopeInterface, SerialRoute and UsePcPort select the route.
 */
#include "guiding/lx200.h"

#include <gtest/gtest.h>

#include "guiding/serial_fakes.h"

namespace qdm {
namespace {

using Strings = std::vector<std::string>;

TEST(Lx200, CommandTextsAreTheirExactBytes) {
    struct Case {
        std::string made;
        std::string expected;
    };
    const Case cases[] = {
        {SelectObjectCommand('m', 31), "#:LM 0031#"},
        {SelectObjectCommand('c', 7000), "#:LC 7000#"},
        {SelectObjectCommand('s', 905), "#:LS 0905#"},
        {SelectObjectCommand('m', 0), "#:LM 0000#"},
        {RaCommand(5, 35), "#:Sr 05:35.0#"},
        {RaCommand(23, 9), "#:Sr 23:09.0#"},
        {DecCommand(41, 16), "#:Sd +41*16#"},
        {DecCommand(-5, 23), "#:Sd -05*23#"},
        {DecCommand(0, 0), "#:Sd +00*00#"},
        {MoveCommand('e'), "#:Me#"},
        {StopCommand('s'), "#:Qs#"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made, c.expected);
        // The table's fixed lengths: a longer text would lose its closing "#".
        const std::size_t length = c.expected[2] == 'L'   ? 10
                                   : c.expected[3] == 'r' ? 13
                                   : c.expected[3] == 'd' ? 12
                                                          : 5;
        EXPECT_EQ(c.made.size(), length) << c.expected;
    }
}

// A value that does not fit its digits, or an unknown letter, yields an empty string rather than a
// malformed command.
TEST(Lx200, ValuesThatDoNotFitTheirDigitsMakeNoCommand) {
    EXPECT_EQ(SelectObjectCommand('m', 10000), "");
    EXPECT_EQ(SelectObjectCommand('m', -1), "");
    EXPECT_EQ(SelectObjectCommand('x', 31), "");
    EXPECT_EQ(RaCommand(100, 0), "");
    EXPECT_EQ(RaCommand(5, -1), "");
    EXPECT_EQ(DecCommand(-100, 0), "");
    EXPECT_EQ(DecCommand(10, 100), "");
    EXPECT_EQ(MoveCommand('x'), "");
    EXPECT_EQ(StopCommand('N'), "");
}

// The 'l' interface sends "#:RG#" at once and the move 20 ms later. The stop follows after the
// pulse length, and a further 4 ms pause ends the call.
TEST(Lx200, PulseSendsRateMoveAndStopWithItsPauses) {
    for (const char d : {'n', 's', 'e', 'w'}) {
        test::LinkRig rig;
        rig.settings.TelescopeInterface = 'l';
        const uint32_t t0 = rig.clock.Milliseconds();
        GuidePulse(rig.context, d, 250);
        const std::string move = std::string("#:M") + d + "#";
        const std::string stop = std::string("#:Q") + d + "#";
        ASSERT_EQ(rig.camera.Sent(), (Strings{"#:RG#", move, stop}));
        EXPECT_EQ(rig.camera.writes[0].atMs, t0);
        EXPECT_EQ(rig.camera.writes[1].atMs, t0 + 20);
        EXPECT_EQ(rig.camera.writes[2].atMs, t0 + 20 + 250);
        EXPECT_EQ(rig.clock.Milliseconds(), t0 + 20 + 250 + 4);
        EXPECT_TRUE(rig.camera.relays.empty());
        for (const auto& w : rig.camera.writes)
            EXPECT_EQ(w.port, 0);  // "Com1"
    }
}

// The 'b' interface drives the relay instead: n, e, w and s set patterns 4, 8, 1 and 2. Each
// pattern is set 10 ms in and cleared after the pulse, with a 300 ms pause afterwards.
TEST(Lx200, GuidePortPulseHoldsTheRelayWithItsPauses) {
    const std::pair<char, uint8_t> cases[] = {{'n', 4}, {'e', 8}, {'w', 1}, {'s', 2}};
    for (const auto& [d, pattern] : cases) {
        test::LinkRig rig;
        rig.settings.TelescopeInterface = 'b';
        const uint32_t t0 = rig.clock.Milliseconds();
        GuidePulse(rig.context, d, 120);
        ASSERT_EQ(rig.camera.relays.size(), 2u);
        EXPECT_EQ(rig.camera.relays[0].pattern, pattern);
        EXPECT_EQ(rig.camera.relays[0].atMs, t0 + 10);
        EXPECT_EQ(rig.camera.relays[1].pattern, 0);
        EXPECT_EQ(rig.camera.relays[1].atMs, t0 + 10 + 120);
        EXPECT_EQ(rig.clock.Milliseconds(), t0 + 10 + 120 + 300);
        EXPECT_TRUE(rig.camera.writes.empty());
        EXPECT_TRUE(rig.pc.calls.empty());
    }
}

// The waits still run for an unknown direction: 10 + 100 + 300 = 410 ms on the relay, and 20 + 100
// + 4 = 124 ms on the serial interfaces.
TEST(Lx200, AnUnknownDirectionSendsNothingAndOnlyWaits) {
    for (const char interface : {'l', 'n', 'b'}) {
        test::LinkRig rig;
        rig.settings.TelescopeInterface = interface;
        const uint32_t t0 = rig.clock.Milliseconds();
        GuidePulse(rig.context, 'x', 100);
        EXPECT_TRUE(rig.camera.writes.empty());
        EXPECT_TRUE(rig.camera.relays.empty());
        EXPECT_EQ(rig.clock.Milliseconds() - t0, interface == 'b' ? 410u : 124u);
    }
}

TEST(Lx200, PulseOverThePcPortCostsTheSendTimes) {
    test::LinkRig rig;
    rig.settings.TelescopeInterface = 'l';
    rig.settings.SerialRoute = '3';
    rig.settings.UsePcPort = 1;
    const uint32_t t0 = rig.clock.Milliseconds();
    GuidePulse(rig.context, 'w', 100);
    ASSERT_EQ(rig.pc.puts.size(), 3u);
    EXPECT_EQ(rig.pc.puts[0].bytes, "#:RG#");
    // The rate's send (61 ms) outlasts the 20 ms lead, so the move follows it at once.
    EXPECT_EQ(rig.pc.puts[1].atMs, t0 + 61);
    EXPECT_EQ(rig.pc.puts[1].bytes, "#:Mw#");
    // The stop goes only after the whole pulse, which the move's own send already used up.
    EXPECT_EQ(rig.pc.puts[2].atMs, t0 + 61 + 100);
    // The stop's own 61 ms send and the closing 4 ms pause come after the pulse.
    EXPECT_EQ(rig.clock.Milliseconds(), t0 + 61 + 100 + 61 + 4);
    EXPECT_TRUE(rig.camera.writes.empty());
}

// Route '2' sends on port 1. The move sends speed then direction, and focus is bracketed by
// "#:FS#" and "#:FQ#". StopFocus already clears the moving flag, and StopAll sends a stop for all
// four directions.
TEST(Lx200, ManualMovesAndStops) {
    test::LinkRig rig;
    rig.settings.SerialRoute = '2';
    rig.link.speedCommand = "#:RC#";
    rig.link.moveCommand = "#:Mn#";
    rig.link.focusMoveCommand = "#:F-#";
    rig.link.moving = true;
    StartLx200Move(rig.context);
    StartFocus(rig.context);
    StopFocus(rig.context);
    EXPECT_FALSE(rig.link.moving);
    rig.link.moving = true;
    StopAll(rig.context);
    EXPECT_FALSE(rig.link.moving);
    EXPECT_EQ(rig.camera.Sent(), (Strings{"#:RC#", "#:Mn#", "#:FS#", "#:F-#", "#:FQ#", "#:Qn#",
                                          "#:Qs#", "#:Qe#", "#:Qw#"}));
    for (const auto& w : rig.camera.writes)
        EXPECT_EQ(w.port, 1);  // "Com2"

    // The relay move starts 1 ms after the call with 's' as pattern 2, and the stop clears it to
    // 0.
    test::LinkRig socket;
    socket.settings.TelescopeInterface = 'b';
    const uint32_t t0 = socket.clock.Milliseconds();
    StartGuidePortMove(socket.context, 's');
    StopGuidePortMove(socket.context);
    ASSERT_EQ(socket.camera.relays.size(), 2u);
    EXPECT_EQ(socket.camera.relays[0].pattern, 2);
    EXPECT_EQ(socket.camera.relays[0].atMs, t0 + 1);
    EXPECT_EQ(socket.camera.relays[1].pattern, 0);
}

// After select and "#:LI#", a 33-byte read 200 ms later takes the description up to its '#'.
// "#:MS#" follows, then a 1-byte slew reply 500 ms after that. A '0' leaves no reply text, and one
// beep marks the slew.
TEST(Lx200, GoToObjectReadsTheDescriptionThenTheSlewReply) {
    test::LinkRig rig;
    const std::string info = "M31 ANDROMEDA GAL#";
    const std::string later = "0";
    rig.camera.replies.assign(info.begin(), info.end());
    // 33 bytes asked for: the rest of the port's answer is the slew's.
    rig.camera.replies.resize(33, '\0');
    rig.camera.replies.insert(rig.camera.replies.end(), later.begin(), later.end());
    const uint32_t t0 = rig.clock.Milliseconds();
    ASSERT_TRUE(GoToObject(rig.context, 'm', 31));
    EXPECT_EQ(rig.camera.Sent(), (Strings{"#:LM 0031#", "#:LI#", "#:MS#"}));
    ASSERT_EQ(rig.camera.reads.size(), 2u);
    EXPECT_EQ(rig.camera.reads[0].bytes.size(), 33u);
    EXPECT_EQ(rig.camera.reads[0].atMs, t0 + 200);
    EXPECT_EQ(rig.camera.reads[1].bytes.size(), 1u);
    EXPECT_EQ(rig.camera.reads[1].atMs, t0 + 200 + 500);
    EXPECT_EQ(rig.link.objectInfoText, "M31 ANDROMEDA GAL");
    EXPECT_EQ(rig.link.replyText, "");
    EXPECT_EQ(rig.host.beeps(), 1);

    // An object number past four digits makes no command, so nothing more is written.
    EXPECT_FALSE(GoToObject(rig.context, 'm', 12345));
    EXPECT_EQ(rig.camera.writes.size(), 3u);
}

TEST(Lx200, SlewReplyOtherThanZeroIsKeptUpToItsHash) {
    struct Case {
        std::string answer;
        std::string text;
        std::size_t reads;
        bool answered;
    };
    // A leading '0' means the slew is under way, with one read. Any other first character means
    // the rest is read and kept up to its '#' or 33 characters, replacing the old text.
    const Case cases[] = {
        {"0", "", 1, true},
        {"1Object Below Horizon#", "Object Below Horizon", 2, true},
        // At most 33 characters, even without a "#".
        {"2" + std::string(40, 'x'), std::string(33, 'x'), 2, true},
        // A camera port that received nothing hands back NULs: no answer, not a slew under way.
        {"", "", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        test::LinkRig rig;
        rig.link.replyText = "old";
        rig.camera.replies.assign(c.answer.begin(), c.answer.end());
        EXPECT_EQ(ReadSlewReply(rig.context), c.answered);
        EXPECT_EQ(rig.link.slewAnswered, c.answered);
        EXPECT_EQ(rig.link.replyText, c.text);
        EXPECT_EQ(rig.camera.reads.size(), c.reads);
    }
    // On the PC port, nothing received, or a failed read, is no answer either.
    for (const bool fails : {false, true}) {
        test::LinkRig rig;
        rig.settings.UsePcPort = 1;
        if (fails)
            rig.pc.failing = "Gets";
        EXPECT_FALSE(ReadSlewReply(rig.context));
        EXPECT_FALSE(rig.link.slewAnswered);
    }
    test::LinkRig pc;
    pc.settings.UsePcPort = 1;
    pc.pc.replies = {'0'};
    EXPECT_TRUE(ReadSlewReply(pc.context));
    EXPECT_EQ(pc.link.replyText, "");
}

TEST(Lx200, RepliesArePrintableOnlyEscaped) {
    // Printable text passes unchanged, while control bytes, bytes above 0x7E and the backslash
    // become \x escapes in upper-case hex or \\.
    EXPECT_EQ(PrintableReply("M31 GAL"), "M31 GAL");
    EXPECT_EQ(PrintableReply(std::string("\x1b[2J\x07\\\x00\xff~", 9)),
              "\\x1B[2J\\x07\\\\\\x00\\xFF~");
}

TEST(Lx200, GoToCoordinatesSendsTheTargetAndSlews) {
    test::LinkRig rig;
    rig.camera.replies = {'1', 'L', 'o', 'w', '#'};
    const uint32_t t0 = rig.clock.Milliseconds();
    // The RA and Dec settings go out first, then the same info and slew commands as an object
    // GoTo. The "1Low#" reply is kept as "Low".
    ASSERT_TRUE(GoToCoordinates(rig.context, 5, 35, -5, 23));
    EXPECT_EQ(rig.camera.writes.at(3).atMs, t0 + 1);
    EXPECT_EQ(rig.camera.reads.at(0).atMs, t0 + 2);
    EXPECT_EQ(rig.camera.Sent(), (Strings{"#:Sr 05:35.0#", "#:Sd -05*23#", "#:LI#", "#:MS#"}));
    EXPECT_EQ(rig.link.replyText, "Low");
    EXPECT_EQ(rig.host.beeps(), 1);
    // A Dec of 120 does not fit its digits, so nothing is sent and the call fails.
    EXPECT_FALSE(GoToCoordinates(rig.context, 5, 35, 120, 0));
    EXPECT_EQ(rig.camera.writes.size(), 4u);
}

}  // namespace
}  // namespace qdm
