/*
 * Drives the Calibration state machine. Start takes the kind, the settings and the star's starting
 * position and returns the first action; each Iterate takes the measured position, or nullopt for
 * a lost star, and returns the next one. A Move asks for a pulse or tilt and says where to look,
 * and a Measure asks for a second look centred on the first result. Done leaves TelescopeTraining
 * or AoTraining filled, while Abandoned leaves them untrained. The telescope walk is three West
 * steps, East, West, two North and one South; the AO run tilts four ways.
 */
#include "guiding/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings.h"

namespace qdm {
namespace {

using Kind = CalibrationAction::Kind;

bool Same(IntPair a, IntPair b) {
    return a.x == b.x && a.y == b.y;
}

// One step as the equipment saw it: the move asked for, and the two measurements.
struct StepRecord {
    const char* caption;
    char direction;
    int32_t ms;
    IntPair firstAt;
    IntPair firstResult;
    IntPair secondAt;
    IntPair secondResult;
};

// T = 2, an unrotated camera: West moves the star +x at 15 px/s with 2 px of backlash on the
// reversal, North moves it +y at 5 px/s with 2 px of backlash too.
const std::vector<StepRecord> kWalk = {
    {"slewing West", 'w', 200, {100, 100}, {103, 100}, {103, 100}, {103, 100}},
    {"slewing West again", 'w', 2000, {131, 101}, {133, 100}, {133, 100}, {133, 100}},
    {"slewing West third time", 'w', 2000, {161, 101}, {163, 100}, {163, 100}, {163, 100}},
    // Measured first at P3, then one lead back from there.
    {"slewing East", 'e', 2000, {163, 100}, {140, 100}, {112, 99}, {135, 100}},
    {"slewing West to stabilise", 'w', 2000, {163, 101}, {165, 100}, {165, 100}, {165, 100}},
    {"slewing North", 'n', 400, {165, 100}, {165, 102}, {165, 102}, {165, 102}},
    {"slewing North again", 'n', 2000, {166, 113}, {165, 112}, {165, 112}, {165, 112}},
    {"slewing South", 's', 2000, {165, 112}, {165, 104}, {165, 104}, {165, 104}},
};

// Each step takes two Iterate calls: the first result yields a Measure, the second the next Move.
TEST(TelescopeCalibration, WalksTheStepsWithTheirLeadsAndComputesTheResults) {
    ProgramSettings settings;
    settings.TrainTime = 2;
    Calibration cal;
    CalibrationAction a = cal.Start(CalibrationKind::Telescope, settings, {100, 100});
    for (std::size_t i = 0; i < kWalk.size(); ++i) {
        const StepRecord& s = kWalk[i];
        SCOPED_TRACE(s.caption);
        ASSERT_EQ(a.kind, Kind::Move);
        EXPECT_STREQ(a.caption, s.caption);
        EXPECT_EQ(a.direction, s.direction);
        EXPECT_EQ(a.ms, s.ms);
        // Every telescope step settles 200 ms; only the short North step, index 5, has a 500 ms
        // lead wait.
        EXPECT_EQ(a.settleMs, 200u);
        EXPECT_EQ(a.leadWaitMs, i == 5 ? 500u : 0u);
        EXPECT_TRUE(Same(a.measureAt, s.firstAt)) << a.measureAt.x << "," << a.measureAt.y;
        a = cal.Iterate(s.firstResult.x, s.firstResult.y);
        ASSERT_EQ(a.kind, Kind::Measure);
        EXPECT_TRUE(Same(a.measureAt, s.secondAt)) << a.measureAt.x << "," << a.measureAt.y;
        a = cal.Iterate(s.secondResult.x, s.secondResult.y);
    }
    ASSERT_EQ(a.kind, Kind::Done);
    EXPECT_FALSE(cal.Running());
    const TelescopeTraining& r = cal.Telescope();
    // RA is (P3 - P0) / 4.2 s = (63, 0) / 4.2 = (15, 0); Dec is (P7 - P5) over the 0.4 + 2 s of
    // North pulses, (0, 12) / 2.4 = (0, 5).
    EXPECT_TRUE(Same(r.TrainedRa, {15, 0}));
    EXPECT_TRUE(Same(r.TrainedDec, {0, 5}));
    EXPECT_EQ(r.TrainedRaRate, 15);
    EXPECT_EQ(r.TrainedDecRate, 5);
    // Backlash compares each reversal with the trained vector: after East, P3 - RA * T = 163 - 30
    // = 133 was due and 135 seen, giving 2 in x; after South, 112 - 10 = 102 was due and 104 seen.
    EXPECT_EQ(r.TrainedRaBacklash.x, 2);
    EXPECT_EQ(r.TrainedRaBacklash.y, 0);
    EXPECT_EQ(r.TrainedRaBacklash.magnitude, 2);
    EXPECT_EQ(r.TrainedDecBacklash.x, 0);
    EXPECT_EQ(r.TrainedDecBacklash.y, 2);
    EXPECT_EQ(r.TrainedDecBacklash.magnitude, 2);
    // RA along x is a quarter turn from the y axis.
    EXPECT_NEAR(r.TrainedAngle, 1.5707963, 1e-6);
    EXPECT_EQ(r.TrainedQuadrant, 1);
    EXPECT_TRUE(r.Trained);
    EXPECT_TRUE(r.UseTrained);
    EXPECT_EQ(cal.TelescopeReport(),
              "slew RA =    15,    0,    15\n"
              "slew Dec =     0,     5,     5\n"
              "backlash RA =     2,     0,     2\n"
              "backlash Dec =     0,     2,     2\n"
              "Theta =    90");
}

TEST(TelescopeCalibration, DirectionsFollowTheSwappedLettersAndTheTrainingTime) {
    ProgramSettings settings;
    settings.TrainTime = 4;
    // The letters fill the north, south, east, west slots, so West steps send e, East w, North s
    // and South n.
    settings.MountDirections = {'s', 'n', 'w', 'e'};
    Calibration cal;
    CalibrationAction a = cal.Start(CalibrationKind::Telescope, settings, {50, 50});
    std::string letters;
    std::vector<int32_t> lengths;
    while (a.kind == Kind::Move) {
        letters += a.direction;
        lengths.push_back(a.ms);
        a = cal.Iterate(50, 50);
        a = cal.Iterate(50, 50);
    }
    EXPECT_EQ(letters, "eeewessn");
    // With T = 4 the short West pulse is 100 * T = 400 ms, the short North pulse 200 * T = 800 ms,
    // all others 1000 * T = 4000 ms.
    EXPECT_EQ(lengths, (std::vector<int32_t>{400, 4000, 4000, 4000, 4000, 800, 4000, 4000}));
}

// Where the star was after each step, P1..P8; P0 is (100, 100) and T = 2, so the RA vector is
// (P3 - P0) over the 4.2 s of West pulses.
struct ResultCase {
    const char* name;
    std::array<IntPair, 8> p;
    IntPair ra;
    int32_t raRate;
    double angle;
    int32_t quadrant;
};

// Each expected angle equals atan(|x| / |y|) of the RA vector, and the quadrant follows its signs:
// 1 when neither is negative, 2 for x negative with y positive, 3 for both negative.
TEST(TelescopeCalibration, AnglesQuadrantsAndRatesFromTheRaVector) {
    const std::vector<ResultCase> cases = {
        // Camera turned a quarter: RA along y.
        {"along y",
         {{{100, 101},
           {100, 110},
           {100, 121},
           {100, 110},
           {100, 120},
           {100, 120},
           {100, 120},
           {100, 120}}},
         {0, 5},
         5,
         0.0,
         1},
        {"both negative",
         {{{99, 99}, {90, 90}, {79, 79}, {90, 90}, {80, 80}, {80, 80}, {80, 80}, {80, 80}}},
         {-5, -5},
         7,
         std::atan(1.0),
         3},
        // 27 degrees from y: a whole-radian angle would call this no rotation.
        {"about 27 degrees",
         {{{101, 102},
           {105, 110},
           {109, 117},
           {105, 110},
           {108, 116},
           {108, 116},
           {108, 116},
           {108, 116}}},
         {2, 4},
         4,
         std::atan2(2.0, 4.0),
         1},
        // -90 / 42 truncates toward zero to -2.
        {"mixed signs truncate toward zero",
         {{{99, 101}, {95, 105}, {91, 108}, {95, 105}, {91, 108}, {91, 108}, {91, 108}, {91, 108}}},
         {-2, 1},
         2,
         std::atan(2.0),
         2},
        // No movement at all: rates are still at least 1.
        {"no movement",
         {{{100, 100},
           {100, 100},
           {100, 100},
           {100, 100},
           {100, 100},
           {100, 100},
           {100, 100},
           {100, 100}}},
         {0, 0},
         1,
         0.0,
         1},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSettings settings;
        settings.TrainTime = 2;
        Calibration cal;
        CalibrationAction a = cal.Start(CalibrationKind::Telescope, settings, {100, 100});
        for (const IntPair& p : c.p) {
            ASSERT_EQ(a.kind, Kind::Move);
            a = cal.Iterate(p.x, p.y);
            a = cal.Iterate(p.x, p.y);
        }
        ASSERT_EQ(a.kind, Kind::Done);
        const TelescopeTraining& r = cal.Telescope();
        EXPECT_TRUE(Same(r.TrainedRa, c.ra)) << r.TrainedRa.x << "," << r.TrainedRa.y;
        // Components and rate are truncated: (-21, -21) / 4.2 = (-5, -5), and the length 29.7 /
        // 4.2 = 7.07 gives 7.
        EXPECT_EQ(r.TrainedRaRate, c.raRate);
        // P5 equals P7 in every case, so the Dec vector is zero and its rate floors at 1.
        EXPECT_EQ(r.TrainedDecRate, 1);
        EXPECT_NEAR(r.TrainedAngle, c.angle, 1e-9);
        EXPECT_EQ(r.TrainedQuadrant, c.quadrant);
    }
}

// Positions recorded from the simulator (guide rate 4 px/s, T = 4, guider turned by 30 and by
// 200 degrees), with the results worked out by hand from them.
TEST(TelescopeCalibration, RunsRecordedFromTheSimulator) {
    struct Recorded {
        const char* name;
        std::array<IntPair, 8> p;
        IntPair ra, dec;
        int32_t quadrant;
        TrainedBacklash raBacklash, decBacklash;
    };
    // Turned 30 degrees, worked: RA = (29, 16) / 8.4 s truncated to (3, 1); Dec = (321 - 312, 146
    // - 162) / 4.8 s = (9, -16) / 4.8 truncated to (1, -3); RA backlash = |P4 - (P3 - 4 * RA)| =
    // |(298, 154) - (300, 158)| = (2, 4), length 4.47 truncated to 4.
    const std::vector<Recorded> runs = {
        {"turned 30 degrees",
         {{{284, 146},
           {298, 154},
           {312, 162},
           {298, 154},
           {312, 162},
           {313, 160},
           {321, 146},
           {313, 160}}},
         {3, 1},
         {1, -3},
         1,
         {2, 4, 4},
         {4, 2, 4}},
        {"turned 200 degrees",
         {{{281, 145},
           {266, 139},
           {251, 134},
           {267, 140},
           {251, 134},
           {250, 137},
           {244, 152},
           {250, 137}}},
         {-3, -1},
         {-1, 3},
         3,
         {4, 2, 4},
         {2, 3, 3}},
    };
    for (const Recorded& run : runs) {
        SCOPED_TRACE(run.name);
        ProgramSettings settings;
        settings.TrainTime = 4;
        Calibration cal;
        CalibrationAction a = cal.Start(CalibrationKind::Telescope, settings, {283, 146});
        for (const IntPair& p : run.p) {
            ASSERT_EQ(a.kind, Kind::Move);
            a = cal.Iterate(p.x, p.y);
            a = cal.Iterate(p.x, p.y);
        }
        ASSERT_EQ(a.kind, Kind::Done);
        const TelescopeTraining& r = cal.Telescope();
        EXPECT_TRUE(Same(r.TrainedRa, run.ra)) << r.TrainedRa.x << "," << r.TrainedRa.y;
        EXPECT_TRUE(Same(r.TrainedDec, run.dec)) << r.TrainedDec.x << "," << r.TrainedDec.y;
        // Both runs give rate 3: the RA length 33.1 / 8.4 = 3.9 and the Dec length 18.4 / 4.8 =
        // 3.8 both truncate to 3.
        EXPECT_EQ(r.TrainedRaRate, 3);
        EXPECT_EQ(r.TrainedDecRate, 3);
        EXPECT_NEAR(r.TrainedAngle, std::atan2(3.0, 1.0), 1e-9);
        EXPECT_EQ(r.TrainedQuadrant, run.quadrant);
        EXPECT_EQ(r.TrainedRaBacklash.x, run.raBacklash.x);
        EXPECT_EQ(r.TrainedRaBacklash.y, run.raBacklash.y);
        EXPECT_EQ(r.TrainedRaBacklash.magnitude, run.raBacklash.magnitude);
        EXPECT_EQ(r.TrainedDecBacklash.x, run.decBacklash.x);
        EXPECT_EQ(r.TrainedDecBacklash.y, run.decBacklash.y);
        EXPECT_EQ(r.TrainedDecBacklash.magnitude, run.decBacklash.magnitude);
    }
}

TEST(TelescopeCalibration, FirstLeadIsNineTimesTheShortPulsePlusOne) {
    ProgramSettings settings;
    settings.TrainTime = 2;
    Calibration cal;
    cal.Start(CalibrationKind::Telescope, settings, {100, 100});
    cal.Iterate(103, 100);
    const CalibrationAction a = cal.Iterate(103, 100);
    // A star 3 px on after the short pulse is searched for 28 px beyond it, and 1 px aside.
    EXPECT_TRUE(Same(a.measureAt, {131, 101})) << a.measureAt.x;
}

TEST(TelescopeCalibration, AFailedFirstMeasureRetriesAtThePreviousPosition) {
    ProgramSettings settings;
    Calibration cal;
    cal.Start(CalibrationKind::Telescope, settings, {100, 100});
    cal.Iterate(104, 100);
    cal.Iterate(104, 100);
    // A lost star on the first look does not end the run: the look is asked for again at the
    // position measured after the previous step.
    const CalibrationAction a = cal.Iterate(std::nullopt);
    ASSERT_EQ(a.kind, Kind::Measure);
    EXPECT_TRUE(Same(a.measureAt, {104, 100}));
}

TEST(TelescopeCalibration, AStarLostOnTheSecondMeasureAbandonsWithNothingStored) {
    ProgramSettings settings;
    Calibration cal;
    CalibrationAction a = cal.Start(CalibrationKind::Telescope, settings, {100, 100});
    // Three West steps, each given its first and second result.
    for (int step = 0; step < 3; ++step) {
        cal.Iterate(100 + step, 100);
        a = cal.Iterate(100 + step, 100);
    }
    // The East step's first look succeeds, so the next loss falls on the second look, which
    // abandons the run.
    a = cal.Iterate(100, 100);
    ASSERT_EQ(a.kind, Kind::Measure);
    a = cal.Iterate(std::nullopt);
    EXPECT_EQ(a.kind, Kind::Abandoned);
    EXPECT_FALSE(cal.Running());
    EXPECT_FALSE(cal.Telescope().Trained);
    // TrainedRa already holds a vector even though Trained stays false.
    EXPECT_TRUE(Same(cal.Telescope().TrainedRa, {7, 0}));
    // A late result changes nothing.
    EXPECT_EQ(cal.Iterate(1, 1).kind, Kind::Abandoned);
    EXPECT_FALSE(cal.Telescope().Trained);
}

TEST(AoCalibration, FourTiltsMeasuredFromTheStartAndTheirStepsPerPixel) {
    ProgramSettings settings;
    // With these tilt letters the West, East, North and South tilts send w, e, n and s.
    settings.AoTiltDirections = {'n', 's', 'e', 'w'};
    Calibration cal;
    CalibrationAction a = cal.Start(CalibrationKind::Ao, settings, {100, 100});
    const std::vector<IntPair> results = {{105, 101}, {96, 100}, {97, 104}, {96, 99}};
    const std::vector<const char*> captions = {"slewing West", "slewing East", "slewing North",
                                               "slewing South"};
    std::string letters;
    std::vector<uint32_t> settles;
    for (std::size_t i = 0; i < results.size(); ++i) {
        ASSERT_EQ(a.kind, Kind::Move);
        EXPECT_STREQ(a.caption, captions[i]);
        EXPECT_EQ(a.aoSteps, 25);
        // Every tilt is 25 steps and looks for the star at the starting position, not at the
        // previous result.
        EXPECT_TRUE(Same(a.measureAt, {100, 100}));
        letters += a.direction;
        settles.push_back(a.settleMs);
        // The first measurement lands a pixel off; the second is centred on it.
        a = cal.Iterate(results[i].x + 1, results[i].y);
        ASSERT_EQ(a.kind, Kind::Measure);
        EXPECT_TRUE(Same(a.measureAt, {results[i].x + 1, results[i].y}));
        a = cal.Iterate(results[i].x, results[i].y);
    }
    ASSERT_EQ(a.kind, Kind::Done);
    EXPECT_EQ(letters, "wens");
    // The last tilt settles 50 ms, the others 250.
    EXPECT_EQ(settles, (std::vector<uint32_t>{250, 250, 250, 50}));
    const AoTraining& r = cal.Ao();
    // RA (7, 1): 25 / 7.07 = 3.5; Dec (1, 4): 25 / 4.12 = 6.1.
    EXPECT_EQ(r.AoStepsPerPixelLatestX, 3);
    EXPECT_EQ(r.AoStepsPerPixelLatestY, 6);
    EXPECT_TRUE(r.AoTrained);
    EXPECT_TRUE(r.AoUseTrained);
    EXPECT_EQ(cal.AoReport(),
              "slew RA =     7,    1,     3\n"
              "slew Dec =     1,     4,     6\n"
              "pos 1 =   100,   100\npos 2 =   105,   101\npos 3 =    96,   100\n"
              "pos 4 =    97,   104\npos 5 =    96,    99\n");
}

TEST(AoCalibration, ATiltThatDoesNotMoveTheStarStoresNothing) {
    ProgramSettings settings;
    Calibration cal;
    CalibrationAction a = cal.Start(CalibrationKind::Ao, settings, {100, 100});
    // Every look returns the start, so no tilt moves the star; the loop answers until neither a
    // Move nor a Measure comes back, and the run ends Abandoned.
    while (a.kind == Kind::Move || a.kind == Kind::Measure)
        a = cal.Iterate(100, 100);
    EXPECT_EQ(a.kind, Kind::Abandoned);
    EXPECT_FALSE(cal.Ao().AoTrained);
}

}  // namespace
}  // namespace qdm
