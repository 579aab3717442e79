#pragma once
// The adaptive-optics unit: image tilts, mount moves through the unit, the return and centring,
// and the mount "bumps" that unload the tilt once it has run far from the centre. With the AO bit
// mode on, the unit hangs on the camera's guide port and takes active-low relay patterns instead
// of serial commands.

#include <cstddef>
#include <cstdint>
#include <string>

#include "guiding/serial_link.h"

namespace qdm {

// A tilt beyond this many steps from the centre asks the mount to follow.
constexpr int kAoBumpLimit = 50;
constexpr uint32_t kAoBumpSpacingMs = 700;
constexpr int kAoBumpBase = 400;
constexpr int32_t kAoMaxSteps = 99'999;

// The guide rates (pixels per second) that size the bumps.
struct AoRates {
    int32_t ra = 1;
    int32_t dec = 1;
};

// "G"/"M" + letter + five digits; empty for a direction other than n, s, e, w or steps outside
// 0..99999.
std::string AoCommand(char kind, char direction, int32_t steps);

// Sends the first `n` bytes of the link's command buffer to the AO unit, and checks the answer
// to an "H" command.
void AoSend(SerialContext& c, std::size_t n);

// Sends the unit "H" on the PC port, which it answers with "H". True when it did; anything else
// is shown as AoSend shows it.
bool AoAnswersOnPc(SerialContext& c);

// Tilts the image by `steps` in `direction`, bumps the mount when the tilt has run too far, and
// empties the guider head. False, with nothing sent, for a direction or count it cannot carry.
bool AoTilt(SerialContext& c, char direction, int32_t steps, const AoRates& rates);
// Moves the mount through the AO unit.
bool AoMountMove(SerialContext& c, char direction, int32_t steps);
// Tilts back by the sums of the tilts since the last centring; the sums are kept.
void AoReturn(SerialContext& c);
// Centres the unit and forgets the sums.
void AoCentralise(SerialContext& c);

}  // namespace qdm
