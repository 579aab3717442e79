/*
 * Tests turn a star's drift from its reference into guide pulses or AO tilts, and then check the
 * outputs that send them. Offsets are in thousandths of a pixel. Each case builds ProgramSettings,
 * sometimes a TelescopeTraining, and a DirectionMemory holding the last letter sent on each axis.
 * It calls GuiderTelescopeCorrection, MainCameraCorrection or AoCorrection and compares each axis
 * through Of. Some tests reuse one DirectionMemory across calls, so their order of calls carries
 * the backlash and reversal state. The output tests drive test::LinkRig fakes and a Recorder, then
 * check bytes, relay patterns, beeps and the fake clock's times.
 */
#include "guiding/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/settings.h"
#include "guiding/calibration.h"
#include "guiding/serial_fakes.h"

namespace qdm {
namespace {

using Strings = std::vector<std::string>;

// An expected order on one axis, compared field by field; {0, 0} stands for an axis that sends
// nothing.
struct Order {
    char direction;
    int32_t amount;
};

// 0 for an axis that sends nothing.
Order Of(const AxisOrder& o) {
    // Folding every silent axis into {0, 0} lets a case expect nothing without caring what
    // direction or amount such an axis still carries.
    return o.Sends() ? Order{o.direction, o.amount} : Order{0, 0};
}

// Guider settings with the defaults in use: rate 6, no backlash, no hysteresis, the drift
// option off so that the fixed 30 threshold applies, and "Ignore Backlash" off so that a backlash
// a case sets is taken up.
ProgramSettings GuiderSettings() {
    // Every guider case starts from this and changes only what it tests, through its adjust
    // function.
    ProgramSettings s;
    s.IgnoreDrift = 0;
    s.IgnoreBacklash = 0;
    s.DefaultRaRate = 6;
    s.DefaultDecRate = 6;
    return s;
}

TEST(GuiderCorrection, AxesOnTheirOwnWithDefaultValues) {
    struct Case {
        const char* name;
        // A plain function pointer, which the captureless lambdas below convert to.
        void (*adjust)(ProgramSettings&);
        // The letters last sent on each axis before the call, 0 for none; a letter that differs
        // from the new direction makes the pulse a reversal.
        char lastX, lastY;
        GuideOffset offset;
        Order x, y;
        // What lastX must hold after the call: it changes only when an x pulse actually goes out.
        char rememberedX;
    };
    const auto none = [](ProgramSettings&) {};
    const auto backlash2 = [](ProgramSettings& s) { s.DefaultRaBacklash = 2; };
    // Amounts work out as (|offset| + backlash x 1000 on a reversal) / rate - hysteresis x 100,
    // truncated. Some examples: 600 / 6 = 100; a reversal with backlash 2 gives 2600 / 6 = 433;
    // hysteresis 1 turns 600 / 6 - 100 into 0, so nothing is sent. An offset of 31 gives 31 / 6 =
    // 5, and 8000 gives 1333. With the drift threshold at 500, x = 500 stays silent while y = 501
    // gives 83.
    const std::vector<Case> cases = {
        {"600 at rate 6", none, 'e', 0, {600, 0}, {'e', 100}, {0, 0}, 'e'},
        {"toward larger x is west", none, 'w', 0, {-600, 0}, {'w', 100}, {0, 0}, 'w'},
        {"zero offset on y sends nothing", none, 'e', 's', {600, 0}, {'e', 100}, {0, 0}, 'e'},
        {"reversal with backlash 2", backlash2, 'w', 0, {600, 0}, {'e', 433}, {0, 0}, 'e'},
        // The backlash lengthens a westward reversal too, rather than shortening it.
        {"westward reversal", backlash2, 'e', 0, {-600, 0}, {'w', 433}, {0, 0}, 'w'},
        {"no reversal, no backlash", backlash2, 'e', 0, {600, 0}, {'e', 100}, {0, 0}, 'e'},
        {"Ignore Backlash takes none on a reversal",
         [](ProgramSettings& s) {
             s.DefaultRaBacklash = 2;
             s.IgnoreBacklash = 1;
         },
         'w',
         0,
         {600, 0},
         {'e', 100},
         {0, 0},
         'e'},
        {"30 is within the threshold", none, 'e', 0, {30, 0}, {0, 0}, {0, 0}, 'e'},
        {"31 is beyond it", none, 'e', 0, {31, 0}, {'e', 5}, {0, 0}, 'e'},
        {"hysteresis eats a short pulse",
         [](ProgramSettings& s) { s.GuiderHysteresisRa = 1; },
         'w',
         0,
         {600, 0},
         {0, 0},
         {0, 0},
         'w'},
        {"hysteresis shortens a long one",
         [](ProgramSettings& s) { s.GuiderHysteresisRa = 1; },
         'e',
         0,
         {1200, 0},
         {'e', 100},
         {0, 0},
         'e'},
        {"8000 is still acted on", none, 'e', 0, {8000, 0}, {'e', 1333}, {0, 0}, 'e'},
        {"drift option threshold",
         [](ProgramSettings& s) {
             s.IgnoreDrift = 1;
             s.DriftThreshold = 500;
         },
         'e',
         'n',
         {500, 501},
         {0, 0},
         {'n', 83},
         'e'},
        {"dy positive is north, negative south",
         none,
         'e',
         's',
         {0, -1200},
         {0, 0},
         {'s', 200},
         'e'},
        {"swapped letters",
         [](ProgramSettings& s) {
             // Swapping each pair of letters makes a positive x go out as 'w' and a positive y as
             // 's'.
             s.MountDirections = {'s', 'n', 'w', 'e'};
         },
         'w',
         's',
         {600, 600},
         {'w', 100},
         {'s', 100},
         'w'},
        {"Dec uses its own rate",
         [](ProgramSettings& s) { s.DefaultDecRate = 3; },
         'e',
         'n',
         {0, 600},
         {0, 0},
         {'n', 200},
         'e'},
    };
    // Each case gets fresh settings and a fresh memory, so no case's reversal state reaches the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSettings s = GuiderSettings();
        c.adjust(s);
        DirectionMemory memory{c.lastX, c.lastY};
        const Correction r = GuiderTelescopeCorrection(s, TelescopeTraining{}, c.offset, memory);
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(Of(r.x).direction, c.x.direction);
        EXPECT_EQ(Of(r.x).amount, c.x.amount);
        EXPECT_EQ(Of(r.y).direction, c.y.direction);
        EXPECT_EQ(Of(r.y).amount, c.y.amount);
        EXPECT_EQ(memory.lastX, c.rememberedX);
    }
}

// Past 8000 thousandths on either axis the whole correction is refused. The axis that is in range
// (600) is silent too, and the memory keeps its old letters.
TEST(GuiderCorrection, BeyondEightPixelsOnEitherAxisNothingIsSent) {
    for (const GuideOffset offset : {GuideOffset{600, 8001}, GuideOffset{-8001, 600}}) {
        DirectionMemory memory{'w', 's'};
        const Correction r =
            GuiderTelescopeCorrection(GuiderSettings(), TelescopeTraining{}, offset, memory);
        EXPECT_TRUE(r.refused);
        EXPECT_FALSE(r.x.Sends());
        EXPECT_FALSE(r.y.Sends());
        EXPECT_EQ(memory.lastX, 'w');
        EXPECT_EQ(memory.lastY, 's');
    }
}

TEST(GuiderCorrection, TheDirectionIsRememberedOnlyWhenItsPulseIsSent) {
    ProgramSettings s = GuiderSettings();
    s.DefaultRaBacklash = 1;
    s.GuiderHysteresisRa = 4;  // 400 ms off every pulse
    DirectionMemory memory{'w', 0};
    // (600 + 1000) / 6 - 400 = -134: nothing goes out, and the mount has not reversed.
    EXPECT_FALSE(GuiderTelescopeCorrection(s, {}, {600, 0}, memory).x.Sends());
    EXPECT_EQ(memory.lastX, 'w');
    // So the next eastward pulse still takes up the backlash: (3000 + 1000) / 6 - 400 = 266.
    EXPECT_EQ(GuiderTelescopeCorrection(s, {}, {3000, 0}, memory).x.amount, 266);
    EXPECT_EQ(memory.lastX, 'e');
    // The third call is no longer a reversal, so no backlash is added: 3000 / 6 - 400 = 100.
    EXPECT_EQ(GuiderTelescopeCorrection(s, {}, {3000, 0}, memory).x.amount, 100);
}

// The angle is atan2(|x|, |y|), the RA vector's angle from the y axis in radians; for {3, 4} that
// is 0.6435. The quadrant is passed separately to set the signs. Setting both Trained and
// UseTrained makes the correction take the trained branch.
TelescopeTraining Trained(IntPair ra, int32_t raRate, int32_t decRate, int32_t quadrant) {
    TelescopeTraining t;
    t.TrainedRa = ra;
    t.TrainedRaRate = raRate;
    t.TrainedDecRate = decRate;
    t.TrainedAngle = std::atan2(std::abs(ra.x), std::abs(ra.y));
    t.TrainedQuadrant = quadrant;
    t.Trained = true;
    t.UseTrained = true;
    return t;
}

TEST(GuiderCorrection, TrainedValuesWithTheAngleIgnoredStayOnTheirAxes) {
    ProgramSettings s = GuiderSettings();
    s.IgnoreRaAngle = 1;
    TelescopeTraining t = Trained({3, 4}, 5, 2, 1);
    t.TrainedRaBacklash.magnitude = 1;
    DirectionMemory memory{'w', 'n'};
    // Memory 'w' and an eastward pulse make this a reversal, which is why the trained backlash of
    // 1 adds 1000 before dividing by the trained rate.
    const Correction r = GuiderTelescopeCorrection(s, t, {1000, 600}, memory);
    EXPECT_EQ(Of(r.x).direction, 'e');
    EXPECT_EQ(Of(r.x).amount, 400);  // (1000 + 1000) / 5
    EXPECT_EQ(Of(r.y).direction, 'n');
    EXPECT_EQ(Of(r.y).amount, 300);  // 600 / 2
    // Trained but set aside: the defaults again.
    t.UseTrained = false;
    EXPECT_EQ(GuiderTelescopeCorrection(s, t, {1200, 0}, memory).x.amount, 200);
}

TEST(GuiderCorrection, RotatedByTheTrainedAngle) {
    ProgramSettings s = GuiderSettings();
    s.IgnoreRaAngle = 0;
    struct Case {
        const char* name;
        TelescopeTraining training;
        GuideOffset offset;
        Order x, y;
    };
    const std::vector<Case> cases = {
        // RA along y and a drift purely in y: all of it is RA.
        {"theta 0, drift in y", Trained({0, 5}, 5, 5, 1), {0, 600}, {'w', 120}, {0, 0}},
        // RA 36.87 degrees from y (3-4-5), drift along x, 53.13 degrees from RA: cos 0.6 and
        // sin 0.8 of 1007 are 604 and 805. Whole radians would give 1 rad and 544 / 847.
        {"3-4-5 rotation", Trained({3, 4}, 2, 5, 1), {1007, 0}, {'e', 302}, {'s', 161}},
        // Drift along the RA vector itself: all RA, nothing on Dec; the quadrant sets the signs.
        {"along RA, quadrant 3", Trained({-3, -4}, 1, 1, 3), {3000, 4000}, {'w', 5000}, {0, 0}},
        {"quadrant 3 negative x", Trained({-3, -4}, 10, 10, 3), {-1007, 0}, {'e', 60}, {'s', 80}},
        {"quadrant 2 negative y", Trained({-3, 4}, 10, 10, 2), {0, -1007}, {'w', 80}, {'n', 60}},
        // No 8-pixel limit on this branch.
        {"large drift", Trained({0, 5}, 10, 10, 1), {0, 9000}, {'w', 900}, {0, 0}},
    };
    // Memory is seeded with each case's expected letters, so no case counts as a reversal and only
    // the rotation and rates shape the amounts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectionMemory memory{c.x.direction, c.y.direction};
        const Correction r = GuiderTelescopeCorrection(s, c.training, c.offset, memory);
        EXPECT_EQ(Of(r.x).direction, c.x.direction);
        EXPECT_EQ(Of(r.x).amount, c.x.amount);
        EXPECT_EQ(Of(r.y).direction, c.y.direction);
        EXPECT_EQ(Of(r.y).amount, c.y.amount);
    }
}

TEST(GuiderCorrection, RotatedReversalAddsTheTrainedBacklash) {
    ProgramSettings s = GuiderSettings();
    s.IgnoreRaAngle = 0;
    TelescopeTraining t = Trained({0, 5}, 5, 5, 1);
    t.TrainedRaBacklash.magnitude = 2;
    DirectionMemory memory{'e', 0};
    // Memory 'e' against a westward pulse is a reversal: (600 + 2 x 1000) / 5 = 520. The call then
    // leaves 'w', so the repeat is plain 600 / 5 = 120.
    EXPECT_EQ(GuiderTelescopeCorrection(s, t, {0, 600}, memory).x.amount, 520);
    EXPECT_EQ(memory.lastX, 'w');
    EXPECT_EQ(GuiderTelescopeCorrection(s, t, {0, 600}, memory).x.amount, 120);
}

TEST(MainCameraCorrection, FivePixelLimitThresholdsAndTheNorthSouthSwitches) {
    struct Case {
        const char* name;
        bool noNorth, noSouth;
        GuideOffset offset;
        bool refused;
        Order x, y;
    };
    // Main-camera rates of 2 halve every offset: 5000 gives 2500, and 5001 is past the 5-pixel
    // limit and refused. The thresholds are 50 on x and 30 on y, so {50, 30} sends nothing while
    // {52, 32} sends 26 and 16. Each switch blocks only its own direction.
    const std::vector<Case> cases = {
        {"5000 acted on", false, false, {5000, 0}, false, {'e', 2500}, {0, 0}},
        {"5001 refused", false, false, {5001, 0}, true, {0, 0}, {0, 0}},
        {"x threshold 50", false, false, {50, 30}, false, {0, 0}, {0, 0}},
        {"beyond both", false, false, {52, 32}, false, {'e', 26}, {'n', 16}},
        {"north off", true, false, {600, 600}, false, {'e', 300}, {0, 0}},
        {"north off lets south through", true, false, {0, -600}, false, {0, 0}, {'s', 300}},
        {"south off", false, true, {0, -600}, false, {0, 0}, {0, 0}},
        {"south off lets north through", false, true, {0, 600}, false, {0, 0}, {'n', 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain settings rather than GuiderSettings, since this path reads MainRaRate and
        // MainDecRate.
        ProgramSettings s;
        s.IgnoreDrift = 0;
        s.MainRaRate = 2;
        s.MainDecRate = 2;
        s.NoNorthCorrections = c.noNorth;
        s.NoSouthCorrections = c.noSouth;
        DirectionMemory memory{'e', c.y.direction};
        const Correction r = MainCameraCorrection(s, c.offset, memory);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(Of(r.x).direction, c.x.direction);
        EXPECT_EQ(Of(r.x).amount, c.x.amount);
        EXPECT_EQ(Of(r.y).direction, c.y.direction);
        EXPECT_EQ(Of(r.y).amount, c.y.amount);
    }
}

TEST(AoCorrectionRules, StepsPerPixelDirectionsThresholdAndLimit) {
    struct Case {
        GuideOffset offset;
        bool refused;
        Order x, y;
    };
    // Steps are |offset| x steps-per-pixel / 1000, truncated, with {3, 6} for x and y. So 1000 on
    // x gives 3, 500 on y gives 3, and 2000 on y gives 12. An offset of 31 on each axis passes the
    // threshold of 30 but truncates to 0. With these tilt letters a positive x tilts 'w' and a
    // positive y tilts 'n'.
    const std::vector<Case> cases = {
        {{1000, 0}, false, {'w', 3}, {0, 0}},
        {{-1000, 0}, false, {'e', 3}, {0, 0}},
        {{0, 500}, false, {0, 0}, {'n', 3}},
        {{0, -2000}, false, {0, 0}, {'s', 12}},
        {{30, 30}, false, {0, 0}, {0, 0}},
        // Beyond the threshold but under one step: nothing goes out.
        {{31, 31}, false, {0, 0}, {0, 0}},
        {{8000, -8000}, false, {'w', 24}, {'s', 48}},
        {{8001, 0}, true, {0, 0}, {0, 0}},
    };
    ProgramSettings s;
    s.AoTiltDirections = {'n', 's', 'e', 'w'};
    for (const Case& c : cases) {
        // The cases carry no name, so the trace is built from the offset itself.
        SCOPED_TRACE(testing::Message() << c.offset.dx << "," << c.offset.dy);
        const Correction r = AoCorrection(s, {3, 6}, c.offset);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(Of(r.x).direction, c.x.direction);
        EXPECT_EQ(Of(r.x).amount, c.x.amount);
        EXPECT_EQ(Of(r.y).direction, c.y.direction);
        EXPECT_EQ(Of(r.y).amount, c.y.amount);
    }
}

TEST(GuideOffsets, WholePixelsAndTenthsInThousandths) {
    // Positions are whole pixels plus tenths, and the offset is the reference minus the current
    // position, in thousandths: x = 100300 - 99800 = 500, y = 50000 - 52400 = -2400.
    const StarPosition ref{{100, 50}, {3, 0}};
    const GuideOffset o = OffsetFrom(ref, StarPosition{{99, 52}, {8, 4}});
    EXPECT_EQ(o.dx, 1000 - 500);
    EXPECT_EQ(o.dy, -2000 - 400);
    // Forty pixels away does not wrap round a 16-bit value into a small drift.
    EXPECT_EQ(OffsetFrom(ref, StarPosition{{140, 50}, {3, 0}}).dx, -40000);
}

// Each output type uses only its own route. LX200 pulses are serial writes of rate, move and stop;
// guide-port pulses set and then clear a relay pattern 250 ms apart; AO tilts are a single write.
TEST(GuideOutputs, EachRouteSendsOnlyItsOwnBytes) {
    test::LinkRig lx;
    Lx200Pulses(lx.context).Send('e', 250);
    EXPECT_EQ(lx.camera.Sent(), (Strings{"#:RG#", "#:Me#", "#:Qe#"}));
    EXPECT_TRUE(lx.camera.relays.empty());

    test::LinkRig port;
    port.settings.TelescopeInterface = 'l';  // the route is the output's, not the setting's
    GuidePortPulses(port.context).Send('n', 250);
    ASSERT_EQ(port.camera.relays.size(), 2u);
    EXPECT_EQ(port.camera.relays[0].pattern, 4);
    EXPECT_EQ(port.camera.relays[1].pattern, 0);
    EXPECT_EQ(port.camera.relays[1].atMs - port.camera.relays[0].atMs, 250u);
    EXPECT_TRUE(port.camera.writes.empty());

    test::LinkRig ao;
    ao.settings.AoPort = 1;
    AoTilts(ao.context, AoRates{6, 6}).Send('e', 12);
    EXPECT_EQ(ao.camera.Sent(), (Strings{"GT00012"}));
}

// Stamps every Send with the rig's fake clock, so the test can read how far apart SendPulses
// placed the pulses.
class Recorder final : public GuideOutput {
  public:
    explicit Recorder(Clock& clock) : clock_(clock) {}
    void Send(char direction, int32_t amount) override {
        sent.push_back({direction, amount});
        at.push_back(clock_.Milliseconds());
    }
    std::vector<Order> sent;
    std::vector<uint32_t> at;

  private:
    Clock& clock_;
};

// SendPulses sends x then y 70 ms apart with one beep per pulse. It skips an axis whose amount is
// 0 and sends nothing at all for a refused correction. SendTilts sends only the nonzero tilt here
// yet beeps twice.
TEST(GuideOutputs, PulsesGo70MsApartWithABeepEachAndNothingWhenRefused) {
    test::LinkRig rig;
    Recorder out(rig.clock);
    Correction c;
    c.x = {'e', 100};
    c.y = {'n', 200};
    SendPulses(c, out, rig.clock, rig.host);
    ASSERT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(out.at[1] - out.at[0], 70u);
    EXPECT_EQ(rig.host.beeps(), 2);

    c.x = {'e', 0};
    SendPulses(c, out, rig.clock, rig.host);
    EXPECT_EQ(out.sent.size(), 3u);
    EXPECT_EQ(out.sent[2].direction, 'n');

    c.refused = true;
    SendPulses(c, out, rig.clock, rig.host);
    EXPECT_EQ(out.sent.size(), 3u);

    Correction tilt;
    tilt.x = {'w', 3};
    tilt.y = {'s', 0};
    const int beeps = rig.host.beeps();
    SendTilts(tilt, out, rig.host);
    EXPECT_EQ(out.sent.size(), 4u);
    EXPECT_EQ(rig.host.beeps() - beeps, 2);
}

}  // namespace
}  // namespace qdm
