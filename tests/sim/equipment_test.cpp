/*
 * Feeds byte streams into SimEquipment on numbered routes and checks what it makes of them. Mount
 * commands are framed by # and a colon; the AO unit's commands, filter-wheel blocks and stray
 * bytes are also handled, and all of them are tallied in Record. Shift gives the sky offset built
 * up from mount motion over VirtualClock time, from relay inputs and from unit tilts, so moves
 * show only as the clock is advanced.
 */
#include "sim/equipment.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace qdm {
namespace {

// Views the string's bytes as unsigned and hands them to Receive in one call.
void Feed(SimEquipment& e, int route, const std::string& bytes) {
    e.Receive(route, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Reply(SimEquipment& e, int route, std::size_t n) {
    // Filled with '?' so that any byte TakeReply does not write stays visible.
    std::string out(n, '?');
    e.TakeReply(route, std::span(reinterpret_cast<uint8_t*>(out.data()), n));
    return out;
}

TEST(SimEquipment, CommandsAreFoundInTheStreamHoweverItIsCut) {
    // The same 35 bytes, given whole on one port and a byte at a time on another, must give the
    // same record. So a command cut across calls is still found.
    const std::string stream = std::string("#:RG##:Mn#\xA5\x01\x02\xA8GT00012K#:Qn#xMN00050", 35);
    VirtualClock c1, c2;
    SimEquipment whole(c1, {});
    SimEquipment bytewise(c2, {});
    Feed(whole, SimEquipment::kPcPort, stream);
    for (char b : stream)
        Feed(bytewise, SimEquipment::kCameraPort0, std::string(1, b));
    for (SimEquipment* e : {&whole, &bytewise}) {
        const EquipmentRecord r = e->Record();
        EXPECT_EQ(r.lx200, (std::vector<std::string>{"#:RG#", "#:Mn#", "#:Qn#"}));
        EXPECT_EQ(r.ao, (std::vector<std::string>{"GT00012", "K", "MN00050"}));
        EXPECT_EQ(r.filterPosition, 2);
        EXPECT_EQ(r.strayBytes, 1u);  // the "x"
        // The MN command is the one bump among the unit commands.
        EXPECT_EQ(r.bumps, 1u);
    }
}

TEST(SimEquipment, MountMovesAtTheSelectedRateAndTheRelaysAtTheGuideRate) {
    VirtualClock clock;
    EquipmentOptions options;
    options.rates = {5, 40, 200, 1000};
    SimEquipment e(clock, options);
    // Advances the clock by ms and returns the offset so far, so the times below are steps, not
    // totals.
    const auto at = [&](uint32_t ms) {
        clock.Advance(ms);
        return e.Shift();
    };
    Feed(e, 0, "#:RC##:Me#");  // centre rate, east: +x
    // Moving east at the centre rate for 500 ms gives x = 20 at 40 a second, so the centre rate is
    // the second of the four.
    EXPECT_DOUBLE_EQ(at(500).x, 20.0);
    Feed(e, 1, "#:Qe##:RG##:Ms#");  // the ports share the mount; south: -y
    SkyShift s = at(1000);
    EXPECT_DOUBLE_EQ(s.x, 20.0);
    // The east move was ended on route 1, and the guide rate of 5 a second moved south for 1000
    // ms, giving y = -5.
    EXPECT_DOUBLE_EQ(s.y, -5.0);
    Feed(e, 0, "#:Q#");
    e.SetRelays(1 | 4);  // west and north
    s = at(2000);
    EXPECT_DOUBLE_EQ(s.x, 10.0);
    // With the mount stopped, the relays move at the guide rate: 2000 ms west and north at 5 a
    // second take x from 20 to 10 and y from -5 to 5.
    EXPECT_DOUBLE_EQ(s.y, 5.0);
    e.SetRelays(0);
    s = at(5000);
    EXPECT_DOUBLE_EQ(s.x, 10.0);
    // With the relays off, 5000 ms more leave the offset unchanged.
    EXPECT_DOUBLE_EQ(s.y, 5.0);
}

TEST(SimEquipment, AoUnitTiltsCentresAnswersAndBumps) {
    VirtualClock clock;
    EquipmentOptions options;
    options.aoStepsPerPixel = 10;
    options.rates.guide = 4;
    SimEquipment e(clock, options);
    Feed(e, 1, "GT00030GS00005");  // east: -x, south: -y
    // 30 steps at 10 steps per pixel is 3 pixels, east so -x. Likewise 5 steps south is -0.5.
    EXPECT_DOUBLE_EQ(e.Shift().x, -3.0);
    EXPECT_DOUBLE_EQ(e.Shift().y, -0.5);
    Feed(e, 1, "K");
    EXPECT_DOUBLE_EQ(e.Shift().x, 0.0);
    Feed(e, 1, "MW00500");  // half a second of the mount's guide rate, west: +x
    // 500 ms at the guide rate of 4 is 2 pixels.
    EXPECT_DOUBLE_EQ(e.Shift().x, 2.0);
    EXPECT_EQ(e.Record().bumps, 1u);

    Feed(e, 1, "H");
    EXPECT_EQ(Reply(e, 0, 1), std::string(1, '\0'));  // answers come back on their own route
    EXPECT_EQ(Reply(e, 1, 2), std::string("H\0", 2));
}

TEST(SimEquipment, MountAnswersDescriptionsAndSlews) {
    VirtualClock clock;
    SimEquipment e(clock, {});
    Feed(e, 0, "#:MS#");
    EXPECT_EQ(Reply(e, 0, 20), "1No Object Selected#");
    Feed(e, 0, "#:LS 0905##:LI#");
    EXPECT_EQ(Reply(e, 0, 15), std::string("Jupiter PLANET#"));
    Feed(e, 0, "#:MS#");
    EXPECT_EQ(Reply(e, 0, 2), std::string("0\0", 2));
    Feed(e, 0, "#:Sr 05:35.0##:Sd -05*23##:LI##:MS#");
    EXPECT_EQ(Reply(e, 0, 1), "0");  // no description for co-ordinates
    Feed(e, 0, "#:Sd -41*00##:MS#");
    EXPECT_EQ(Reply(e, 0, 22), "1Object Below Horizon#");
    const EquipmentRecord r = e.Record();
    // Two slews: the Jupiter one and the co-ordinates one. The target keeps the co-ordinates last
    // slewed to, not the -41 Dec refused as below the horizon.
    EXPECT_EQ(r.slews, 2u);
    EXPECT_EQ(r.target, "RA 05:35.0 Dec -05*23");
}

TEST(SimEquipment, FilterWheelTakesOnlyWellFormedCommands) {
    VirtualClock clock;
    SimEquipment e(clock, {});
    Feed(e, 0, std::string("\xA5\x01\x07\xAD", 4));
    Feed(e, 0, std::string("\xA5\x01\x05\xAD", 4));  // wrong sum
    Feed(e, 0, std::string("\xA5\x01\x08\xAE", 4));  // no such position
    const EquipmentRecord r = e.Record();
    EXPECT_EQ(r.filterPosition, 7);
    // All three blocks are counted, with the two bad ones counted apart as well, and only the
    // first moves the wheel.
    EXPECT_EQ(r.filterCommands, 3u);
    EXPECT_EQ(r.badFilterCommands, 2u);
}

}  // namespace
}  // namespace qdm
