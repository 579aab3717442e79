/*
 * Connects the guiding code's serial layer to the running program. CameraSerialPorts turns serial
 * writes, serial reads and guide-port patterns into camera request blocks. The free functions
 * build a fresh TelescopeSession for each operation to press and release mount moves, to check
 * that the PC-port route answers, and to make sure the settings and the camera are ready before
 * telescope work. SerialLinkState in AppState carries what lasts between calls, such as whether a
 * move is running and whether first use is done.
 */
#include "commands/telescope_link.h"

#include <algorithm>

#include "core/settings.h"
#include "guiding/ao_unit.h"
#include "guiding/lx200.h"

namespace qdm {
namespace {

// A serial reply is a few bytes that the camera has already received: a second is plenty.
constexpr uint32_t kSerialReadTimeoutMs = 1000;

}  // namespace

void CameraSerialPorts::SerialWrite(uint16_t port, std::span<const uint8_t> bytes) {
    Transfer(camera_, SerialWriteRequest(port, bytes), 0, 0);
}

std::size_t CameraSerialPorts::SerialRead(uint16_t port, std::span<uint8_t> into) {
    const RequestBlock request = SerialReadRequest(port, static_cast<uint16_t>(into.size()));
    // A failed write or read returns 0 bytes, the same as an empty reply, so callers cannot tell a
    // link failure from silence.
    if (camera_.link.Write(camera_.host, request.Sent()) != LinkStatus::Ok)
        return 0;
    // The port delivers what the equipment sent: a reply shorter than asked for is the reply.
    std::size_t delivered = 0;
    if (camera_.link.ReadUpTo(camera_.host, into.size(), kSerialReadTimeoutMs, delivered) !=
        LinkStatus::Ok)
        return 0;
    const auto reply = camera_.link.ReceiveBuffer();
    // Only the delivered count is copied; the part of `into` past it keeps what it held before.
    std::copy_n(reply.begin(), delivered, into.begin());
    return delivered;
}

void CameraSerialPorts::GuidePort(uint8_t pattern) {
    Transfer(camera_, GuidePortRequest(pattern), 0, 0);
}

void CameraSerialPorts::ClearGuider() {
    qdm::ClearGuider(camera_, false);
}

void PressMountMove(AppState& state, char letter) {
    SerialLinkState& link = state.serialLink;
    // The moving flag makes a press during a running move a no-op, so a second move never starts;
    // ReleaseMountMove clears it.
    if (link.moving)
        return;
    TelescopeSession session(state);
    if (state.settings.TelescopeInterface == 'b') {
        StartGuidePortMove(session.context(), letter);
    } else {
        // The fourth character of the template holds the direction: with letter 'n' the command
        // becomes "#:Mn#".
        link.moveCommand = "#:Mw#";
        link.moveCommand[3] = letter;
        StartLx200Move(session.context());
    }
    link.moving = true;
}

void ReleaseMountMove(AppState& state) {
    SerialLinkState& link = state.serialLink;
    if (!link.moving)
        return;
    TelescopeSession session(state);
    if (state.settings.TelescopeInterface == 'b')
        StopGuidePortMove(session.context());
    else
        StopAll(session.context());
    link.moving = false;
}

bool FindCamera(AppState& state) {
    if (state.cameraLink.CameraPresent())
        return true;
    // The table filled by Discover is local and dropped; only CameraPresent afterwards decides the
    // result.
    DeviceTable table;
    state.cameraLink.Discover(
        state.host, {state.settings.IgnoreVidPid != 0, state.settings.ShowInterfaceDetails != 0},
        table);
    return state.cameraLink.CameraPresent();
}

bool GuideRouteAnswers(AppState& state, bool ao) {
    const ProgramSettings& s = state.settings;
    // The AO unit's own PC route is port 3; its camera-port commands go to the PC port too when
    // the settings send everything there, but its answers are then read from the camera.
    const bool aoOnPc = ao && s.AoBitMode == 0 && s.AoPort >= 3;
    const bool onPc = aoOnPc || (ao ? s.AoBitMode == 0 && s.UsePcPort != 0
                                    : s.TelescopeInterface != 'b' && s.UsePcPort != 0);
    if (!onPc)
        return true;
    TelescopeSession session(state);
    SerialContext& c = session.context();
    // PcComPort counts from zero, so 0 is shown as COM1.
    const std::string port = "the PC port COM" + std::to_string(s.PcComPort + 1);
    // A port that is already open is used as it is, without opening it again.
    if (!c.link.portOpen && !OpenPcPort(c)) {
        ShowMessage(state.host, kMsgOwnText,
                    port + " could not be opened, so nothing could reach the " +
                        (ao ? "AO unit" : "mount") + ".");
        return false;
    }
    const bool checked = aoOnPc || !ao;
    if (checked && !(ao ? AoAnswersOnPc(c) : MountAnswersOnPc(c))) {
        ShowMessage(
            state.host, kMsgOwnText,
            std::string(ao ? "The AO unit" : "The mount") + " on " + port + " did not answer.");
        return false;
    }
    return true;
}

bool ReadyForTelescope(AppState& state, MessageCode unreadable) {
    SerialLinkState& link = state.serialLink;
    if (!link.firstUseDone) {
        // Marked done before loading, so a bad settings file is reported and written back only at
        // the first use in a run, not at every later one.
        link.firstUseDone = true;
        if (LoadSettings(state.SettingsFile(), state.settings, state.fits, state.host) != 0) {
            ShowMessage(state.host, unreadable);
            // Saving writes the values in memory over the unreadable file.
            SaveSettings(state.SettingsFile(), state.settings, state.fits);
        }
    }
    if (!FindCamera(state)) {
        ShowMessage(state.host, kMsgOwnText, "Sorry, Camera not found");
        return false;
    }
    return true;
}

}  // namespace qdm
