/*
 * Drives the adaptive-optics commands against a test::LinkRig of fakes: a camera serial port that
 * logs writes, relay patterns, reads and clears with their times, a PC port, a clock and a host
 * message list. A tilt sends a G command and adds to the running sums link.aoOffsetX and
 * aoOffsetY. Once a sum passes 50, a mount move of 400 divided by that axis's rate is sent, no
 * sooner than 700 ms after the last one. Return, centralise, bit-mode relays and reply reading are
 * checked through the same fakes.
 */
#include "guiding/ao_unit.h"

#include <gtest/gtest.h>

#include "guiding/serial_fakes.h"

namespace qdm {
namespace {

using Strings = std::vector<std::string>;

// East adds to x and west subtracts, north adds to y and south subtracts: 12 - 5 = 7 and 30 - 7 =
// 23; east goes out as T.
TEST(AoUnit, TiltCommandsAndTheirOffsets) {
    test::LinkRig rig;
    rig.settings.AoPort = 1;  // "Ser 1"
    const AoRates rates{6, 6};
    ASSERT_TRUE(AoTilt(rig.context, 'e', 12, rates));
    ASSERT_TRUE(AoTilt(rig.context, 'w', 5, rates));
    ASSERT_TRUE(AoTilt(rig.context, 'n', 30, rates));
    ASSERT_TRUE(AoTilt(rig.context, 's', 7, rates));
    EXPECT_EQ(rig.camera.Sent(), (Strings{"GT00012", "GW00005", "GN00030", "GS00007"}));
    for (const auto& w : rig.camera.writes)
        EXPECT_EQ(w.port, 1);
    EXPECT_EQ(rig.link.aoOffsetX, 7);
    EXPECT_EQ(rig.link.aoOffsetY, 23);
    // Each tilt empties the guider head afterwards, as "Clear Camera" is off.
    EXPECT_EQ(rig.camera.clears.size(), 4u);

    test::LinkRig quiet;
    quiet.settings.GuiderClearCamera = 1;
    AoTilt(quiet.context, 'e', 1, rates);
    EXPECT_TRUE(quiet.camera.clears.empty());

    // What the command cannot carry is not sent, and the sums stay.
    EXPECT_FALSE(AoTilt(rig.context, 'x', 5, rates));
    // 100000 needs six digits, one more than the command field holds.
    EXPECT_FALSE(AoTilt(rig.context, 'e', 100000, rates));
    EXPECT_FALSE(AoTilt(rig.context, 'e', -3, rates));
    EXPECT_EQ(rig.camera.writes.size(), 4u);
    EXPECT_EQ(rig.link.aoOffsetX, 7);
}

// With half rate off a bump is 400 / rate, the first rate for north and south and the second for
// east and west.
TEST(AoUnit, BumpOnlyBeyondFiftyAndAtMostOncePer700Ms) {
    test::LinkRig rig;
    rig.settings.AoHalfRate = 0;
    rig.settings.GuiderClearCamera = 1;  // no clearing pause in the timing below
    const AoRates rates{8, 5};
    AoTilt(rig.context, 'n', 50, rates);
    EXPECT_EQ(rig.camera.Sent(), (Strings{"GN00050"}));  // exactly 50: no bump

    AoTilt(rig.context, 'n', 1, rates);              // 51
    EXPECT_EQ(rig.camera.Sent().back(), "MN00050");  // 400 / RA rate 8
    const uint32_t firstBump = rig.camera.writes.back().atMs;
    // lastBumpTime keeps the write time of the latest bump, the reference for the 700 ms spacing.
    EXPECT_EQ(rig.link.lastBumpTime, firstBump);

    // Still beyond 50, but the check (after the tilt's 30 ms) comes 670 and then 700 ms after
    // the bump: not more than 700.
    rig.clock.WaitUntil(firstBump + 640);
    AoTilt(rig.context, 'n', 1, rates);
    AoTilt(rig.context, 'n', 1, rates);
    EXPECT_EQ(rig.camera.Sent().back(), "GN00001");
    // Two sends of 30 ms each, with no clearing pause, move the clock from +640 to +700.
    EXPECT_EQ(rig.clock.Milliseconds(), firstBump + 700);

    AoTilt(rig.context, 'w', 60, rates);  // checked 730 ms after: y 53 and x -60 both bump
    const auto sent = rig.camera.Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 3], "GW00060");
    EXPECT_EQ(sent[sent.size() - 2], "MN00050");
    EXPECT_EQ(sent.back(), "MW00080");  // 400 / Dec rate 5, the fourth letter
}

TEST(AoUnit, BothAxesBumpWithTheirLettersRatesAndPause) {
    struct Case {
        char yDirection;
        char xDirection;
        bool half;
        std::string yBump;
        std::string xBump;
    };
    const Case cases[] = {
        {'n', 'e', false, "MN00100", "MT00066"},
        {'s', 'w', false, "MS00100", "MW00066"},
        {'n', 'e', true, "MN00050", "MT00033"},
    };
    for (const auto& c : cases) {
        test::LinkRig rig;
        rig.settings.AoHalfRate = c.half ? 1 : 0;
        // Starting x at 60 or -60 puts that axis past 50 already, so one y tilt bumps both: 400 /
        // 4 = 100 and 400 / 6 = 66 truncated, halved to 50 and 33 with half rate on.
        rig.link.aoOffsetX = c.xDirection == 'e' ? 60 : -60;
        const AoRates rates{4, 6};
        AoTilt(rig.context, c.yDirection, 60, rates);
        const auto sent = rig.camera.Sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1], c.yBump);
        EXPECT_EQ(sent[2], c.xBump);
        // Each AO send waits 30 ms; the y bump 100 ms more.
        EXPECT_EQ(rig.camera.writes[2].atMs - rig.camera.writes[1].atMs, 130u);
        EXPECT_EQ(rig.link.lastBumpTime, rig.camera.writes[2].atMs);
    }
    // Swapped mount letters are used as they stand.
    test::LinkRig swapped;
    // The mount letters are kept in the order north, south, east, west; here the north slot holds
    // S.
    swapped.settings.AoMountDirections = {'S', 'N', 'W', 'T'};
    AoTilt(swapped.context, 'n', 51, AoRates{4, 4});
    EXPECT_EQ(swapped.camera.Sent().back(), "MS00050");
}

TEST(AoUnit, ARateBelowOneCannotDivideByZero) {
    test::LinkRig rig;
    rig.settings.AoHalfRate = 0;
    // With both rates 0 the bump divides by 1, giving 400.
    AoTilt(rig.context, 'n', 51, AoRates{0, 0});
    EXPECT_EQ(rig.camera.Sent().back(), "MN00400");
}

TEST(AoUnit, SumsStopAtTheEndsOfTheirRangeInsteadOfTurningRound) {
    test::LinkRig rig;
    rig.settings.GuiderClearCamera = 1;
    // Adding 100 would pass the 16-bit range; the sums stop at 32767 and -32767 and AoReturn sends
    // each back in full.
    rig.link.aoOffsetX = 32'760;
    rig.link.aoOffsetY = -32'760;
    AoTilt(rig.context, 'e', 100, AoRates{});
    AoTilt(rig.context, 's', 100, AoRates{});
    EXPECT_EQ(rig.link.aoOffsetX, 32'767);
    EXPECT_EQ(rig.link.aoOffsetY, -32'767);
    rig.camera.writes.clear();
    AoReturn(rig.context);
    EXPECT_EQ(rig.camera.Sent(), (Strings{"GN32767", "GW32767"}));
}

TEST(AoUnit, ReturnCentraliseAndMountMove) {
    test::LinkRig rig;
    rig.link.aoOffsetX = -12;
    rig.link.aoOffsetY = 34;
    const uint32_t t0 = rig.clock.Milliseconds();
    AoReturn(rig.context);
    // Return sends y first, each axis in the opposite direction: y 34 goes south, x -12 goes east
    // as T.
    EXPECT_EQ(rig.camera.Sent(), (Strings{"GS00034", "GT00012"}));
    EXPECT_EQ(rig.camera.writes[1].atMs - t0, 330u);
    EXPECT_EQ(rig.link.aoOffsetX, -12);  // kept

    // Centralise sends K and zeroes both sums, so the next return has nothing to send.
    AoCentralise(rig.context);
    EXPECT_EQ(rig.camera.Sent().back(), "K");
    EXPECT_EQ(rig.link.aoOffsetX, 0);
    EXPECT_EQ(rig.link.aoOffsetY, 0);
    AoReturn(rig.context);
    EXPECT_EQ(rig.camera.writes.size(), 3u);  // nothing to return

    // A mount move adds to the sum like a tilt, west 100 giving -100, but does not clear the
    // camera.
    ASSERT_TRUE(AoMountMove(rig.context, 'w', 100));
    EXPECT_EQ(rig.camera.Sent().back(), "MW00100");
    EXPECT_EQ(rig.link.aoOffsetX, -100);
    EXPECT_TRUE(rig.camera.clears.empty());
}

TEST(AoUnit, BitModeDrivesTheGuidePortActiveLow) {
    // Relay lines are active low, 15 meaning all released; each direction pulls one bit: e 7 (bit
    // 3), n 11 (bit 2), s 13 (bit 1), w 14 (bit 0).
    const std::pair<char, uint8_t> cases[] = {{'e', 7}, {'n', 11}, {'s', 13}, {'w', 14}};
    for (const auto& [d, pattern] : cases) {
        test::LinkRig rig;
        rig.settings.AoBitMode = 1;
        rig.link.aoOffsetY = 60;  // no bump in bit mode
        const uint32_t t0 = rig.clock.Milliseconds();
        ASSERT_TRUE(AoTilt(rig.context, d, 40, AoRates{6, 6}));
        ASSERT_EQ(rig.camera.relays.size(), 2u);
        EXPECT_EQ(rig.camera.relays[0].pattern, pattern);
        // The line is pulled 10 ms after the call and released 40 ms later, matching the count of
        // 40; the call returns at 350 ms.
        EXPECT_EQ(rig.camera.relays[0].atMs, t0 + 10);
        EXPECT_EQ(rig.camera.relays[1].pattern, 15);
        EXPECT_EQ(rig.camera.relays[1].atMs, t0 + 50);
        EXPECT_EQ(rig.clock.Milliseconds(), t0 + 350);
        EXPECT_TRUE(rig.camera.writes.empty());
        EXPECT_TRUE(rig.camera.clears.empty());
    }
    test::LinkRig rig;
    rig.settings.AoBitMode = 1;
    // Centralise first releases all lines, then drives 0 100 ms later; return with zero sums
    // writes 0 once more.
    AoCentralise(rig.context);
    AoReturn(rig.context);
    ASSERT_EQ(rig.camera.relays.size(), 3u);
    EXPECT_EQ(rig.camera.relays[0].pattern, 15);
    EXPECT_EQ(rig.camera.relays[1].pattern, 0);
    EXPECT_EQ(rig.camera.relays[1].atMs - rig.camera.relays[0].atMs, 100u);
    EXPECT_EQ(rig.camera.relays[2].pattern, 0);
}

TEST(AoUnit, OnlyAnHCommandReadsAReplyAndOnlyAWrongOneIsShown) {
    struct Case {
        std::string reply;
        std::string shown;  // empty: no message
    };
    // A control byte from the unit reaches the message (and the terminal) escaped.
    const Case cases[] = {{"H", ""}, {"X", "X"}, {"\x1b", "\\x1B"}};
    for (const auto& c : cases) {
        test::LinkRig rig;
        rig.settings.AoPort = 0;  // "Ser 2"
        rig.camera.replies.assign(c.reply.begin(), c.reply.end());
        rig.link.command = {'H'};
        // A count of 1 sends the one-byte H command; one reply byte is read on the same port 30 ms
        // after the write.
        AoSend(rig.context, 1);
        ASSERT_EQ(rig.camera.reads.size(), 1u);
        EXPECT_EQ(rig.camera.reads[0].port, 0);
        EXPECT_EQ(rig.camera.reads[0].bytes.size(), 1u);
        EXPECT_EQ(rig.camera.reads[0].atMs - rig.camera.writes[0].atMs, 30u);
        EXPECT_EQ(rig.host.messages(),
                  c.shown.empty() ? Strings{} : Strings{"Return from AO - " + c.shown});
    }
    test::LinkRig other;
    other.camera.replies = {'X'};
    // A tilt never reads, even with a reply waiting.
    AoTilt(other.context, 'e', 3, AoRates{});
    EXPECT_TRUE(other.camera.reads.empty());
    EXPECT_TRUE(other.host.messages().empty());
}

TEST(AoUnit, PcPortRouteSendsWithoutTheTrailingPause) {
    test::LinkRig rig;
    rig.settings.AoPort = 3;  // "PC "
    rig.pc.replies = {'Q', 'Z'};
    const uint32_t t0 = rig.clock.Milliseconds();
    rig.link.command = {'H', 'A'};
    AoSend(rig.context, 2);
    ASSERT_EQ(rig.pc.puts.size(), 1u);
    EXPECT_EQ(rig.pc.puts[0].bytes, "HA");
    // The PC route takes 1 + 10 + 40 ms with no pause after the reply, ends by clearing its
    // receive buffer and shows both reply bytes.
    EXPECT_EQ(rig.clock.Milliseconds() - t0, 1u + 10u + 40u);
    EXPECT_EQ(rig.pc.calls.back(), "RxClear 0");
    EXPECT_EQ(rig.host.messages(), (Strings{"Return from AO - QZ"}));
    EXPECT_TRUE(rig.camera.writes.empty());
}

}  // namespace
}  // namespace qdm
