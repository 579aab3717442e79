/*
 * Drives the AO unit in one of two ways, chosen by AoBitMode. The serial way sends "G" (tilt) or
 * "M" (mount) commands of a letter and five digits through AoSend, to a camera port or the PC
 * port. The bit way uses BitTilt to hold an active-low pattern on the guide port for `steps`
 * milliseconds. In serial mode, tilts and mount moves add to the link's aoOffsetX/aoOffsetY sums.
 * Bump reads these sums to move the mount once they pass the limit, AoReturn reads them to tilt
 * back, and AoCentralise clears them. All calls share the link's single command buffer, which each
 * send overwrites.
 */
#include "guiding/ao_unit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "core/messages.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qdm {
namespace {

// Delays in milliseconds: the bit-mode lead and tail, the gaps after a bump, after each return
// leg, during the centring release and after a guider clear, and the settling time after a send on
// a camera port or the PC port.
constexpr uint32_t kBitLeadMs = 10;
constexpr uint32_t kBitTailMs = 300;
constexpr uint32_t kAfterBumpMs = 100;
constexpr uint32_t kReturnPauseMs = 300;
constexpr uint32_t kCentreReleaseMs = 100;
constexpr uint32_t kAfterClearMs = 50;
constexpr uint32_t kCameraPortSettleMs = 30;
constexpr uint32_t kPcPortSettleMs = 40;
// All four lines released (they are active low).
constexpr uint8_t kBitsReleased = 15;

// The active-low pattern that drives the unit in a direction; 0 for another letter.
uint8_t BitPattern(char direction) {
    // Each pattern leaves exactly one of the four low bits at 0: 7 = 0111, 11 = 1011, 13 = 1101,
    // 14 = 1110.
    switch (direction) {
        case 'e':
            return 7;
        case 'n':
            return 11;
        case 's':
            return 13;
        case 'w':
            return 14;
        default:
            return 0;
    }
}

// Returns 0 for any other letter, which makes AoCommand return an empty command.
char UnitLetter(char direction) {
    switch (direction) {
        case 'e':
            return 'T';
        case 'w':
            return 'W';
        case 'n':
            return 'N';
        case 's':
            return 'S';
        default:
            return 0;
    }
}

// The sums stop at the ends of their range rather than wrapping round to the other side, which
// would send the return the wrong way.
int16_t AddSteps(int16_t sum, int32_t steps) {
    // Example: 32700 + 100 gives 32767. The symmetric range means the absolute sum always fits an
    // int16_t and stays within kAoMaxSteps.
    return static_cast<int16_t>(std::clamp<int32_t>(sum + steps, -32767, 32767));
}

// The text must be shorter than the command buffer so that its terminating 0 fits.
void SendCommand(SerialContext& c, const std::string& command) {
    std::copy(command.begin(), command.end(), c.link.command.begin());
    c.link.command[command.size()] = 0;
    AoSend(c, command.size());
}

void SendByte(SerialContext& c, uint8_t byte) {
    c.link.command[0] = byte;
    c.link.command[1] = 0;
    AoSend(c, 1);
}

// The bit-mode tilt or move: the pattern held for `steps` milliseconds, then released.
bool BitTilt(SerialContext& c, char direction, int32_t steps) {
    // An unknown direction or negative count returns false before anything is sent. This path
    // never changes the offset sums.
    const uint8_t pattern = BitPattern(direction);
    if (pattern == 0 || steps < 0)
        return false;
    const uint32_t t0 = c.clock.Milliseconds();
    c.link.command[0] = pattern;
    // The pattern is loaded first and sent no earlier than 10 ms after t0.
    c.clock.WaitUntil(t0 + kBitLeadMs);
    uint32_t t = c.clock.Milliseconds();
    AoSend(c, 1);
    // The hold is timed from just before the send, so the lines stay active for about `steps` ms.
    // A count of 0 releases them at once.
    c.clock.WaitUntilExactly(t + static_cast<uint32_t>(steps));
    SendByte(c, kBitsReleased);
    t = c.clock.Milliseconds();
    c.clock.WaitUntil(t + kBitTailMs);
    return true;
}

// East and north add; west and south subtract. For example, aoOffsetX 40 after 'w' 15 becomes 25.
void UpdateOffsets(SerialLinkState& link, char direction, int32_t steps) {
    switch (direction) {
        case 'e':
            link.aoOffsetX = AddSteps(link.aoOffsetX, steps);
            break;
        case 'w':
            link.aoOffsetX = AddSteps(link.aoOffsetX, -steps);
            break;
        case 'n':
            link.aoOffsetY = AddSteps(link.aoOffsetY, steps);
            break;
        case 's':
            link.aoOffsetY = AddSteps(link.aoOffsetY, -steps);
            break;
        default:
            break;
    }
}

// 400 over a rate (a rate below 1 counts as 1), halved with the half rate.
int32_t BumpSteps(int32_t rate, bool halfRate) {
    // Example: rate 8 gives 50 steps, or 25 at the half rate; a rate of 0 gives 400.
    const int32_t q = kAoBumpBase / std::max<int32_t>(rate, 1);
    return halfRate ? q / 2 : q;
}

bool Outside(int16_t offset) {
    // With the limit at 50, offsets from −50 to 50 are inside and 51 calls for a bump.
    return offset < -kAoBumpLimit || offset > kAoBumpLimit;
}

void Bump(SerialContext& c, const AoRates& rates) {
    SerialLinkState& link = c.link;
    const bool outY = Outside(link.aoOffsetY);
    const bool outX = Outside(link.aoOffsetX);
    if (!outX && !outY)
        return;
    const uint32_t now = c.clock.Milliseconds();
    // Keeps bumps more than 700 ms apart. The signed difference still gives the gap after the
    // millisecond counter wraps once.
    if (link.bumped && static_cast<int32_t>(now - link.lastBumpTime) <= int32_t{kAoBumpSpacingMs})
        return;
    link.bumped = true;
    link.lastBumpTime = now;
    const auto& letters = c.settings.AoMountDirections;
    const bool half = c.settings.AoHalfRate != 0;
    // A sum above the limit uses the first letter of its pair, a sum below uses the second. A
    // BumpSteps of 50 sends "M", the letter and "00050". The sums themselves are not changed here.
    if (outY) {
        const char letter = link.aoOffsetY > kAoBumpLimit ? letters[0] : letters[1];
        link.lastBumpLetter = letter;
        char text[16];
        std::snprintf(text, sizeof text, "M%c%.5d", letter, BumpSteps(rates.ra, half));
        SendCommand(c, text);
        WaitMs(c.clock, kAfterBumpMs);
    }
    if (outX) {
        // The spacing then counts from the later of the two commands.
        link.lastBumpTime = c.clock.Milliseconds();
        const char letter = link.aoOffsetX > kAoBumpLimit ? letters[2] : letters[3];
        link.lastBumpLetter = letter;
        char text[16];
        std::snprintf(text, sizeof text, "M%c%.5d", letter, BumpSteps(rates.dec, half));
        SendCommand(c, text);
    }
}

}  // namespace

std::string AoCommand(char kind, char direction, int32_t steps) {
    const char letter = UnitLetter(direction);
    // The bound keeps the count to five digits, which "%.5d" zero-pads: 'G', 'n', 42 gives
    // "GN00042".
    if (letter == 0 || steps < 0 || steps > kAoMaxSteps)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%c%c%.5d", kind, letter, steps);
    return text;
}

void AoSend(SerialContext& c, std::size_t n) {
    // Always leaves at least one byte of the buffer past the bytes sent.
    n = std::min(n, c.link.command.size() - 1);
    const uint8_t first = c.link.command[0];
    // Bit mode sends only the first byte, as a relay pattern, whatever `n` is.
    if (c.settings.AoBitMode != 0) {
        GuidePortOutput(c, first);
        return;
    }
    const std::span<const uint8_t> bytes(c.link.command.data(), n);
    // Only an "H" command waits for an answer.
    const bool wantReply = first == 'H';
    bool replied = false;
    std::size_t got = 0;
    if (c.settings.AoPort < 3) {
        // Ports below 3 are camera ports; a negative setting counts as port 0.
        const auto port = static_cast<uint16_t>(std::max<int16_t>(c.settings.AoPort, 0));
        Send(c, port, bytes);
        WaitMs(c.clock, kCameraPortSettleMs);
        if (wantReply) {
            got = ReceiveFromCamera(c, port, 1);
            // A failed transfer has been reported by the camera link already.
            replied = got > 0;
        }
    } else {
        // The PC port opens on first use. If it cannot open, nothing is sent and no message is
        // shown.
        if (!c.link.portOpen && !OpenPcPort(c))
            return;
        SendToPc(c, bytes, 0);
        WaitMs(c.clock, kPcPortSettleMs);
        if (wantReply) {
            got = ReceiveFromPc(c);
            // On the PC port every read counts as an answer, so an empty read is also reported.
            replied = true;
        }
    }
    // Any reply that does not start with 'H' is shown, cut at its first 0 byte.
    if (replied && (got == 0 || c.link.reply[0] != 'H')) {
        std::string reply;
        for (std::size_t i = 0; i < got && c.link.reply[i] != 0; ++i)
            reply += static_cast<char>(c.link.reply[i]);
        ShowMessage(c.host, kMsgOwnText, "Return from AO - " + PrintableReply(reply));
    }
}

bool AoAnswersOnPc(SerialContext& c) {
    c.link.command[0] = 'H';
    c.link.command[1] = 0;
    // Clearing the count first means a stale reply cannot make a silent unit look as if it
    // answered.
    c.link.replyCount = 0;
    AoSend(c, 1);
    return c.link.replyCount > 0 && c.link.reply[0] == 'H';
}

bool AoTilt(SerialContext& c, char direction, int32_t steps, const AoRates& rates) {
    if (c.settings.AoBitMode != 0)
        return BitTilt(c, direction, steps);
    const std::string command = AoCommand('G', direction, steps);
    if (command.empty())
        return false;
    // The sums change before the send, and only on the serial path.
    UpdateOffsets(c.link, direction, steps);
    SendCommand(c, command);
    Bump(c, rates);
    // The guider head is cleared when this setting is 0, followed by a 50 ms wait.
    if (c.settings.GuiderClearCamera == 0) {
        c.camera.ClearGuider();
        WaitMs(c.clock, kAfterClearMs);
    }
    return true;
}

// Like AoTilt but with "M" commands and no bump or guider clear; its steps still count in the sums
// that AoReturn undoes.
bool AoMountMove(SerialContext& c, char direction, int32_t steps) {
    if (c.settings.AoBitMode != 0)
        return BitTilt(c, direction, steps);
    const std::string command = AoCommand('M', direction, steps);
    if (command.empty())
        return false;
    UpdateOffsets(c.link, direction, steps);
    SendCommand(c, command);
    return true;
}

void AoReturn(SerialContext& c) {
    if (c.settings.AoBitMode != 0) {
        SendByte(c, 0);
        return;
    }
    const int16_t y = c.link.aoOffsetY;
    if (y != 0) {
        // Each nonzero sum is undone by a tilt the other way, Y first, then X, with a 300 ms pause
        // after each. For example, aoOffsetY −20 sends "GN00020". Because the sums stay within
        // ±32767, the command is never empty.
        SendCommand(c, AoCommand('G', y > 0 ? 's' : 'n', std::abs(int32_t{y})));
        WaitMs(c.clock, kReturnPauseMs);
    }
    const int16_t x = c.link.aoOffsetX;
    if (x != 0) {
        SendCommand(c, AoCommand('G', x > 0 ? 'w' : 'e', std::abs(int32_t{x})));
        WaitMs(c.clock, kReturnPauseMs);
    }
}

void AoCentralise(SerialContext& c) {
    // Bit mode releases all four lines, waits 100 ms, then sends 0. Serial mode sends a single
    // 'K'.
    if (c.settings.AoBitMode != 0) {
        SendByte(c, kBitsReleased);
        WaitMs(c.clock, kCentreReleaseMs);
        SendByte(c, 0);
    } else {
        SendByte(c, 'K');
    }
    // Both sums restart at 0 in either mode.
    c.link.aoOffsetX = 0;
    c.link.aoOffsetY = 0;
}

}  // namespace qdm
