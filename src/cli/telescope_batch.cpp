/*
 * Runs the telescope and filter-wheel batch commands. Each command splits its name=value arguments
 * with ReadFields and applies the route options interface, route and com to the run's settings. It
 * then checks its own values and makes sure the camera is found when the route needs it. Sending
 * goes through a TelescopeSession. Where the send may have used the PC port, PcPortWorked is
 * checked afterwards, since a failed open otherwise shows only as a message; the command then
 * prints what it did or why it failed.
 */
#include "cli/telescope_batch.h"

#include <map>
#include <optional>
#include <set>

#include "commands/telescope_link.h"
#include "core/field_parse.h"
#include "guiding/lx200.h"

namespace qdm {
namespace {

using Fields = std::map<std::string, std::string>;

// Splits name=value arguments; false (with the reason printed) for a bare word, a repeated or an
// unknown name.
bool ReadFields(const char* command, const std::vector<std::string>& args,
                const std::set<std::string>& known, Fields& fields, std::ostream& out) {
    // For example, ms=250 gives key ms and value 250, and a=b=c gives key a and value b=c; a word
    // without '=', or one starting with it, has an empty key and is refused.
    for (const auto& a : args) {
        const auto eq = a.find('=');
        const std::string key = eq == std::string::npos ? std::string() : a.substr(0, eq);
        // The route names are accepted by every command, whatever its own list of names.
        const bool route = key == "interface" || key == "route" || key == "com";
        if (key.empty() || (!route && known.count(key) == 0) || fields.count(key) != 0) {
            out << command << ": bad argument " << a << "\n";
            return false;
        }
        // An argument without '=' has already returned with an empty key, so eq is a real position
        // here.
        fields[key] = a.substr(eq + 1);
    }
    return true;
}

// Absent, unparsable and out-of-range values all give nullopt, so callers cannot tell them apart;
// both bounds are inclusive.
std::optional<long> Number(const Fields& fields, const std::string& key, long low, long high) {
    const auto it = fields.find(key);
    if (it == fields.end())
        return std::nullopt;
    const std::optional<long> n = ParseWholeNumber(it->second);
    if (!n || *n < low || *n > high)
        return std::nullopt;
    return n;
}

// The route options change the settings of this run only; nothing is saved.
bool ApplyRoute(const char* command, AppState& state, const Fields& fields, std::ostream& out) {
    // The changes go into state.settings itself, so they hold for whatever later uses this state
    // in the run.
    ProgramSettings& s = state.settings;
    if (const auto it = fields.find("interface"); it != fields.end()) {
        if (it->second == "lx200") {
            s.TelescopeInterface = 'l';
        } else if (it->second == "socket") {
            s.TelescopeInterface = 'b';
        } else {
            out << command << ": interface is lx200 or socket\n";
            return false;
        }
    }
    if (const auto it = fields.find("route"); it != fields.end()) {
        if (it->second == "com1" || it->second == "com2" || it->second == "pc") {
            // com1 and com2 pick the camera's serial route with UsePcPort off; pc picks the PC
            // port and turns UsePcPort on.
            s.SerialRoute = it->second == "com1" ? '1' : it->second == "com2" ? '2' : '3';
            s.UsePcPort = it->second == "pc" ? 1 : 0;
        } else {
            out << command << ": route is com1, com2 or pc\n";
            return false;
        }
    }
    if (fields.count("com") != 0) {
        const std::optional<long> com = Number(fields, "com", 1, kComPorts);
        if (!com) {
            out << command << ": com is 1.." << kComPorts << "\n";
            return false;
        }
        // Stored zero-based: com=3 becomes PcComPort 2, and the printed names add the one back.
        s.PcComPort = static_cast<int16_t>(*com - 1);
    }
    return true;
}

// Opens the camera when the route goes through it.
bool ReadyRoute(AppState& state, bool guidePort, std::ostream& out) {
    // Only a serial send over the PC port can go without the camera; the guide port or the
    // camera's serial port needs the camera found.
    if (!guidePort && state.settings.UsePcPort != 0)
        return true;
    if (FindCamera(state))
        return true;
    out << "no camera: its " << (guidePort ? "guide port" : "serial port") << " cannot be used\n";
    return false;
}

// After sending: false (with the reason) when the PC port could not be opened, which the send
// itself only shows as a message.
bool PcPortWorked(const AppState& state, std::ostream& out) {
    // There is nothing to check when the send did not use the PC port.
    if (state.settings.UsePcPort == 0 || state.serialLink.portOpen)
        return true;
    out << "the PC port COM" << state.settings.PcComPort + 1 << " could not be opened\n";
    return false;
}

std::string RouteText(const AppState& state) {
    if (state.settings.UsePcPort != 0)
        return "PC port COM" + std::to_string(state.settings.PcComPort + 1);
    return "camera serial port " + std::to_string(TelescopePortIndex(state.settings));
}

bool Direction(const Fields& fields, char& direction) {
    const auto it = fields.find("direction");
    // Exactly one lowercase letter is accepted, so N or north is refused.
    if (it == fields.end() || it->second.size() != 1)
        return false;
    direction = it->second[0];
    return direction == 'n' || direction == 's' || direction == 'e' || direction == 'w';
}

}  // namespace

CommandResult TelescopePulse(AppState& state, const std::vector<std::string>& args,
                             std::ostream& out) {
    Fields fields;
    if (!ReadFields("telescope-pulse", args, {"direction", "ms"}, fields, out) ||
        !ApplyRoute("telescope-pulse", state, fields, out))
        return CommandResult::Failed;
    char direction = 0;
    // A pulse lasts 1 to 60000 ms, and both direction and ms are required.
    const std::optional<long> ms = Number(fields, "ms", 1, 60'000);
    if (!Direction(fields, direction) || !ms) {
        out << "telescope-pulse: give direction=n|s|e|w and ms=1..60000\n";
        return CommandResult::Failed;
    }
    // The socket interface pulses through the camera's guide port, so only the other interface can
    // have used the PC port.
    const bool socket = state.settings.TelescopeInterface == 'b';
    if (!ReadyRoute(state, socket, out))
        return CommandResult::Failed;
    TelescopeSession session(state);
    GuidePulse(session.context(), direction, static_cast<int32_t>(*ms));
    if (!socket && !PcPortWorked(state, out))
        return CommandResult::Failed;
    out << "pulse " << direction << " " << *ms << " ms through "
        << (socket ? std::string("the camera's guide port") : RouteText(state)) << "\n";
    return CommandResult::Done;
}

CommandResult TelescopeMove(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out) {
    Fields fields;
    if (!ReadFields("telescope-move", args, {"direction", "ms", "rate"}, fields, out) ||
        !ApplyRoute("telescope-move", state, fields, out))
        return CommandResult::Failed;
    char direction = 0;
    // ms defaults to 1000 when absent, but a given value outside 1..600000 leaves the optional
    // empty, and the command then fails below.
    const std::optional<long> ms = fields.count("ms") ? Number(fields, "ms", 1, 600'000) : 1000L;
    static const std::map<std::string, std::string> kRates = {
        {"guide", "#:RG#"}, {"centre", "#:RC#"}, {"find", "#:RM#"}, {"slew", "#:RS#"}};
    // rate defaults to centre, and an unknown name gives end() and fails below; fields["rate"] is
    // read only after the key was found.
    const auto rate = kRates.find(fields.count("rate") ? fields["rate"] : "centre");
    if (!Direction(fields, direction) || !ms || rate == kRates.end()) {
        out << "telescope-move: give direction=n|s|e|w, and ms=1..600000 and "
               "rate=guide|centre|find|slew if wanted\n";
        return CommandResult::Failed;
    }
    const bool socket = state.settings.TelescopeInterface == 'b';
    if (!ReadyRoute(state, socket, out))
        return CommandResult::Failed;
    TelescopeSession session(state);
    SerialContext& c = session.context();
    // The end time is fixed before the move is started, so the whole move, start command included,
    // lasts about ms.
    const uint32_t end = state.clock.Milliseconds() + static_cast<uint32_t>(*ms);
    if (socket) {
        StartGuidePortMove(c, direction);
        state.clock.WaitUntil(end);
        StopGuidePortMove(c);
    } else {
        // The link gets its rate command, direction command and moving state before StartLx200Move
        // is called.
        c.link.speedCommand = rate->second;
        c.link.moveCommand = MoveCommand(direction);
        c.link.moving = true;
        StartLx200Move(c);
        state.clock.WaitUntil(end);
        StopAll(c);
        if (!PcPortWorked(state, out))
            return CommandResult::Failed;
    }
    out << "moved " << direction << " for " << *ms << " ms through "
        << (socket ? std::string("the camera's guide port") : RouteText(state)) << "\n";
    return CommandResult::Done;
}

CommandResult TelescopeStop(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out) {
    Fields fields;
    // Takes no fields of its own, only the route options.
    if (!ReadFields("telescope-stop", args, {}, fields, out) ||
        !ApplyRoute("telescope-stop", state, fields, out))
        return CommandResult::Failed;
    const bool socket = state.settings.TelescopeInterface == 'b';
    if (!ReadyRoute(state, socket, out))
        return CommandResult::Failed;
    TelescopeSession session(state);
    if (socket)
        StopGuidePortMove(session.context());
    else
        StopAll(session.context());
    if (!socket && !PcPortWorked(state, out))
        return CommandResult::Failed;
    out << "stopped\n";
    return CommandResult::Done;
}

CommandResult TelescopeGoTo(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out) {
    Fields fields;
    if (!ReadFields("telescope-goto", args, {"messier", "cngc", "star", "ra", "dec"}, fields,
                    out) ||
        !ApplyRoute("telescope-goto", state, fields, out))
        return CommandResult::Failed;
    const char* usage =
        "telescope-goto: give messier=N, cngc=N or star=N (0..9999), or ra=HH:MM and "
        "dec=[-]DD:MM\n";
    std::optional<char> kind;
    std::optional<long> number;
    static constexpr std::pair<const char*, char> kCatalogues[] = {
        {"messier", 'm'}, {"cngc", 'c'}, {"star", 's'}};
    // Only one catalogue may be named, and a second one prints the usage; a number outside 0..9999
    // leaves number empty, which is refused below.
    for (const auto& catalogue : kCatalogues) {
        if (fields.count(catalogue.first) == 0)
            continue;
        if (kind) {
            out << usage;
            return CommandResult::Failed;
        }
        kind = catalogue.second;
        number = Number(fields, catalogue.first, 0, 9999);
    }
    int hours = 0;
    int minutes = 0;
    int degrees = 0;
    int arcMinutes = 0;
    // Giving only one of ra and dec still selects coordinates, and then fails because the other
    // one is empty.
    const bool coordinates = fields.count("ra") != 0 || fields.count("dec") != 0;
    if (coordinates) {
        char sign = '+';
        std::string decDigits = fields.count("dec") ? fields["dec"] : std::string();
        // The sign is removed before parsing: dec=-05:30 gives sign '-', degrees 5 (made -5 below)
        // and arcMinutes 30.
        if (!decDigits.empty() && (decDigits[0] == '-' || decDigits[0] == '+')) {
            sign = decDigits[0];
            decDigits.erase(0, 1);
        }
        // Splits at the first colon; the first part must be 0..aMax and the second 0..59, so
        // ra=23:59 passes and ra=24:00 fails.
        const auto pair = [](const std::string& text, int& a, int& b, int aMax) {
            const auto colon = text.find(':');
            if (colon == std::string::npos)
                return false;
            const auto x = ParseWholeNumber(text.substr(0, colon));
            const auto y = ParseWholeNumber(text.substr(colon + 1));
            if (!x || !y || *x < 0 || *x > aMax || *y < 0 || *y > 59)
                return false;
            a = static_cast<int>(*x);
            b = static_cast<int>(*y);
            return true;
        };
        const std::string ra = fields.count("ra") ? fields["ra"] : std::string();
        // Coordinates given together with a catalogue are refused.
        if (kind || !pair(ra, hours, minutes, 23) || !pair(decDigits, degrees, arcMinutes, 90)) {
            out << usage;
            return CommandResult::Failed;
        }
        if (sign == '-')
            degrees = -degrees;
    } else if (!kind || !number) {
        out << usage;
        return CommandResult::Failed;
    }
    // A goto always uses the serial route, so it needs the camera unless the PC port is used,
    // whatever the interface setting.
    if (!ReadyRoute(state, false, out))
        return CommandResult::Failed;
    TelescopeSession session(state);
    SerialContext& c = session.context();
    if (coordinates) {
        GoToCoordinates(c, hours, minutes, static_cast<int16_t>(degrees), arcMinutes);
    } else {
        GoToObject(c, *kind, static_cast<int>(*number));
        // What the mount sends is shown escaped: its bytes never drive the terminal.
        out << "object = " << PrintableReply(c.link.objectInfoText) << "\n";
    }
    if (!PcPortWorked(state, out))
        return CommandResult::Failed;
    // Checked after the port check, so a PC port that could not be opened is reported as that
    // rather than as a silent mount.
    if (!c.link.slewAnswered) {
        out << "telescope-goto: the mount on " << RouteText(state) << " did not answer the slew\n";
        return CommandResult::Failed;
    }
    out << "slew reply = \"" << PrintableReply(c.link.replyText) << "\""
        << (c.link.replyText.empty() ? " (slewing)" : "") << "\n";
    return CommandResult::Done;
}

CommandResult FilterWheelMove(AppState& state, const std::vector<std::string>& args,
                              std::ostream& out) {
    Fields fields;
    if (!ReadFields("filter-wheel", args, {"position"}, fields, out) ||
        !ApplyRoute("filter-wheel", state, fields, out))
        return CommandResult::Failed;
    const std::optional<long> position = Number(fields, "position", 1, 7);
    if (!position) {
        out << "filter-wheel: give position=1..7\n";
        return CommandResult::Failed;
    }
    if (!ReadyRoute(state, false, out))
        return CommandResult::Failed;
    TelescopeSession session(state);
    FilterWheelPosition(session.context(), static_cast<int>(*position));
    if (!PcPortWorked(state, out))
        return CommandResult::Failed;
    // The camera port shown comes from FilterWheelPortIndex, not from TelescopePortIndex as in
    // RouteText.
    out << "filter wheel to position " << *position << " on "
        << (state.settings.UsePcPort != 0
                ? "PC port COM" + std::to_string(state.settings.PcComPort + 1)
                : "camera serial port " + std::to_string(FilterWheelPortIndex(state.settings)))
        << "\n";
    return CommandResult::Done;
}

}  // namespace qdm
