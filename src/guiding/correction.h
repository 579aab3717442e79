#pragma once
// The guide loops' correction rules: how far the star has drifted from its reference becomes a
// pulse for each axis (rates, backlash on a reversal, hysteresis, drift thresholds, the largest
// offset acted on, the North/South switches) or a tilt of the AO unit. The rules only compute;
// a GuideOutput sends what they decide through one of the three routes.

#include <array>
#include <cstdint>

#include "guiding/ao_unit.h"
#include "guiding/centroid.h"
#include "guiding/serial_link.h"

namespace qdm {

class Clock;
class Host;
struct ProgramSettings;
struct TelescopeTraining;

// A drift in thousandths of a pixel: positive x when the star has moved toward smaller x. Held
// in 32 bits: a star tens of pixels away must not wrap round into a small offset.
struct GuideOffset {
    int32_t dx = 0;
    int32_t dy = 0;
};

GuideOffset OffsetFrom(const StarPosition& reference, const StarPosition& measured);

struct AxisRules {
    int32_t rate = 1;        // pixels per second
    int32_t backlash = 0;    // pixels, added on a reversal
    int32_t hysteresis = 0;  // units of 100 ms, taken off every pulse
    int32_t threshold = 30;  // thousandths of a pixel; no correction at or below it
};

// Each axis corrected on its own.
struct AxisPairRules {
    AxisRules x;
    AxisRules y;
    int32_t largestOffset = 8000;                     // beyond this on either axis nothing is sent
    bool noPlusY = false;                             // "Turn off North Corrections"
    bool noMinusY = false;                            // "Turn off South Corrections"
    std::array<char, 4> letters{'n', 's', 'e', 'w'};  // +y, -y, +x, -x
};

// The correction turned by the trained camera rotation.
struct RotatedRules {
    AxisRules x;  // rate and backlash are the trained magnitudes
    AxisRules y;
    double angle = 0.0;  // radians, the RA vector from the y axis
    int32_t quadrant = 1;
    std::array<char, 4> letters{'n', 's', 'e', 'w'};
};

// The direction letters of the last pulses sent on each axis, kept from one cycle and one loop
// to the next so that only a real reversal takes up backlash.
struct DirectionMemory {
    char lastX = 0;
    char lastY = 0;
};

// One axis's order: a direction letter and a length (ms for a pulse, steps for a tilt). Nothing
// is sent unless the amount is above 0.
struct AxisOrder {
    char direction = 0;
    int32_t amount = 0;
    bool Sends() const { return amount > 0; }
};

struct Correction {
    AxisOrder x;
    AxisOrder y;
    bool refused = false;  // the offset was beyond the largest acted on: nothing at all
};

// Both take the memory: a direction is remembered only when its pulse is sent.
Correction CorrectAxes(const AxisPairRules& rules, GuideOffset offset, DirectionMemory& memory);
Correction CorrectRotated(const RotatedRules& rules, GuideOffset offset, DirectionMemory& memory);

// The guider's mount rates in pixels per second: the trained ones while a training is in use
// ("Use Trained"), else the defaults. The telescope correction, the AO training and the AO unit's
// mount bumps all take their rates from here.
AoRates GuiderRates(const ProgramSettings& settings, const TelescopeTraining& training);

// The guider camera's telescope correction, by the trained values in use and "Ignore RA Angle".
Correction GuiderTelescopeCorrection(const ProgramSettings& settings,
                                     const TelescopeTraining& training, GuideOffset offset,
                                     DirectionMemory& memory);
// The main camera's, with its own rates, 5 px limit, thresholds and the North/South switches.
Correction MainCameraCorrection(const ProgramSettings& settings, GuideOffset offset,
                                DirectionMemory& memory);

// The AO correction: tilt steps in `AoTiltDirections` letters. `stepsPerPixel` is x, y.
Correction AoCorrection(const ProgramSettings& settings, IntPair stepsPerPixel, GuideOffset offset);

// The three routes a correction leaves by; each only sends.
class GuideOutput {
  public:
    virtual ~GuideOutput() = default;
    virtual void Send(char direction, int32_t amount) = 0;
};

// Guide pulses as LX200 move and stop commands.
class Lx200Pulses final : public GuideOutput {
  public:
    explicit Lx200Pulses(SerialContext& c) : c_(c) {}
    void Send(char direction, int32_t ms) override;

  private:
    SerialContext& c_;
};

// Guide pulses on the camera's guide-port relays.
class GuidePortPulses final : public GuideOutput {
  public:
    explicit GuidePortPulses(SerialContext& c) : c_(c) {}
    void Send(char direction, int32_t ms) override;

  private:
    SerialContext& c_;
};

// Tilts of the AO unit, which bumps the mount itself when the tilt runs far.
class AoTilts final : public GuideOutput {
  public:
    AoTilts(SerialContext& c, AoRates rates) : c_(c), rates_(rates) {}
    void Send(char direction, int32_t steps) override;

  private:
    SerialContext& c_;
    AoRates rates_;
};

constexpr uint32_t kBetweenAxesMs = 70;

// Sends a telescope correction: x pulse and beep, 70 ms, y pulse and beep.
void SendPulses(const Correction& correction, GuideOutput& out, Clock& clock, Host& host);
// Sends an AO correction: each tilt between two beeps.
void SendTilts(const Correction& correction, GuideOutput& out, Host& host);

}  // namespace qdm
