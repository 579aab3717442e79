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

}  // namespace qdm
