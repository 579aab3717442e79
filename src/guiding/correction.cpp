/*
 * Turns a star's drift from its reference into one order per axis, then sends those orders.
 * OffsetFrom gives the drift in thousandths of a pixel. GuiderTelescopeCorrection and
 * MainCameraCorrection build rules from the settings and training, then hand them to CorrectAxes
 * or CorrectRotated; AoCorrection works out tilt steps instead. Each pulse length comes from
 * PulseMs, and the caller's DirectionMemory carries the last letters from one call to the next. A
 * Correction is computed first and only then sent through a GuideOutput by SendPulses or
 * SendTilts.
 */
#include "guiding/correction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/host.h"
#include "core/settings.h"
#include "guiding/calibration.h"
#include "guiding/lx200.h"
#include "platform/clock.h"

namespace qdm {
namespace {

// Indexes into every letters array, whose order is +y, -y, +x, -x.
enum Letter { kPlusY = 0, kMinusY = 1, kPlusX = 2, kMinusX = 3 };

// Offsets are in thousandths, so these limits are 8 px and 5 px.
constexpr int32_t kGuiderLargestOffset = 8000;
constexpr int32_t kMainLargestOffset = 5000;
// Thresholds in thousandths; Threshold swaps them for DriftThreshold while IgnoreDrift is set,
// except the AO one, which always applies.
constexpr int32_t kGuiderThreshold = 30;
constexpr int32_t kMainThresholdX = 50;
constexpr int32_t kMainThresholdY = 30;
constexpr int32_t kAoThreshold = 30;

// The pulse length for a drift of `magnitude` thousandths, with backlash on a reversal. The
// backlash lengthens the pulse whichever way it goes.
int32_t PulseMs(const AxisRules& rules, int32_t magnitude, bool reversal) {
    // Thousandths of a pixel over pixels per second gives milliseconds. For example, 2500 at rate
    // 5 with hysteresis 2 is 500 - 200 = 300 ms, and with a reversal and backlash 1 it is 3500 / 5
    // - 200 = 500 ms.
    if (reversal)
        magnitude += rules.backlash * 1000;
    // max(1, rate) keeps a zero rate from dividing by zero. A result at or below 0 is simply not
    // sent.
    return magnitude / std::max(1, rules.rate) - rules.hysteresis * 100;
}

AxisOrder Axis(const AxisRules& rules, int32_t magnitude, char direction, char& last) {
    // While `last` is still 0, any nonzero letter counts as a reversal.
    AxisOrder order{direction, PulseMs(rules, magnitude, direction != last)};
    // Only a pulse that is really sent is remembered, so a suppressed one never takes up backlash
    // later.
    if (order.Sends())
        last = direction;
    return order;
}

int32_t Threshold(const ProgramSettings& s, int32_t otherwise) {
    return s.IgnoreDrift != 0 ? s.DriftThreshold : otherwise;
}

bool UsingTrained(const TelescopeTraining& t) {
    return t.Trained && t.UseTrained;
}

}  // namespace

AoRates GuiderRates(const ProgramSettings& s, const TelescopeTraining& t) {
    if (UsingTrained(t))
        return {t.TrainedRaRate, t.TrainedDecRate};
    return {s.DefaultRaRate, s.DefaultDecRate};
}

GuideOffset OffsetFrom(const StarPosition& reference, const StarPosition& measured) {
    // Reference 10.3 and measured 9.8 give 1000 - 500 = 500: the star moved toward smaller x, so
    // the offset is positive.
    return {(reference.whole.x - measured.whole.x) * 1000 +
                (reference.tenths.x - measured.tenths.x) * 100,
            (reference.whole.y - measured.whole.y) * 1000 +
                (reference.tenths.y - measured.tenths.y) * 100};
}

Correction CorrectAxes(const AxisPairRules& rules, GuideOffset offset, DirectionMemory& memory) {
    Correction c;
    const int32_t ax = std::abs(offset.dx);
    const int32_t ay = std::abs(offset.dy);
    // One axis over the limit cancels both axes.
    if (ax > rules.largestOffset || ay > rules.largestOffset) {
        c.refused = true;
        return c;
    }
    if (ax > rules.x.threshold) {
        const char d = offset.dx <= 0 ? rules.letters[kMinusX] : rules.letters[kPlusX];
        c.x = Axis(rules.x, ax, d, memory.lastX);
    }
    const bool plusY = offset.dy > 0;
    // The North/South switches block only y pulses of that sign; x is still corrected.
    const bool switchedOff = plusY ? rules.noPlusY : rules.noMinusY;
    if (ay > rules.y.threshold && !switchedOff) {
        const char d = plusY ? rules.letters[kPlusY] : rules.letters[kMinusY];
        c.y = Axis(rules.y, ay, d, memory.lastY);
    }
    return c;
}

Correction CorrectRotated(const RotatedRules& rules, GuideOffset offset, DirectionMemory& memory) {
    const double dx = offset.dx;
    const double dy = offset.dy;
    const double d = std::sqrt(dx * dx + dy * dy);
    // The real angles: truncated to whole radians, any rotation below 57 degrees would be none.
    const double phi = std::atan2(std::abs(dx), std::abs(dy));
    const double between = std::abs(phi - rules.angle);
    const auto along = static_cast<int32_t>(std::cos(between) * d);
    const auto across = static_cast<int32_t>(std::sin(between) * d);

    const int32_t q = rules.quadrant;
    // The sign of each letter comes from the offset's sign and the trained quadrant; a zero offset
    // picks the minus letter.
    const bool plusX = (offset.dx > 0 && q < 3) || (offset.dx < 0 && q > 2);
    const bool plusY =
        (offset.dy > 0 && (q == 1 || q == 4)) || (offset.dy < 0 && (q == 2 || q == 3));
    // No threshold or largest offset is checked on this path; only the pulse length decides what
    // is sent.
    Correction c;
    c.x = Axis(rules.x, std::abs(along), rules.letters[plusX ? kPlusX : kMinusX], memory.lastX);
    c.y = Axis(rules.y, std::abs(across), rules.letters[plusY ? kPlusY : kMinusY], memory.lastY);
    return c;
}

Correction GuiderTelescopeCorrection(const ProgramSettings& s, const TelescopeTraining& t,
                                     GuideOffset offset, DirectionMemory& memory) {
    const bool trained = UsingTrained(t);
    const AoRates rates = GuiderRates(s, t);
    const int32_t threshold = Threshold(s, kGuiderThreshold);
    // The guider's "Ignore Backlash": a training rounds its rates to whole pixels a second and
    // so finds a pixel or two of backlash even on a mount with none; taken up on every reversal,
    // that makes the star swing.
    const auto backlash = [&s](int32_t b) { return s.IgnoreBacklash != 0 ? 0 : b; };
    // The rotated path is taken only when a training is in use and "Ignore RA Angle" is off.
    if (!trained || s.IgnoreRaAngle != 0) {
        AxisPairRules r;
        r.x = {rates.ra, backlash(trained ? t.TrainedRaBacklash.magnitude : s.DefaultRaBacklash),
               s.GuiderHysteresisRa, threshold};
        r.y = {rates.dec, backlash(trained ? t.TrainedDecBacklash.magnitude : s.DefaultDecBacklash),
               s.GuiderHysteresisDec, threshold};
        r.largestOffset = kGuiderLargestOffset;
        r.letters = s.MountDirections;
        return CorrectAxes(r, offset, memory);
    }
    RotatedRules r;
    // The threshold is 0 because CorrectRotated never reads it.
    r.x = {rates.ra, backlash(t.TrainedRaBacklash.magnitude), s.GuiderHysteresisRa, 0};
    r.y = {rates.dec, backlash(t.TrainedDecBacklash.magnitude), s.GuiderHysteresisDec, 0};
    r.angle = t.TrainedAngle;
    r.quadrant = t.TrainedQuadrant;
    r.letters = s.MountDirections;
    return CorrectRotated(r, offset, memory);
}

Correction MainCameraCorrection(const ProgramSettings& s, GuideOffset offset,
                                DirectionMemory& memory) {
    AxisPairRules r;
    r.x = {s.MainRaRate, s.MainRaBacklash, s.MainHysteresisRa, Threshold(s, kMainThresholdX)};
    r.y = {s.MainDecRate, s.MainDecBacklash, s.MainHysteresisDec, Threshold(s, kMainThresholdY)};
    r.largestOffset = kMainLargestOffset;
    r.noPlusY = s.NoNorthCorrections != 0;
    r.noMinusY = s.NoSouthCorrections != 0;
    r.letters = s.MountDirections;
    return CorrectAxes(r, offset, memory);
}

Correction AoCorrection(const ProgramSettings& s, IntPair stepsPerPixel, GuideOffset offset) {
    Correction c;
    const int32_t ax = std::abs(offset.dx);
    const int32_t ay = std::abs(offset.dy);
    if (ax > kGuiderLargestOffset || ay > kGuiderLargestOffset) {
        c.refused = true;
        return c;
    }
    // Drift -500 at 20 steps per pixel gives |-500 × 20| / 1000 = 10 steps in the +x tilt letter.
    const auto& letters = s.AoTiltDirections;
    // The tilt moves the image, not the mount: a star gone toward smaller x is tilted back +x.
    if (ax > kAoThreshold)
        c.x = {offset.dx <= 0 ? letters[kPlusX] : letters[kMinusX],
               std::abs(offset.dx * stepsPerPixel.x) / 1000};
    if (ay > kAoThreshold)
        c.y = {offset.dy <= 0 ? letters[kMinusY] : letters[kPlusY],
               std::abs(offset.dy * stepsPerPixel.y) / 1000};
    return c;
}

void Lx200Pulses::Send(char direction, int32_t ms) {
    Lx200Pulse(c_, direction, ms);
}

void GuidePortPulses::Send(char direction, int32_t ms) {
    GuidePortPulse(c_, direction, ms);
}

// The rates travel with each tilt so the AO unit can bump the mount itself.
void AoTilts::Send(char direction, int32_t steps) {
    AoTilt(c_, direction, steps, rates_);
}

void SendPulses(const Correction& correction, GuideOutput& out, Clock& clock, Host& host) {
    if (correction.refused)
        return;
    if (correction.x.Sends()) {
        out.Send(correction.x.direction, correction.x.amount);
        host.Beep();
    }
    // The pause runs even when no x pulse went out, so y always follows 70 ms later; a refused
    // correction returns before it.
    WaitMs(clock, kBetweenAxesMs);
    if (correction.y.Sends()) {
        out.Send(correction.y.direction, correction.y.amount);
        host.Beep();
    }
}

void SendTilts(const Correction& correction, GuideOutput& out, Host& host) {
    // Tilts go out back to back, with no pause between the axes.
    for (const AxisOrder* order : {&correction.x, &correction.y}) {
        if (!order->Sends())
            continue;
        host.Beep();
        out.Send(order->direction, order->amount);
        host.Beep();
    }
}

}  // namespace qdm
