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

// The mount's speeds in pixels per second on the main sensor: the LX200 rates and the guide rate
// the guide-port relays move it at.
struct MotionRates {
    double guide = 6.0;
    double centre = 40.0;
    double find = 200.0;
    double slew = 1000.0;
};

// Motion the mount is told to make, on top of the model's drift: LX200 moves at the selected rate
// and guide-port relays at the guide rate. A move east or north shifts the sky towards +x or +y
// on the sensors. The guide loop's offset is the reference less the measured position and it
// answers a positive one with the +x (+y) letter, so with the program's first letters (e, w, n,
// s) this is the camera the guider and the training work with out of the box; a camera turned
// the other way (the "guider-rotation" option) needs the swap buttons.
class MountMotion {
  public:
    explicit MountMotion(const MotionRates& rates) : rates_(rates) {}
    // 'G' guide, 'C' centre, 'M' find, 'S' slew.
    void SelectRate(char code, uint32_t now);
    // Direction n, s, e or w; other letters are ignored.
    void Start(char direction, uint32_t now);
    void Stop(char direction, uint32_t now);
    void StopAll(uint32_t now);
    // Relay bits: 1 west, 2 south, 4 north, 8 east.
    void SetRelays(uint8_t pattern, uint32_t now);
    // A move of its own length at the guide rate, the sky going along the unit vector `towards`.
    void Nudge(SkyShift towards, uint32_t ms, uint32_t now);
    SkyShift At(uint32_t now) const;
    double rate() const { return rate_; }
    bool Moving() const { return moving_ != 0 || relays_ != 0; }

  private:
    void Settle(uint32_t now);
    SkyShift Velocity() const;

    MotionRates rates_;
    double rate_ = 1000.0;
    uint8_t moving_ = 0;  // LX200 moves, in the relay bits' layout
    uint8_t relays_ = 0;
    SkyShift offset_;
    uint32_t since_ = 0;
    bool started_ = false;
};

}  // namespace qdm
