/*
 * Builds LX200 command strings, sends them to the mount through the serial link's routes, and
 * times guide pulses, manual moves and go-to sequences. Each pulse waits a lead, starts the motion
 * (relay pattern or "#:Mx#"), waits the pulse length, stops it and waits a tail; GuidePulse picks
 * the form from the telescope interface setting. The go-to functions build every command before
 * sending any, then send the target, ask for its description with "#:LI#", beep, slew with "#:MS#"
 * and leave the answer in the link state through ReadSlewReply. All state is shared through the
 * SerialContext's SerialLinkState.
 */
#include "guiding/lx200.h"

#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qdm {
namespace {

// Pauses of the LX200 pulse: 20 ms between the guide-rate command and the move, 4 ms after the
// stop.
constexpr uint32_t kPulseLeadMs = 20;
constexpr uint32_t kPulseTailMs = 4;
// Pauses of the relay pulse: 10 ms before the relay closes, 300 ms after it opens.
constexpr uint32_t kRelayLeadMs = 10;
constexpr uint32_t kRelayTailMs = 300;
// Time given the mount to answer "#:LI#" in GoToObject and "#:GR#" in MountAnswersOnPc.
constexpr uint32_t kObjectInfoDelayMs = 200;
constexpr uint32_t kSlewReplyDelayMs = 500;
// Bytes asked of a camera port for the object description; the PC route ignores this count.
constexpr std::size_t kObjectInfoBytes = 33;

bool IsDirection(char d) {
    return d == 'n' || d == 's' || d == 'e' || d == 'w';
}

// The reply bytes from `from` up to the first "#" (or NUL), at most 33 characters.
std::string ReplyUpToHash(const SerialLinkState& link, std::size_t from) {
    std::string text;
    // Stops at replyCount, so only bytes that arrived are read, and at 33 characters; e.g. a reply
    // "1abc#" read from 1 gives "abc".
    for (std::size_t i = from; i < link.replyCount && text.size() < kReplyTextMax; ++i) {
        const char ch = static_cast<char>(link.reply[i]);
        if (ch == '#' || ch == '\0')
            break;
        text += ch;
    }
    return text;
}

}  // namespace

std::string SelectObjectCommand(char kind, int number) {
    // Only lowercase 'm', 'c' and 's' map to a letter; 0 marks any other kind as invalid.
    const char letter = kind == 'm' ? 'M' : kind == 'c' ? 'C' : kind == 's' ? 'S' : 0;
    if (letter == 0 || number < 0 || number > 9999)
        return {};
    char text[16];
    // e.g. ('m', 31) gives "#:LM 0031#", 10 characters, well inside the 16-byte buffer.
    std::snprintf(text, sizeof text, "#:L%c %04d#", letter, number);
    return text;
}

std::string RaCommand(int hours, int minutes) {
    if (hours < 0 || hours > 99 || minutes < 0 || minutes > 99)
        return {};
    char text[16];
    // e.g. (5, 35) gives "#:Sr 05:35.0#".
    std::snprintf(text, sizeof text, "#:Sr %02d:%02d.0#", hours, minutes);
    return text;
}

std::string DecCommand(int16_t degrees, int minutes) {
    // A negative value goes through as (true, magnitude), e.g. -5 becomes (true, 5); the range
    // check is left to the other overload.
    return DecCommand(degrees < 0, std::abs(static_cast<int>(degrees)), minutes);
}

std::string DecCommand(bool negative, int degrees, int minutes) {
    // The sign comes only from `negative`; a negative `degrees` loses its sign here. e.g. (true,
    // 12, 30) gives "#:Sd -12*30#".
    const int magnitude = std::abs(degrees);
    if (magnitude > 99 || minutes < 0 || minutes > 99)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "#:Sd %c%02d*%02d#", negative ? '-' : '+', magnitude, minutes);
    return text;
}

std::string MoveCommand(char direction) {
    return IsDirection(direction) ? std::string("#:M") + direction + "#" : std::string();
}

std::string StopCommand(char direction) {
    return IsDirection(direction) ? std::string("#:Q") + direction + "#" : std::string();
}

void SendLx200(SerialContext& c, std::string_view command) {
    Send(c, TelescopePortIndex(c.settings), command);
}

bool ReadSlewReply(SerialContext& c) {
    const uint16_t port = TelescopePortIndex(c.settings);
    // Cleared first so that every early return leaves no text and slewAnswered false.
    c.link.replyText.clear();
    c.link.slewAnswered = false;
    // Nothing received is no answer, not the "0" of a slew under way.
    if (c.settings.UsePcPort != 0) {
        // A mount on the PC port answers on the PC port: the code and its text come together.
        if (Receive(c, port, 1) == 0 || c.link.reply[0] == '\0')
            return false;
        c.link.slewAnswered = true;
        if (c.link.reply[0] != '0')
            c.link.replyText = ReplyUpToHash(c.link, 1);
        return true;
    }
    // A camera port hands back as many bytes as asked for: a NUL where the code should be is
    // what it holds when nothing arrived.
    if (ReceiveFromCamera(c, port, 1) == 0 || c.link.reply[0] == '\0')
        return false;
    c.link.slewAnswered = true;
    if (c.link.reply[0] == '0')
        return true;
    // On a camera port the code was read alone; a second read of up to 33 bytes brings the text,
    // which starts at index 0.
    if (ReceiveFromCamera(c, port, kReplyTextMax) != 0)
        c.link.replyText = ReplyUpToHash(c.link, 0);
    return true;
}

bool MountAnswersOnPc(SerialContext& c) {
    SendLx200(c, "#:GR#");
    WaitMs(c.clock, kObjectInfoDelayMs);
    // ReceiveFromPc opens the port if needed; an empty read or a leading NUL counts as no answer.
    return ReceiveFromPc(c) > 0 && c.link.reply[0] != 0;
}

void GuidePortPulse(SerialContext& c, char direction, int32_t ms) {
    Clock& clock = c.clock;
    const bool valid = IsDirection(direction);
    uint32_t t = clock.Milliseconds();
    clock.WaitUntil(t + kRelayLeadMs);
    // Read again after the lead so the pulse length counts from the moment the relay closes.
    t = clock.Milliseconds();
    if (valid)
        GuidePortOutput(c, RelayPattern(direction));
    clock.WaitUntilExactly(t + static_cast<uint32_t>(ms));
    if (valid)
        GuidePortOutput(c, 0);
    t = clock.Milliseconds();
    // The 300 ms tail runs after the relay is released.
    clock.WaitUntil(t + kRelayTailMs);
}

void Lx200Pulse(SerialContext& c, char direction, int32_t ms) {
    Clock& clock = c.clock;
    const bool valid = IsDirection(direction);
    // The lead is measured from before the guide-rate send, so the send's own time counts towards
    // it.
    uint32_t t = clock.Milliseconds() + kPulseLeadMs;
    if (valid)
        SendLx200(c, "#:RG#");
    clock.WaitUntil(t);
    // The pulse length counts from before the move command is sent.
    t = clock.Milliseconds();
    if (valid)
        SendLx200(c, MoveCommand(direction));
    clock.WaitUntilExactly(t + static_cast<uint32_t>(ms));
    if (valid)
        SendLx200(c, StopCommand(direction));
    t = clock.Milliseconds();
    clock.WaitUntil(t + kPulseTailMs);
}

void GuidePulse(SerialContext& c, char direction, int32_t ms) {
    // 'b' selects the guide-port relays; every other value sends LX200 move and stop.
    if (c.settings.TelescopeInterface == 'b')
        GuidePortPulse(c, direction, ms);
    else
        Lx200Pulse(c, direction, ms);
}

void StartGuidePortMove(SerialContext& c, char direction) {
    // Waits for the next millisecond before closing the relay, which stays closed until
    // StopGuidePortMove.
    const uint32_t t = c.clock.Milliseconds() + 1;
    c.clock.WaitUntil(t);
    GuidePortOutput(c, RelayPattern(direction));
}

void StopGuidePortMove(SerialContext& c) {
    GuidePortOutput(c, 0);
}

void StartLx200Move(SerialContext& c) {
    // Speed first, then move, using the commands the panel stored in the link state.
    SendLx200(c, c.link.speedCommand);
    SendLx200(c, c.link.moveCommand);
}

void StartFocus(SerialContext& c) {
    SendLx200(c, c.link.focusSpeedCommand);
    SendLx200(c, c.link.focusMoveCommand);
}

void StopAll(SerialContext& c) {
    c.link.moving = false;
    // Sends all four stops, since which direction is moving is not tracked.
    for (const char* stop : {"#:Qn#", "#:Qs#", "#:Qe#", "#:Qw#"})
        SendLx200(c, stop);
}

void StopFocus(SerialContext& c) {
    c.link.moving = false;
    SendLx200(c, "#:FQ#");
}

bool GoToObject(SerialContext& c, char kind, int number) {
    // An empty string means the kind or number was refused; nothing has been sent yet.
    const std::string select = SelectObjectCommand(kind, number);
    if (select.empty())
        return false;
    SendLx200(c, select);
    SendLx200(c, "#:LI#");
    uint32_t t = c.clock.Milliseconds();
    c.clock.WaitUntil(t + kObjectInfoDelayMs);
    // On a camera port asks 33 bytes; on the PC port whatever arrived is read.
    Receive(c, TelescopePortIndex(c.settings), kObjectInfoBytes);
    c.link.objectInfoText = ReplyUpToHash(c.link, 0);
    c.host.Beep();
    SendLx200(c, "#:MS#");
    t = c.clock.Milliseconds();
    c.clock.WaitUntil(t + kSlewReplyDelayMs);
    // Its result is not returned: true only means the slew was sent; the answer is in
    // slewAnswered.
    ReadSlewReply(c);
    return true;
}

bool GoToCoordinates(SerialContext& c, int hours, int minutes, int16_t degrees, int arcMinutes) {
    return GoToCoordinates(c, hours, minutes, degrees < 0, std::abs(static_cast<int>(degrees)),
                           arcMinutes);
}

bool GoToCoordinates(SerialContext& c, int hours, int minutes, bool negative, int degrees,
                     int arcMinutes) {
    const std::string ra = RaCommand(hours, minutes);
    const std::string dec = DecCommand(negative, degrees, arcMinutes);
    if (ra.empty() || dec.empty())
        return false;
    const uint32_t t0 = c.clock.Milliseconds();
    SendLx200(c, ra);
    SendLx200(c, dec);
    SendLx200(c, "#:LI#");
    // Only 1 ms passes here, against 200 ms before the read in GoToObject.
    c.clock.WaitUntil(t0 + 1);
    c.host.Beep();
    // The description the mount sends for "#:LI#" is not wanted here; on the PC port it would be
    // read as the slew's answer.
    if (c.settings.UsePcPort != 0 && c.link.portOpen)
        c.pc.RxClear(c.settings.PcComPort);
    SendLx200(c, "#:MS#");
    const uint32_t t = c.clock.Milliseconds();
    // The slew answer is read 1 ms after "#:MS#", against 500 ms in GoToObject.
    c.clock.WaitUntil(t + 1);
    ReadSlewReply(c);
    return true;
}

}  // namespace qdm
