#include "guiding/calibration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "core/settings.h"

namespace qdm {
namespace {

constexpr int kTelescopeSteps = 8;
constexpr int kAoSteps = 4;
// Tenths of T that the West pulses up to P3 and the North pulses up to P7 last.
constexpr int32_t kRaTenths = 21;
constexpr int32_t kDecTenths = 12;
// The Dec steps begin after this many RA steps, with a pause first.
constexpr int kFirstDecStep = 5;

// Letters are kept as +y, -y, +x, -x.
enum Letter { kPlusY = 0, kMinusY = 1, kPlusX = 2, kMinusX = 3 };

struct TelescopeRow {
    const char* caption;
    Letter direction;
    int32_t msPerSecondOfT;  // the pulse length is this many ms for each second of T
};

constexpr std::array<TelescopeRow, kTelescopeSteps> kTelescopeRows{{
    {"slewing West", kMinusX, 100},
    {"slewing West again", kMinusX, 1000},
    {"slewing West third time", kMinusX, 1000},
    {"slewing East", kPlusX, 1000},
    {"slewing West to stabilise", kMinusX, 1000},
    {"slewing North", kPlusY, 200},
    {"slewing North again", kPlusY, 1000},
    {"slewing South", kMinusY, 1000},
}};

struct AoRow {
    const char* caption;
    Letter direction;
};

constexpr std::array<AoRow, kAoSteps> kAoRows{{
    {"slewing West", kMinusX},
    {"slewing East", kPlusX},
    {"slewing North", kPlusY},
    {"slewing South", kMinusY},
}};

IntPair Plus(IntPair a, IntPair b) {
    return {a.x + b.x, a.y + b.y};
}

IntPair Minus(IntPair a, IntPair b) {
    return {a.x - b.x, a.y - b.y};
}

// The search lead for the next pulses: `factor` times the first short pulse's movement, one
// pixel more.
IntPair Lead(IntPair from, IntPair to, int32_t factor) {
    return {factor * (to.x - from.x) + 1, factor * (to.y - from.y) + 1};
}

int32_t Length(int32_t x, int32_t y) {
    return static_cast<int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

TrainedBacklash Backlash(IntPair before, IntPair after, IntPair rate, int32_t t) {
    TrainedBacklash b;
    b.x = std::abs(before.x - (after.x + rate.x * t));
    b.y = std::abs(before.y - (after.y + rate.y * t));
    b.magnitude = Length(b.x, b.y);
    return b;
}

}  // namespace

CalibrationAction Calibration::Start(CalibrationKind kind, const ProgramSettings& settings,
                                     IntPair p0) {
    kind_ = kind;
    letters_ =
        kind == CalibrationKind::Telescope ? settings.MountDirections : settings.AoTiltDirections;
    trainTime_ = settings.TrainTime > 0 ? settings.TrainTime : 1;
    p_.fill(p0);
    ef_ = gh_ = {0, 0};
    step_ = 0;
    secondMeasure_ = false;
    running_ = true;
    return MoveFor(0);
}

CalibrationAction Calibration::MoveFor(int step) const {
    CalibrationAction a;
    a.kind = CalibrationAction::Kind::Move;
    if (kind_ == CalibrationKind::Ao) {
        const AoRow& row = kAoRows[static_cast<std::size_t>(step)];
        a.caption = row.caption;
        a.direction = letters_[row.direction];
        a.aoSteps = kAoTrainingSteps;
        a.settleMs = step == kAoSteps - 1 ? kAoLastSettleMs : kAoSettleMs;
        a.measureAt = p_[0];
        return a;
    }
    const TelescopeRow& row = kTelescopeRows[static_cast<std::size_t>(step)];
    a.caption = row.caption;
    a.direction = letters_[row.direction];
    a.ms = row.msPerSecondOfT * trainTime_;
    a.settleMs = kTrainingSettleMs;
    const IntPair last = p_[static_cast<std::size_t>(step)];
    switch (step) {
        case 1:
        case 2:
        case 4:
            a.measureAt = Plus(last, ef_);
            break;
        case 6:
            a.measureAt = Plus(last, gh_);
            break;
        default:
            a.measureAt = last;
            break;
    }
    if (step == kFirstDecStep) {
        a.leadWaitMs = kTrainingPauseMs;
        a.leadCaption = "pausing for 1/2 second";
    }
    return a;
}

CalibrationAction Calibration::Iterate(std::optional<IntPair> measured) {
    CalibrationAction a;
    if (!running_) {
        a.kind = CalibrationAction::Kind::Abandoned;
        return a;
    }
    const auto here = static_cast<std::size_t>(step_);
    if (!secondMeasure_) {
        secondMeasure_ = true;
        a.kind = CalibrationAction::Kind::Measure;
        a.caption =
            kind_ == CalibrationKind::Ao ? kAoRows[here].caption : kTelescopeRows[here].caption;
        if (!measured) {
            a.measureAt = p_[here];
        } else if (kind_ == CalibrationKind::Telescope && step_ == 3) {
            // The East pulse comes back by about one long West pulse.
            a.measureAt = Minus(*measured, ef_);
        } else {
            a.measureAt = *measured;
        }
        return a;
    }
    secondMeasure_ = false;
    if (!measured) {
        // Nothing is stored: the calibration values stay as they were.
        running_ = false;
        a.kind = CalibrationAction::Kind::Abandoned;
        return a;
    }
    p_[here + 1] = *measured;
    if (kind_ == CalibrationKind::Telescope) {
        if (step_ == 0)
            ef_ = Lead(p_[0], p_[1], 9);
        else if (step_ == kFirstDecStep)
            gh_ = Lead(p_[5], p_[6], 5);
    }
    ++step_;
    const int steps = kind_ == CalibrationKind::Ao ? kAoSteps : kTelescopeSteps;
    if (step_ < steps)
        return MoveFor(step_);
    return Finish();
}

CalibrationAction Calibration::Finish() {
    running_ = false;
    CalibrationAction a;
    if (kind_ == CalibrationKind::Telescope) {
        FinishTelescope();
        a.kind = CalibrationAction::Kind::Done;
    } else {
        a.kind = FinishAo() ? CalibrationAction::Kind::Done : CalibrationAction::Kind::Abandoned;
    }
    return a;
}

void Calibration::FinishTelescope() {
    const int32_t t = trainTime_;
    TelescopeTraining r;
    // Rates over the time the pulses really ran: 2.1 T seconds West from P0 to P3 and 1.2 T
    // North from P5 to P7. Over 2 T the Dec rate would come out at 60 % of the truth and the
    // backlash then absorb the difference.
    r.TrainedRa = {(p_[3].x - p_[0].x) * 10 / (kRaTenths * t),
                   (p_[3].y - p_[0].y) * 10 / (kRaTenths * t)};
    r.TrainedDec = {(p_[7].x - p_[5].x) * 10 / (kDecTenths * t),
                    (p_[7].y - p_[5].y) * 10 / (kDecTenths * t)};
    r.TrainedRaRate = std::max(1, Length(r.TrainedRa.x, r.TrainedRa.y));
    r.TrainedDecRate = std::max(1, Length(r.TrainedDec.x, r.TrainedDec.y));
    // The real angle: a whole-radian angle would take every rotation below 57 degrees for none,
    // and atan2 gives an RA vector along x its quarter turn where the quotient would divide by 0.
    r.TrainedAngle = std::atan2(std::abs(static_cast<double>(r.TrainedRa.x)),
                                std::abs(static_cast<double>(r.TrainedRa.y)));
    if (r.TrainedRa.x >= 0 && r.TrainedRa.y >= 0)
        r.TrainedQuadrant = 1;
    else if (r.TrainedRa.x < 0 && r.TrainedRa.y < 0)
        r.TrainedQuadrant = 3;
    else
        r.TrainedQuadrant = 2;
    r.TrainedRaBacklash = Backlash(p_[3], p_[4], r.TrainedRa, t);
    r.TrainedDecBacklash = Backlash(p_[7], p_[8], r.TrainedDec, t);
    r.Trained = true;
    r.UseTrained = true;
    telescope_ = r;
}

bool Calibration::FinishAo() {
    const IntPair ra{(2 * p_[1].x - p_[0].x - p_[2].x) / 2, (2 * p_[1].y - p_[0].y - p_[2].y) / 2};
    const IntPair dec{(2 * p_[3].x - p_[2].x - p_[4].x) / 2, (2 * p_[3].y - p_[2].y - p_[4].y) / 2};
    const double raLength = std::hypot(ra.x, ra.y);
    const double decLength = std::hypot(dec.x, dec.y);
    // A tilt that did not move the star gives no steps per pixel at all; keep the old values.
    if (raLength == 0.0 || decLength == 0.0)
        return false;
    AoTraining r;
    r.ra = ra;
    r.dec = dec;
    r.AoStepsPerPixelLatestX =
        static_cast<int16_t>(std::max(1, static_cast<int>(kAoTrainingSteps / raLength)));
    r.AoStepsPerPixelLatestY =
        static_cast<int16_t>(std::max(1, static_cast<int>(kAoTrainingSteps / decLength)));
    r.AoTrained = true;
    r.AoUseTrained = true;
    ao_ = r;
    return true;
}

std::string Calibration::TelescopeReport() const {
    const TelescopeTraining& r = telescope_;
    // Whole degrees: whole radians would read 0 or 1.
    const int theta = static_cast<int>(std::lround(r.TrainedAngle * 180.0 / std::numbers::pi));
    char text[256];
    std::snprintf(text, sizeof text,
                  "slew RA = %5d,%5d, %5d\nslew Dec = %5d, %5d, %5d\nbacklash RA = %5d, %5d, "
                  "%5d\nbacklash Dec = %5d, %5d, %5d\nTheta = %5d",
                  r.TrainedRa.x, r.TrainedRa.y, r.TrainedRaRate, r.TrainedDec.x, r.TrainedDec.y,
                  r.TrainedDecRate, r.TrainedRaBacklash.x, r.TrainedRaBacklash.y,
                  r.TrainedRaBacklash.magnitude, r.TrainedDecBacklash.x, r.TrainedDecBacklash.y,
                  r.TrainedDecBacklash.magnitude, theta);
    return text;
}

std::string Calibration::AoReport() const {
    const AoTraining& r = ao_;
    char text[320];
    std::snprintf(text, sizeof text,
                  "slew RA = %5d,%5d, %5d\nslew Dec = %5d, %5d, %5d\npos 1 = %5d, %5d\npos 2 = "
                  "%5d, %5d\npos 3 = %5d, %5d\npos 4 = %5d, %5d\npos 5 = %5d, %5d\n",
                  r.ra.x, r.ra.y, r.AoStepsPerPixelLatestX, r.dec.x, r.dec.y,
                  r.AoStepsPerPixelLatestY, p_[0].x, p_[0].y, p_[1].x, p_[1].y, p_[2].x, p_[2].y,
                  p_[3].x, p_[3].y, p_[4].x, p_[4].y);
    return text;
}

}  // namespace qdm
