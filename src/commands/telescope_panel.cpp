/*
 * Builds the two telescope panels as field lists over the shared AppState. The LX200 panel keeps
 * its six number boxes as strings of its own. The speed and focus-speed commands, the reply texts
 * and the moving and focusing flags live in SerialLinkState. Each move, focus, go-to or planet
 * command goes through a fresh TelescopeSession. The guide-port panel has only the four arrows.
 * Both turn an arrow into a letter through the settings' MountDirections. A hold field takes 1 on
 * press and 0 on release, and a new move can start only after the release.
 */
#include "commands/telescope_panel.h"

#include <array>
#include <optional>

#include "commands/app_state.h"
#include "commands/telescope_link.h"
#include "core/command_rows.h"
#include "core/field_parse.h"
#include "guiding/lx200.h"

namespace qdm {
namespace {

using Kind = DialogField::Kind;

// Each value is an index into the settings' MountDirections, which gives the letter actually sent
// for that axis.
enum Letter { kPlusY = 0, kMinusY = 1, kPlusX = 2, kMinusX = 3 };

struct Arrow {
    const char* name;
    const char* caption;
    Letter letter;
};

// West is -x, east +x, north +y, south -y, whatever letters the swaps have put there.
constexpr std::array<Arrow, 4> kArrows{{
    {"west", "West", kMinusX},
    {"east", "East", kPlusX},
    {"north", "North", kPlusY},
    {"south", "South", kMinusY},
}};

struct Planet {
    const char* name;
    int number;
};

// Each number goes unchanged to GoToObject with the kind 's' when its planet button is pressed.
constexpr std::array<Planet, 8> kPlanets{{
    {"Mercury", 901},
    {"Venus", 902},
    {"Mars", 904},
    {"Jupiter", 905},
    {"Saturn", 906},
    {"Uranus", 907},
    {"Neptune", 908},
    {"Pluto", 909},
}};

constexpr std::array<const char*, 4> kSpeeds{"Slew", "Find", "Centre", "Guide"};
// Same order as kSpeeds: choosing index i stores kSpeedCommands[i], and Get reads the fourth
// character (S, M, C or G) back to name the speed.
constexpr std::array<const char*, 4> kSpeedCommands{"#:RS#", "#:RM#", "#:RC#", "#:RG#"};

// Every catalogue and co-ordinate box takes at most six characters, checked by CheckTextField in
// Set.
constexpr std::size_t kNumberBoxLength = 6;

const Arrow* FindArrow(std::string_view name) {
    for (const Arrow& a : kArrows)
        if (name == a.name)
            return &a;
    return nullptr;
}

// Only exactly "1" or "0" is accepted; "true" or " 1" gets the error.
std::optional<bool> ParseHold(std::string_view value, std::string& error) {
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    error = "a held button takes 1 (press) or 0 (release)";
    return std::nullopt;
}

// Only the first non-blank character counts, so " -0" is negative while "0" or a blank box is not.
bool IsNegative(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first != std::string_view::npos && text[first] == '-';
}

DialogField Box(const char* name, const char* caption) {
    DialogField f{name, caption, Kind::Text, {}};
    f.maxLength = kNumberBoxLength;
    return f;
}

}  // namespace

std::vector<DialogField> Lx200PanelDialog::Fields() const {
    std::vector<DialogField> f;
    f.push_back({"speed", "Speed", Kind::Choice, {kSpeeds.begin(), kSpeeds.end()}});
    f.push_back({"focus", "Focus", Kind::Choice, {"Fast", "Slow"}});
    for (const Arrow& a : kArrows)
        f.push_back({a.name, a.caption, Kind::Hold, {}});
    f.push_back({"focus-in", "Focus +", Kind::Hold, {}});
    f.push_back({"focus-out", "Focus -", Kind::Hold, {}});
    f.push_back(Box("messier-object", "Messier Object"));
    f.push_back(Box("cngc-object", "CNGC Object"));
    f.push_back({"goto-object", "GoTo Object", Kind::Button, {}});
    for (const Planet& p : kPlanets)
        f.push_back({CommandName(p.name), p.name, Kind::Button, {}});
    f.push_back(Box("r-a-hrs", "R.A. hrs"));
    f.push_back(Box("r-a-mins", "R.A. mins"));
    f.push_back(Box("dec-deg", "Dec. Deg"));
    f.push_back(Box("dec-mins", "Dec. mins"));
    f.push_back({"go-to", "Go To ", Kind::Button, {}});
    // Two read-only fields share one caption: the first shows the link's object info text, the
    // second its reply text.
    f.push_back({"object-info", "Info from Scope", Kind::ReadOnly, {}});
    f.push_back({"slew-reply", "Info from Scope", Kind::ReadOnly, {}});
    f.push_back({"help", "Help", Kind::Button, {}});
    return f;
}

std::string Lx200PanelDialog::Get(std::string_view name) const {
    const SerialLinkState& link = state_.serialLink;
    if (name == "speed") {
        // A speed command shorter than four characters, or with any letter other than S, M or C,
        // reads as "Guide".
        const char c = link.speedCommand.size() > 3 ? link.speedCommand[3] : 0;
        return c == 'S' ? "Slew" : c == 'M' ? "Find" : c == 'C' ? "Centre" : "Guide";
    }
    if (name == "focus")
        return link.focusSpeedCommand.size() > 3 && link.focusSpeedCommand[3] == 'F' ? "Fast"
                                                                                     : "Slow";
    if (name == "messier-object")
        return messier_;
    if (name == "cngc-object")
        return cngc_;
    if (name == "r-a-hrs")
        return hours_;
    if (name == "r-a-mins")
        return minutes_;
    if (name == "dec-deg")
        return degrees_;
    if (name == "dec-mins")
        return arcMinutes_;
    if (name == "object-info")
        return link.objectInfoText;
    if (name == "slew-reply")
        return link.replyText;
    return {};
}

bool Lx200PanelDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    SerialLinkState& link = state_.serialLink;
    const auto fields = Fields();
    const DialogField* field = nullptr;
    for (const DialogField& f : fields)
        if (f.name == name)
            field = &f;
    if (field == nullptr) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    if (name == "speed") {
        for (std::size_t i = 0; i < kSpeeds.size(); ++i)
            if (value == kSpeeds[i] || value == CommandName(kSpeeds[i])) {
                link.speedCommand = kSpeedCommands[i];
                return true;
            }
        error = "Speed: Slew, Find, Centre or Guide";
        return false;
    }
    if (name == "focus") {
        // Only the capitalised or the all-lower-case word is taken; its first letter then picks
        // "#:FF#" or "#:FS#".
        if (value != "Fast" && value != "Slow" && value != "fast" && value != "slow") {
            error = "Focus: Fast or Slow";
            return false;
        }
        link.focusSpeedCommand = value[0] == 'F' || value[0] == 'f' ? "#:FF#" : "#:FS#";
        return true;
    }
    if (field->kind == Kind::Hold) {
        const auto press = ParseHold(value, error);
        if (!press)
            return false;
        // An arrow is turned into a letter through MountDirections before moving; of the two focus
        // holds, "focus-in" sends "#:F+#" and the other "#:F-#".
        if (const Arrow* a = FindArrow(name))
            Move(state_.settings.MountDirections[a->letter], *press);
        else
            Focus(name == "focus-in" ? "#:F+#" : "#:F-#", *press);
        return true;
    }
    if (field->kind == Kind::Text) {
        if (!CheckTextField(*field, value, error))
            return false;
        // The Text fields in Fields are exactly these six boxes; the last branch is "dec-mins".
        std::string& box = name == "messier-object" ? messier_
                           : name == "cngc-object"  ? cngc_
                           : name == "r-a-hrs"      ? hours_
                           : name == "r-a-mins"     ? minutes_
                           : name == "dec-deg"      ? degrees_
                                                    : arcMinutes_;
        box = std::string(value);
        return true;
    }
    // The two read-only info fields end here with an error; the Choice fields were handled above.
    if (field->kind != Kind::Button) {
        error = std::string(field->caption) + " cannot be set";
        return false;
    }
    if (name == "goto-object") {
        GoToObject();
    } else if (name == "go-to") {
        GoToCoordinates();
    } else if (name == "help") {
        state_.host.ShowMessageBox(kCoordinatesCaption, kTelescopeHelp);
    } else {
        // Any other button is a planet; the one that matches opens its own session and sends a
        // go-to with the kind 's'.
        for (const Planet& p : kPlanets)
            if (name == CommandName(p.name)) {
                TelescopeSession session(state_);
                qdm::GoToObject(session.context(), 's', p.number);
            }
    }
    // Repaints after every button, so the read-only fields show whatever the link's texts now
    // hold.
    state_.host.Repaint();
    return true;
}

void Lx200PanelDialog::Move(char direction, bool press) {
    if (press)
        PressMountMove(state_, direction);
    else
        ReleaseMountMove(state_);
}

void Lx200PanelDialog::Focus(const char* command, bool press) {
    SerialLinkState& link = state_.serialLink;
    TelescopeSession session(state_);
    // A press while focusing, or a release while not, sends nothing; the focusing flag pairs each
    // start with a single stop.
    if (press && !link.focusing) {
        // StartFocus gets only the context, so the direction travels in link.focusMoveCommand,
        // which is set first.
        link.focusMoveCommand = command;
        StartFocus(session.context());
        link.focusing = true;
    } else if (!press && link.focusing) {
        StopFocus(session.context());
        link.focusing = false;
    }
}

void Lx200PanelDialog::GoToObject() {
    // A box that is not a whole number counts as 0, which is outside both ranges. Messier wins
    // when valid: Messier 31 with CNGC 224 sends 'm' 31, while Messier 0 with CNGC 224 sends 'c'
    // 224.
    const long m = ParseWholeNumber(messier_).value_or(0);
    const long c = ParseWholeNumber(cngc_).value_or(0);
    TelescopeSession session(state_);
    if (m >= 1 && m <= 110)
        qdm::GoToObject(session.context(), 'm', static_cast<int>(m));
    else if (c >= 1 && c <= 7815)
        qdm::GoToObject(session.context(), 'c', static_cast<int>(c));
    else
        state_.host.ShowMessageBox(kControlTelescopeCaption, kObjectOutOfRange);
}

void Lx200PanelDialog::GoToCoordinates() {
    const auto h = ParseWholeNumber(hours_);
    const auto m = ParseWholeNumber(minutes_);
    const auto d = ParseWholeNumber(degrees_);
    const auto am = ParseWholeNumber(arcMinutes_);
    // A box that holds no number is refused like one out of range, not sent as 0.
    if (!h || !m || !d || !am || *h < 0 || *h > 23 || *m < 0 || *m > 59 || *d < -89 || *d > 89 ||
        *am < 0 || *am > 59) {
        state_.host.ShowMessageBox(kCoordinatesCaption, kInvalidCoordinates);
        return;
    }
    TelescopeSession session(state_);
    // The sign is the box's own: "-0" with 30 minutes is half a degree south.
    qdm::GoToCoordinates(session.context(), static_cast<int>(*h), static_cast<int>(*m),
                         IsNegative(degrees_), static_cast<int>(*d), static_cast<int>(*am));
}

std::vector<DialogField> GuidePortPanelDialog::Fields() const {
    std::vector<DialogField> f;
    for (const Arrow& a : kArrows)
        f.push_back({a.name, a.caption, Kind::Hold, {}});
    return f;
}

// This panel has no values to show, since its only fields are the hold arrows.
std::string GuidePortPanelDialog::Get(std::string_view) const {
    return {};
}

bool GuidePortPanelDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    // Only the four arrow names are accepted here.
    const Arrow* a = FindArrow(name);
    if (a == nullptr) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    const auto press = ParseHold(value, error);
    if (!press)
        return false;
    if (*press)
        PressMountMove(state_, state_.settings.MountDirections[a->letter]);
    else
        ReleaseMountMove(state_);
    return true;
}

std::unique_ptr<DialogModel> MakeTelescopePanel(AppState& state) {
    // 'b' picks the guide-port panel and any other interface letter gets the LX200 panel, the same
    // split PressMountMove makes.
    if (state.settings.TelescopeInterface == 'b')
        return std::make_unique<GuidePortPanelDialog>(state);
    return std::make_unique<Lx200PanelDialog>(state);
}

}  // namespace qdm
