/*
 * Splits each serial route's byte stream into device commands and plays the mount, AO unit and
 * filter wheel against them. Receive feeds bytes one at a time to Take, which keeps a frame in
 * progress per route and hands each complete frame to Lx200, Ao or Wheel. Those handlers update
 * the shared record and the mount motion and queue any reply on the same route for TakeReply.
 * Every public call takes mutex_, and the handlers run only under the lock Receive holds. Shift
 * adds the AO tilt, converted to pixels, to the mount motion's offset at the current clock time.
 */
#include "sim/equipment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace qdm {
namespace {

// Longer than any mount command: a frame that runs on this far lost its end.
constexpr std::size_t kLongestLx200 = 32;
constexpr uint8_t kWheelStart = 0xA5;

bool IsDirection(char d) {
    return d == 'n' || d == 's' || d == 'e' || d == 'w';
}

char DirectionOfUnitLetter(char letter) {
    switch (letter) {
        case 'T':
            return 'e';
        case 'W':
            return 'w';
        case 'N':
            return 'n';
        case 'S':
            return 's';
        default:
            return 0;
    }
}

// Where the AO unit's tilt of a direction takes the image on the sensors. The guide loop answers
// a star that ran to +x with the +x letter (e) and one that ran to +y with the -y letter (s), so
// with the program's first letters the unit works out of the box. Its mount bumps go the way its
// tilt of the same letter goes: a bump takes over the tilt the unit has built up, which the loop
// then tilts back.
SkyShift TiltTowards(char direction) {
    switch (direction) {
        case 'e':
            return {-1, 0};
        case 'w':
            return {1, 0};
        case 'n':
            return {0, 1};
        case 's':
            return {0, -1};
        default:
            return {};
    }
}

// 'M' and 'C' give labels with the M and NGC prefixes. Otherwise a number of 901 to 909 names a
// planet when its table entry is not empty, and anything else is described as a star.
std::string ObjectInfo(char kind, int number) {
    static constexpr const char* kPlanets[] = {"Mercury", "Venus",  "",        "Mars", "Jupiter",
                                               "Saturn",  "Uranus", "Neptune", "Pluto"};
    char text[40];
    if (kind == 'M') {
        std::snprintf(text, sizeof text, "M%d SIM OBJECT MAG 7.5", number);
    } else if (kind == 'C') {
        std::snprintf(text, sizeof text, "NGC%d SIM OBJECT MAG 9.0", number);
    } else if (number >= 901 && number <= 909 && kPlanets[number - 901][0] != 0) {
        std::snprintf(text, sizeof text, "%s PLANET", kPlanets[number - 901]);
    } else {
        std::snprintf(text, sizeof text, "STAR %d MAG 4.0", number);
    }
    return text;
}

}  // namespace

SimEquipment::SimEquipment(Clock& clock, const EquipmentOptions& options)
    : clock_(clock), options_(options), motion_(options.rates) {}

void SimEquipment::Receive(int route, std::span<const uint8_t> bytes) {
    if (route < 0 || route >= kRoutes)
        return;
    std::lock_guard lock(mutex_);
    for (uint8_t b : bytes)
        Take(route, b);
}

// A frame's first byte picks its device and length: '#' opens a mount frame that ends at the next
// '#', 0xA5 a four-byte wheel frame, and 'G' or 'M' a seven-byte AO frame. 'K' and 'H' are whole
// commands on their own, and any other byte is counted as stray.
void SimEquipment::Take(int route, uint8_t byte) {
    Parser& p = parsers_[route];
    if (p.frame.empty()) {
        if (byte == '#') {
            p.frame.assign(1, '#');
            p.expected = 0;
        } else if (byte == kWheelStart) {
            p.frame.assign(1, static_cast<char>(byte));
            p.expected = 4;
        } else if (byte == 'G' || byte == 'M') {
            p.frame.assign(1, static_cast<char>(byte));
            p.expected = 7;
        } else if (byte == 'K' || byte == 'H') {
            Ao(route, std::string(1, static_cast<char>(byte)));
        } else {
            ++record_.strayBytes;
        }
        return;
    }
    p.frame += static_cast<char>(byte);
    if (p.expected == 0) {
        // A '#' with fewer than three bytes collected makes "##", which is reset to "#" to keep
        // waiting, so a run of '#' bytes never reaches Lx200.
        if (byte == '#') {
            // "#" alone, or "##", only clears the mount's buffer.
            if (p.frame.size() >= 3) {
                // The copy lets the parser clear before dispatch, so the route is ready for a new
                // frame while the handler still gets the whole text.
                const std::string frame = p.frame;
                p.frame.clear();
                Lx200(route, frame);
            } else {
                p.frame.assign(1, '#');
            }
        } else if (p.frame.size() > kLongestLx200) {
            record_.strayBytes += static_cast<uint32_t>(p.frame.size());
            p.frame.clear();
        }
        return;
    }
    // Fixed-length frames are dispatched on their first byte once the count set at their start is
    // reached; their content is checked only by the handler.
    if (p.frame.size() == p.expected) {
        const std::string frame = p.frame;
        p.frame.clear();
        if (static_cast<uint8_t>(frame[0]) == kWheelStart)
            Wheel(frame);
        else
            Ao(route, frame);
    }
}

void SimEquipment::Answer(int route, std::string_view text) {
    replies_[route].insert(replies_[route].end(), text.begin(), text.end());
}

void SimEquipment::Lx200(int route, const std::string& frame) {
    record_.lx200.push_back(frame);
    // Every frame is recorded, but only one of four or more bytes with ':' second is acted on. The
    // body drops the leading "#:" and the closing '#', so "#:Mn#" gives verb 'M' and what 'n'.
    if (frame.size() < 4 || frame[1] != ':')
        return;
    const std::string body = frame.substr(2, frame.size() - 3);
    const uint32_t now = clock_.Milliseconds();
    const char verb = body[0];
    const char what = body.size() > 1 ? body[1] : 0;
    if (verb == 'R' && body.size() == 2) {
        motion_.SelectRate(what, now);
    } else if (verb == 'M' && body.size() == 2 && IsDirection(what)) {
        motion_.Start(what, now);
    } else if (verb == 'Q' && body.size() == 1) {
        motion_.StopAll(now);
    } else if (verb == 'Q' && body.size() == 2) {
        motion_.Stop(what, now);
    } else if (verb == 'L' && (what == 'M' || what == 'C' || what == 'S') && body.size() > 3) {
        // A catalogue selection reads its number from the body's fourth character on and forgets
        // typed coordinates. Setting RA or Dec below cancels the selection, so a slew uses
        // whichever kind came last.
        selectedKind_ = what;
        selectedNumber_ = std::atoi(body.c_str() + 3);
        targetRa_.clear();
        targetDec_.clear();
    } else if (body == "GR") {
        // The simulated mount keeps no pointing: it answers the query with a fixed position.
        Answer(route, "00:00:00#");
    } else if (body == "LI") {
        // Only a catalogue object has a description to give.
        if (selectedKind_ != 0)
            Answer(route, ObjectInfo(selectedKind_, selectedNumber_) + "#");
    } else if (verb == 'S' && what == 'r' && body.size() > 3) {
        targetRa_ = body.substr(3);
        selectedKind_ = 0;
    } else if (verb == 'S' && what == 'd' && body.size() > 3) {
        targetDec_ = body.substr(3);
        selectedKind_ = 0;
    } else if (body == "MS") {
        // A slew goes to the selected catalogue object, or else needs both RA and Dec. Only a slew
        // that goes ahead is counted and answered "0".
        if (selectedKind_ != 0) {
            record_.target = ObjectInfo(selectedKind_, selectedNumber_);
        } else if (!targetRa_.empty() && !targetDec_.empty()) {
            // Below -40 degrees never rises at the simulated site.
            if (std::atoi(targetDec_.c_str()) < -40) {
                Answer(route, "1Object Below Horizon#");
                return;
            }
            record_.target = "RA " + targetRa_ + " Dec " + targetDec_;
        } else {
            Answer(route, "1No Object Selected#");
            return;
        }
        ++record_.slews;
        Answer(route, "0");
    }
}

void SimEquipment::Ao(int route, const std::string& command) {
    record_.ao.push_back(command);
    const char kind = command[0];
    if (kind == 'H') {
        Answer(route, "H");
        return;
    }
    if (kind == 'K') {
        record_.aoTiltX = 0;
        record_.aoTiltY = 0;
        return;
    }
    // The unit letter is second and the step count starts at the third byte; a letter other than
    // T, W, N or S leaves the command recorded but without effect.
    const char direction = DirectionOfUnitLetter(command[1]);
    const int32_t steps = std::atoi(command.c_str() + 2);
    if (direction == 0)
        return;
    if (kind == 'M') {
        ++record_.bumps;
        // The unit drives the mount through its own guide output, a millisecond a step.
        motion_.Nudge(TiltTowards(direction), static_cast<uint32_t>(steps), clock_.Milliseconds());
        return;
    }
    // Tilt is kept in unit steps, east and north counting up; Shift converts it to pixels.
    switch (direction) {
        case 'e':
            record_.aoTiltX += steps;
            break;
        case 'w':
            record_.aoTiltX -= steps;
            break;
        case 'n':
            record_.aoTiltY += steps;
            break;
        default:
            record_.aoTiltY -= steps;
            break;
    }
}

void SimEquipment::Wheel(const std::string& command) {
    ++record_.filterCommands;
    const auto b = [&](std::size_t i) { return static_cast<uint8_t>(command[i]); };
    const uint8_t sum = static_cast<uint8_t>(b(0) + b(1) + b(2));
    // A valid frame is 0xA5, 0x01, a position of 1 to 7, then the low byte of the first three
    // bytes' sum: position 3 gives A5 01 03 A9. Anything else is counted as bad, and the position
    // is kept.
    if (b(1) != 0x01 || b(2) < 1 || b(2) > 7 || b(3) != sum) {
        ++record_.badFilterCommands;
        return;
    }
    record_.filterPosition = b(2);
}

std::size_t SimEquipment::TakeReply(int route, std::span<uint8_t> into) {
    // Zeroing comes first, so even an invalid route or an empty queue leaves no old bytes in the
    // buffer.
    std::fill(into.begin(), into.end(), uint8_t{0});
    if (route < 0 || route >= kRoutes)
        return 0;
    std::lock_guard lock(mutex_);
    auto& queue = replies_[route];
    const std::size_t n = std::min(into.size(), queue.size());
    std::copy_n(queue.begin(), n, into.begin());
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void SimEquipment::SetRelays(uint8_t pattern) {
    std::lock_guard lock(mutex_);
    record_.relays = pattern;
    motion_.SetRelays(pattern, clock_.Milliseconds());
}

SkyShift SimEquipment::Shift() {
    std::lock_guard lock(mutex_);
    SkyShift s = motion_.At(clock_.Milliseconds());
    const SkyShift east = TiltTowards('e');
    const SkyShift north = TiltTowards('n');
    // TiltTowards gives the sky direction of one step east and one north: 50 steps east at 25
    // steps per pixel change x by -1 × 50 / 25 = -2 pixels.
    s.x += (east.x * record_.aoTiltX + north.x * record_.aoTiltY) / options_.aoStepsPerPixel;
    s.y += (east.y * record_.aoTiltX + north.y * record_.aoTiltY) / options_.aoStepsPerPixel;
    return s;
}

EquipmentRecord SimEquipment::Record() {
    std::lock_guard lock(mutex_);
    // The record is copied out under the lock, so it holds together even while the PC route is
    // being served.
    return record_;
}

}  // namespace qdm
