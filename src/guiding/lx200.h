#pragma once
// The LX200 commands the program sends to a mount, the guide pulse in its two forms (LX200 move
// and stop, or the camera's guide-port relays) and the go-to sequences.

#include <cstdint>
#include <string>
#include <string_view>

#include "guiding/serial_link.h"

namespace qdm {

// Catalogue selection for kind 'm' (Messier), 'c' (CNGC) or 's' (star catalogue; 901..909 are
// the planets). Empty for another kind, or a number that does not fit the command's four digits.
std::string SelectObjectCommand(char kind, int number);
// "#:Sr HH:MM.0#"; empty when a value does not fit its two digits.
std::string RaCommand(int hours, int minutes);
// "#:Sd sDD*MM#": the sign is that of `degrees`; empty when a value does not fit its two digits.
std::string DecCommand(int16_t degrees, int minutes);
// The same with the sign given apart, so that a declination between -1 and 0 degrees ("-00")
// can be sent.
std::string DecCommand(bool negative, int degrees, int minutes);
// "#:Mx#" / "#:Qx#" for a direction letter; empty for another letter.
std::string MoveCommand(char direction);
std::string StopCommand(char direction);

// Sends one command, whole, to the telescope's port.
void SendLx200(SerialContext& c, std::string_view command);

// Reads the mount's answer to "#:MS#" into the link's reply text: empty for "0", else the text
// after the code up to its "#". False, with the text empty, when no answer came (nothing on the
// PC port, a failed read or a NUL from a camera port); the link's slewAnswered says the same.
bool ReadSlewReply(SerialContext& c);

// Asks the mount on the PC port for its right ascension ("#:GR#", which every LX200 mount
// answers and which moves nothing). True when an answer came.
bool MountAnswersOnPc(SerialContext& c);

// A guide pulse of `ms` milliseconds in direction n, s, e or w, through the guide port when the
// telescope interface is the autoguider socket, else as LX200 move and stop. Any other letter
// sends nothing and only keeps the pauses.
void GuidePulse(SerialContext& c, char direction, int32_t ms);
// The two forms of the pulse, whatever the settings say.
void GuidePortPulse(SerialContext& c, char direction, int32_t ms);
void Lx200Pulse(SerialContext& c, char direction, int32_t ms);

// The guide-port relay held for a manual move, and its release.
void StartGuidePortMove(SerialContext& c, char direction);
void StopGuidePortMove(SerialContext& c);

// The telescope panel's motions, with the speed and move commands it chose.
void StartLx200Move(SerialContext& c);
void StartFocus(SerialContext& c);
void StopAll(SerialContext& c);
void StopFocus(SerialContext& c);

// Selects a catalogue object, fetches its description into the object information, and slews.
// False, with nothing sent, for a kind or number the command cannot carry. Whether the mount
// answered the slew is left in the link's slewAnswered.
bool GoToObject(SerialContext& c, char kind, int number);
// Sets a target and slews to it. False, with nothing sent, for a value that does not fit.
bool GoToCoordinates(SerialContext& c, int hours, int minutes, int16_t degrees, int arcMinutes);
bool GoToCoordinates(SerialContext& c, int hours, int minutes, bool negative, int degrees,
                     int arcMinutes);

}  // namespace qdm
