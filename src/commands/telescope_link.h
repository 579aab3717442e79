#pragma once
// The telescope link of a running program: the camera's serial and guide ports as byte routes
// for the guiding module, and the context its operations run in.

#include "camera/camera_commands.h"
#include "commands/app_state.h"
#include "core/messages.h"
#include "guiding/serial_link.h"

namespace qdm {

// The camera's serial ports and guide port, reached through its request blocks.
class CameraSerialPorts final : public CameraPorts {
  public:
    explicit CameraSerialPorts(AppState& state)
        : camera_{state.cameraLink, state.host, state.clock} {}
    // Over a camera link held outside the program's state (the INDI driver's).
    explicit CameraSerialPorts(CameraContext camera) : camera_(camera) {}
    void SerialWrite(uint16_t port, std::span<const uint8_t> bytes) override;
    std::size_t SerialRead(uint16_t port, std::span<uint8_t> into) override;
    void GuidePort(uint8_t pattern) override;
    void ClearGuider() override;

  private:
    CameraContext camera_;
};

// A serial context over the program's state; made for each operation.
class TelescopeSession {
  public:
    explicit TelescopeSession(AppState& state)
        : ports_(state), context_{state.serialLink, state.settings, *state.serialPort,
                                  ports_,           state.clock,    state.host} {}
    SerialContext& context() { return context_; }

  private:
    CameraSerialPorts ports_;
    SerialContext context_;
};

// A move button held down: the guide port's relay for the letter, or an LX200 move at the
// link's speed. Only one move runs at a time, so a press while one runs sends nothing, and a
// release with none running sends nothing either.
void PressMountMove(AppState& state, char letter);
void ReleaseMountMove(AppState& state);

// Looks for the camera when none is present, with the settings' discovery options; true once
// one is there.
bool FindCamera(AppState& state);

// Before a training or guiding: corrections that leave by the PC port need it open and the
// equipment on it answering (the mount, or the AO unit when `ao`), or every pulse would be lost
// while the star's offsets were still measured and reported. False, with the reason shown, when
// the port cannot be opened or nothing answers. The camera's own serial ports and its guide port
// need nothing beyond the camera.
bool GuideRouteAnswers(AppState& state, bool ao);

// The first use of the mount reads the settings again (`unreadable` is shown when that fails,
// and the settings in memory are saved back), and a camera is looked for when none is present:
// its ports carry the mount's commands and its sensors the guide frames. False, with the
// message, when no camera is found.
bool ReadyForTelescope(AppState& state, MessageCode unreadable);

}  // namespace qdm
