#pragma once
// Where the simulated mount points, as a shift of the sky on the main sensor in pixels: a slow
// drift, the drive's periodic error along the right-ascension axis (x) and seeing jitter.

#include <cstdint>

namespace qdm {

struct MountOptions {
    double driftX = 0.01;            // pixels per second
    double driftY = 0.005;           // pixels per second
    double periodicAmplitude = 2.0;  // pixels
    double periodicSeconds = 240.0;
    double seeing = 0.25;  // standard deviation of the jitter, pixels
    uint32_t seed = 1;
};

struct SkyShift {
    double x = 0;
    double y = 0;
};

class MountModel {
  public:
    explicit MountModel(const MountOptions& options) : options_(options) {}
    // The shift `seconds` after the simulation started; `frame` draws the seeing of one frame.
    SkyShift At(double seconds, uint32_t frame) const;
    const MountOptions& options() const { return options_; }

  private:
    MountOptions options_;
};

}  // namespace qdm
