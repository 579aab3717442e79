#pragma once
// The byte routes to the telescope equipment: one of the camera's two serial ports, the PC's COM
// port, and the camera's guide-port relays. The command sets (lx200.h, ao_unit.h) speak through
// these and nothing else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace qdm {

class Clock;
class Host;
class SerialPort;

// The camera's side of the routes. The camera module is not ours to include: the program wires
// an adapter over its camera link in.
class CameraPorts {
  public:
    virtual ~CameraPorts() = default;
    // Writes the bytes out of serial port `port` (0 or 1) of the camera.
    virtual void SerialWrite(uint16_t port, std::span<const uint8_t> bytes) = 0;
    // Reads up to `into.size()` bytes that arrived on serial port `port`: the count delivered,
    // which is fewer when the equipment sent fewer; 0 also when the transfer failed (the camera
    // link has said so). Only the bytes delivered are written.
    virtual std::size_t SerialRead(uint16_t port, std::span<uint8_t> into) = 0;
    // Sets the guide-port relays: bit 0 west, 1 south, 2 north, 3 east; 0 releases them all.
    virtual void GuidePort(uint8_t pattern) = 0;
    // The dummy readout that empties the guider head after an AO tilt.
    virtual void ClearGuider() = 0;
};

// Guide-port relay bits.
constexpr uint8_t kRelayWest = 1;
constexpr uint8_t kRelaySouth = 2;
constexpr uint8_t kRelayNorth = 4;
constexpr uint8_t kRelayEast = 8;

// The relay pattern for a direction letter; 0 for any other letter.
uint8_t RelayPattern(char direction);

constexpr std::size_t kCommandBufferBytes = 16;
constexpr std::size_t kReplyBufferBytes = 50;
constexpr std::size_t kReplyTextMax = 33;
// The program's line settings for the PC port: baud code 9600, no parity, one stop bit, 8 bits.
constexpr int kPcBaudCode = 5;
constexpr int kPcQueueBytes = 1024;

// The run-time state of the link and of the command sets, one per program.
struct SerialLinkState {
    // The PC port is open. Cleared again when a failed call closed it, so that the next send
    // opens it afresh instead of writing to a dead port.
    bool portOpen = false;
    std::array<uint8_t, kCommandBufferBytes> command{};
    std::array<uint8_t, kReplyBufferBytes> reply{};
    std::size_t replyCount = 0;
    std::string replyText;       // of the last slew
    bool slewAnswered = false;   // the mount answered the last slew at all
    std::string objectInfoText;  // of the last "#:LI#"
    int16_t aoOffsetX = 0;
    int16_t aoOffsetY = 0;
    uint32_t lastBumpTime = 0;
    bool bumped = false;      // no bump yet: the first may go at once
    char lastBumpLetter = 0;  // the mount direction of the last bump, for the guiding window
    std::string speedCommand = "#:RS#";
    std::string moveCommand = "#:Mn#";
    std::string focusSpeedCommand = "#:FS#";
    std::string focusMoveCommand = "#:F+#";
    bool moving = false;
    bool focusing = false;
    // The first telescope operation since start-up has reloaded the settings.
    bool firstUseDone = false;
};

// What every operation of the link needs.
struct SerialContext {
    SerialLinkState& link;
    const ProgramSettings& settings;
    SerialPort& pc;
    CameraPorts& camera;
    Clock& clock;
    Host& host;
};

// The camera port the telescope is on: 0 for "Com1", else 1.
uint16_t TelescopePortIndex(const ProgramSettings& settings);

// Opens the PC port on the COM number of the settings. True when it is open.
bool OpenPcPort(SerialContext& c);

// Sends the bytes to camera serial port `port`, or to the PC port when the settings choose it
// (a PC send takes at least 61 ms). A PC port that cannot be opened makes this a quiet no-op.
void Send(SerialContext& c, uint16_t port, std::span<const uint8_t> bytes);
void Send(SerialContext& c, uint16_t port, std::string_view text);
// The PC port's send: the bytes, then 1 and 10 ms for the line to take them, then `settleMs`.
constexpr uint32_t kPcSettleMs = 50;
void SendToPc(SerialContext& c, std::span<const uint8_t> bytes, uint32_t settleMs);

// Reads a reply into the link's reply buffer: from the PC port whatever came (up to 50 bytes),
// from a camera port what it delivers of `count` bytes. The count received; 0 when nothing came
// or the transfer failed.
std::size_t Receive(SerialContext& c, uint16_t port, std::size_t count);

// Whatever the PC port received, up to 50 bytes; then its input is cleared.
std::size_t ReceiveFromPc(SerialContext& c);
// Reads up to `count` bytes (at most 50) from camera serial port `port`, whichever route the
// settings choose for sending; the rest of the reply buffer reads 0.
std::size_t ReceiveFromCamera(SerialContext& c, uint16_t port, std::size_t count);

// Sets the camera's guide-port relays.
void GuidePortOutput(SerialContext& c, uint8_t pattern);

// The camera port the filter wheel is on: the one the telescope is not on.
uint16_t FilterWheelPortIndex(const ProgramSettings& settings);

// Equipment's reply bytes as text that is safe to print or show: printable ASCII as it is, a
// backslash doubled, and every other byte as "\xHH".
std::string PrintableReply(std::string_view bytes);

// Waits `ms` from now.
void WaitMs(Clock& clock, uint32_t ms);

// The filter wheel's command for positions 1..7; nothing is sent for any other position.
bool FilterWheelPosition(SerialContext& c, int position);

}  // namespace qdm
