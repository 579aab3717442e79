/*
 * Computes the sky shift two independent ways: MountModel as a pure function of time and frame
 * number, and MountMotion by integrating commanded motion over the clock's milliseconds.
 * MountMotion holds an offset up to since_ and a velocity that stays constant until the next
 * command. Every command first calls Settle to fold the elapsed time at the old velocity into the
 * offset. At extrapolates from that point without changing anything.
 */
#include "sim/mount.h"

#include <cmath>
#include <numbers>
#include <random>

namespace qdm {

SkyShift MountModel::At(double seconds, uint32_t frame) const {
    SkyShift s;
    s.x = options_.driftX * seconds;
    s.y = options_.driftY * seconds;
    if (options_.periodicSeconds > 0) {
        s.x += options_.periodicAmplitude *
               std::sin(2 * std::numbers::pi * seconds / options_.periodicSeconds);
    }
    if (options_.seeing > 0) {
        // The jitter of a frame depends on the seed and the frame alone, so runs repeat.
        std::mt19937 random(options_.seed * 7919u + frame);
        std::normal_distribution<double> jitter(0.0, options_.seeing);
        s.x += jitter(random);
        s.y += jitter(random);
    }
    return s;
}

namespace {

// This uses the relay layout, so LX200 moves and relay bits share Direction.
uint8_t Bit(char direction) {
    switch (direction) {
        case 'w':
            return 1;
        case 's':
            return 2;
        case 'n':
            return 4;
        case 'e':
            return 8;
        default:
            return 0;
    }
}

// Unit sky motion for the relay bits that are set.
SkyShift Direction(uint8_t bits) {
    SkyShift d;
    // Opposite bits cancel: west and east together give no x motion.
    if (bits & 1)
        d.x -= 1;
    if (bits & 8)
        d.x += 1;
    if (bits & 2)
        d.y -= 1;
    if (bits & 4)
        d.y += 1;
    return d;
}

double Seconds(uint32_t from, uint32_t to) {
    // Casting the unsigned difference to signed carries it across a wrap of the millisecond
    // counter: from 4294967000 to 200 gives 496 ms, or 0.496 s.
    return static_cast<int32_t>(to - from) / 1000.0;
}

}  // namespace

SkyShift MountMotion::Velocity() const {
    const SkyShift lx = Direction(moving_);
    const SkyShift relay = Direction(relays_);
    return {lx.x * rate_ + relay.x * rates_.guide, lx.y * rate_ + relay.y * rates_.guide};
}

void MountMotion::Settle(uint32_t now) {
    // The first call only starts the interval, since there is no earlier time to account for.
    if (started_) {
        const SkyShift v = Velocity();
        const double s = Seconds(since_, now);
        offset_.x += v.x * s;
        offset_.y += v.y * s;
    }
    started_ = true;
    since_ = now;
}

SkyShift MountMotion::At(uint32_t now) const {
    if (!started_)
        return offset_;
    const SkyShift v = Velocity();
    const double s = Seconds(since_, now);
    return {offset_.x + v.x * s, offset_.y + v.y * s};
}

void MountMotion::SelectRate(char code, uint32_t now) {
    Settle(now);
    switch (code) {
        case 'G':
            rate_ = rates_.guide;
            break;
        case 'C':
            rate_ = rates_.centre;
            break;
        case 'M':
            rate_ = rates_.find;
            break;
        case 'S':
            rate_ = rates_.slew;
            break;
        default:
            break;
    }
}

void MountMotion::Start(char direction, uint32_t now) {
    Settle(now);
    moving_ |= Bit(direction);
}

void MountMotion::Stop(char direction, uint32_t now) {
    Settle(now);
    moving_ &= static_cast<uint8_t>(~Bit(direction));
}

void MountMotion::StopAll(uint32_t now) {
    Settle(now);
    moving_ = 0;
}

void MountMotion::SetRelays(uint8_t pattern, uint32_t now) {
    Settle(now);
    // Only the four direction bits are kept.
    relays_ = pattern & 0x0F;
}

void MountMotion::Nudge(SkyShift towards, uint32_t ms, uint32_t now) {
    Settle(now);
    // The nudge is an instant jump: a unit vector at guide rate 6 for 50 ms adds 0.3 pixels.
    offset_.x += towards.x * rates_.guide * ms / 1000.0;
    offset_.y += towards.y * rates_.guide * ms / 1000.0;
}

}  // namespace qdm
