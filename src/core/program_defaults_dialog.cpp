/*
 * Edits a ProgramSettings in place through a list of controls, each pairing a DialogField with a
 * getter that returns its shown text and a setter that parses typed text and applies it; Fields,
 * Get and Set reach the controls by field name. Radio groups, check boxes and the com-port edit
 * write the settings at once. Slew, filter and autosave edits only fill the dialog's own text
 * buffers, which reach the settings when their button is pressed or Accept runs. Refresh copies
 * the settings back into those buffers. The constructor keeps a copy of the settings as opened,
 * and Reject restores it.
 */
#include "core/program_defaults_dialog.h"

#include <cctype>
#include <limits>
#include <optional>

#include "core/command_rows.h"
#include "core/field_parse.h"
#include "core/host.h"
#include "core/messages.h"
#include "platform/paths.h"

namespace qdm {
namespace {

// ApplySlewValues lowers any hysteresis above this to it, for RA and Dec alike, whatever limit the
// caption shows.
constexpr int16_t kHysteresisCap = 20;

// The kind sets an edit's limits in AddEdits: rates 1 to the int16 maximum, backlash 0 to 30,
// hysteresis 0 to the int16 maximum with the cap applied later.
enum class SlewKind { Rate, Backlash, Hysteresis };

// column becomes the field's group and prefixes its name, so the same caption under both columns
// still gives two distinct field names; value points at the settings member the row reads and
// writes.
struct SlewEdit {
    const char* column;
    const char* caption;
    int16_t ProgramSettings::*value;
    SlewKind kind;
};

// Position is the link between tables: entry i is edited through slewEdits_[i] in AddEdits,
// ApplySlewValues and Refresh.
const SlewEdit kSlewEdits[] = {
    {"Main Camera", "RA pixels per sec", &ProgramSettings::MainRaRate, SlewKind::Rate},
    {"Main Camera", "Dec pixels per sec", &ProgramSettings::MainDecRate, SlewKind::Rate},
    {"Main Camera", "RA Backlash", &ProgramSettings::MainRaBacklash, SlewKind::Backlash},
    {"Main Camera", "Dec Backlash", &ProgramSettings::MainDecBacklash, SlewKind::Backlash},
    {"Main Camera", "Hysteresis in RA (0-10)", &ProgramSettings::MainHysteresisRa,
     SlewKind::Hysteresis},
    {"Main Camera", "Hysteresis in Dec (0-20)", &ProgramSettings::MainHysteresisDec,
     SlewKind::Hysteresis},
    {"Autoguider", "RA pixels per sec", &ProgramSettings::DefaultRaRate, SlewKind::Rate},
    {"Autoguider", "Dec pixels per sec", &ProgramSettings::DefaultDecRate, SlewKind::Rate},
    {"Autoguider", "RA Backlash", &ProgramSettings::DefaultRaBacklash, SlewKind::Backlash},
    {"Autoguider", "Dec Backlash", &ProgramSettings::DefaultDecBacklash, SlewKind::Backlash},
    {"Autoguider", "Hysteresis in RA (0-10)", &ProgramSettings::GuiderHysteresisRa,
     SlewKind::Hysteresis},
    {"Autoguider", "Hysteresis in Dec (0-20)", &ProgramSettings::GuiderHysteresisDec,
     SlewKind::Hysteresis},
};

// Each box shows checked while its member is non-zero, and a click stores 1 or 0 there.
struct CheckBox {
    const char* caption;
    int32_t ProgramSettings::*flag;
};

const CheckBox kCheckBoxes[] = {
    {"1 sec delay when focussing", &ProgramSettings::FocusDelay},
    {"Ignore drift Less than", &ProgramSettings::IgnoreDrift},
    {"Disable Interrupts", &ProgramSettings::DisableInterrupts},
    {"Show Interface Details", &ProgramSettings::ShowInterfaceDetails},
    {"Ignore Backlash", &ProgramSettings::IgnoreBacklash},
    {"Filter Wheel", &ProgramSettings::FilterWheel},
    {"Pixel Offset", &ProgramSettings::PixelOffset},
    {"Line Offset", &ProgramSettings::LineOffset},
    {"Ignore Camera VID/PID", &ProgramSettings::IgnoreVidPid},
    {"AO Unit Available", &ProgramSettings::AoUnitAvailable},
    {"Select half rate", &ProgramSettings::AoHalfRate},
    {"Turn off North Corrections", &ProgramSettings::NoNorthCorrections},
    {"Turn off South Corrections", &ProgramSettings::NoSouthCorrections},
    {"Save in 16 bit Tiff format", &ProgramSettings::SixteenBitTiff},
};

// True for a letter followed by a colon, so "d:\x" has a drive and "\x" or "x" does not.
bool HasDrive(std::string_view p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

}  // namespace

// opened_ is a copy of the settings taken here and is the state Reject goes back to.
ProgramDefaultsDialog::ProgramDefaultsDialog(ProgramSettings& settings,
                                             std::function<void()> backgroundChanged,
                                             const DataRoot& root, Host& host)
    : settings_(settings),
      opened_(settings),
      backgroundChanged_(std::move(backgroundChanged)),
      root_(root),
      host_(host) {
    // The order of these calls is the order of controls_ and so of Fields; Refresh must come last
    // to fill the edit buffers the edits read.
    AddRadioGroups();
    AddCheckBoxes();
    AddEdits();
    AddButtons();
    Refresh();
}

void ProgramDefaultsDialog::AddRadioGroups() {
    // Each group: its buttons, which one shows checked, and what choosing one does.
    auto group = [this](std::string name, std::string caption, std::vector<std::string> captions,
                        std::function<int()> current, std::function<void(std::size_t)> choose) {
        Control c;
        c.field = {std::move(name), std::move(caption), DialogField::Kind::Choice, captions};
        // Maps the checked index back to its caption; -1, a stored value matching no button, shows
        // an empty string.
        c.get = [captions, current]() -> std::string {
            const int i = current();
            return i >= 0 ? captions[static_cast<std::size_t>(i)] : std::string();
        };
        // A value that does not parse as one of the captions leaves the settings alone and returns
        // false with the parser's error.
        c.set = [choose](const DialogField& field, std::string_view value, std::string& error) {
            const auto i = ParseChoiceField(field, value, error);
            if (!i)
                return false;
            choose(*i);
            return true;
        };
        controls_.push_back(std::move(c));
    };
    // Index of `value` in `values`, or -1 when none of the buttons is checked.
    auto indexOf = [](const auto& values, auto value) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == value)
                return static_cast<int>(i);
        }
        return -1;
    };

    // Caption i goes with kRadii[i]; a stored radius not in the table, such as 10, leaves no
    // button checked until one is chosen.
    static constexpr std::array<int16_t, 6> kRadii = {7, 8, 9, 11, 13, 15};
    group(
        "guide-mask-radius", "Guide Mask Radius",
        {"7 Pixels", "8 Pixels", "9 Pixels", "11 Pixels", "13 Pixels", "15 Pixels"},
        [this, indexOf] { return indexOf(kRadii, settings_.GuideMaskRadius); },
        [this](std::size_t i) { settings_.GuideMaskRadius = kRadii[i]; });

    static constexpr std::array<char, 3> kRoutes = {'1', '2', '3'};
    group(
        "serial-port", "Com Port Usage", {"Com1", "Com2", "Use PC Port"},
        [this, indexOf] { return indexOf(kRoutes, settings_.SerialRoute); },
        [this](std::size_t i) {
            // The third route is the PC port, so UsePcPort is kept in step with the route on every
            // choice.
            settings_.SerialRoute = kRoutes[i];
            settings_.UsePcPort = kRoutes[i] == '3';
        });

    static constexpr std::array<char, 3> kBackgrounds = {'l', 'r', 'g'};
    group(
        "background", "Background", {"Lt Gray", "Red", "Gray"},
        [this, indexOf] { return indexOf(kBackgrounds, settings_.WindowBackground); },
        [this](std::size_t i) {
            // The owner is told after the colour is stored, so it sees the new value.
            SetWindowBackground(settings_, kBackgrounds[i]);
            backgroundChanged_();
        });

    static constexpr std::array<char, 3> kInterfaces = {'n', 'l', 'b'};
    group(
        "telescope-interface", "Telescope Guiding",
        {"None", "Meade LX200 (Tm)", "Autoguider Socket"},
        [this, indexOf] { return indexOf(kInterfaces, settings_.TelescopeInterface); },
        [this](std::size_t i) { settings_.TelescopeInterface = kInterfaces[i]; });

    // The captions pair these with 1.0, 0.8, 0.5 and 0.2 pixel, so the stored threshold is in
    // thousandths of a pixel.
    static constexpr std::array<int16_t, 4> kThresholds = {1000, 800, 500, 200};
    group(
        "drift-threshold", "Ignore drift Less than",
        {"1.0 pixel", "0.8 pixel", "0.5 pixel", "0.2 pixel"},
        [this, indexOf] { return indexOf(kThresholds, settings_.DriftThreshold); },
        [this](std::size_t i) { settings_.DriftThreshold = kThresholds[i]; });

    // Both training-time groups share captions and values but write different members.
    static constexpr std::array<int32_t, 4> kTrainTimes = {1, 2, 4, 8};
    const std::vector<std::string> seconds = {"1 Sec", "2 Sec", "4 Sec", "8 Sec"};
    group(
        "main-camera-training-time", "Main Camera", seconds,
        [this, indexOf] { return indexOf(kTrainTimes, settings_.MainTrainTime); },
        [this](std::size_t i) { settings_.MainTrainTime = kTrainTimes[i]; });
    group(
        "autoguider-training-time", "Autoguider", seconds,
        [this, indexOf] { return indexOf(kTrainTimes, settings_.TrainTime); },
        [this](std::size_t i) { settings_.TrainTime = kTrainTimes[i]; });
}

void ProgramDefaultsDialog::AddCheckBoxes() {
    auto check = [this](std::string caption, std::function<bool()> checked,
                        std::function<void(bool)> click) {
        Control c;
        // The field name comes from CommandName of the caption, so two boxes with the same caption
        // would collide in Find.
        c.field = {CommandName(caption), caption, DialogField::Kind::Check, {}};
        c.get = [checked] { return std::string(checked() ? "1" : "0"); };
        c.set = [checked, click](const DialogField& field, std::string_view value,
                                 std::string& error) {
            const auto on = ParseCheckField(field, value, error);
            if (!on)
                return false;
            // Like a click on the box: only a change of state does anything.
            if (*on != checked())
                click(*on);
            return true;
        };
        controls_.push_back(std::move(c));
    };

    for (const auto& box : kCheckBoxes) {
        const auto flag = box.flag;
        // Worked out once per box, so only the AO box carries the side effect below.
        const bool aoUnit = flag == &ProgramSettings::AoUnitAvailable;
        check(
            box.caption, [this, flag] { return settings_.*flag != 0; },
            [this, flag, aoUnit](bool on) {
                settings_.*flag = on ? 1 : 0;
                // Turning the AO unit on also switches the guiding mode to 'A'; turning it off
                // leaves the mode as it is.
                if (aoUnit && on)
                    settings_.GuidingMode = 'A';
            });
    }
    // Checked state is read from which letter comes first, and a click swaps the pair whatever the
    // bool says; since set calls click only on a change of state, each change toggles it, e.g.
    // "nsew" becomes "snew" and shows checked.
    check(
        "Swap n/s direction", [this] { return settings_.MountDirections[0] == 's'; },
        [this](bool) { std::swap(settings_.MountDirections[0], settings_.MountDirections[1]); });
    check(
        "Swap e/w direction", [this] { return settings_.MountDirections[2] == 'w'; },
        [this](bool) { std::swap(settings_.MountDirections[2], settings_.MountDirections[3]); });

    // Shown, never checked: the unsigned-data flag is not stored as set.
    Control unsignedFits;
    unsignedFits.field = {
        "unsigned-int-fits-format", "Unsigned Int FITs Format", DialogField::Kind::Check, {}};
    // Disabled, and its setter only hands the field to CheckSettable without storing anything.
    unsignedFits.field.enabled = false;
    unsignedFits.get = [] { return std::string("0"); };
    unsignedFits.set = [](const DialogField& field, std::string_view, std::string& error) {
        return CheckSettable(field, error);
    };
    controls_.push_back(std::move(unsignedFits));

    Control port;
    // A label with no caption whose text is FilterWheelPort, so it follows the wheel flag and
    // serial route on every read.
    port.field = {"filter-wheel-port", "", DialogField::Kind::Label, {}};
    port.get = [this] { return FilterWheelPort(); };
    port.set = [](const DialogField& field, std::string_view, std::string& error) {
        return CheckSettable(field, error);
    };
    controls_.push_back(std::move(port));
}

void ProgramDefaultsDialog::AddEdits() {
    auto edit = [this](
                    DialogField field, std::function<std::string()> get,
                    std::function<bool(const DialogField&, std::string_view, std::string&)> set) {
        Control c;
        c.field = std::move(field);
        c.get = std::move(get);
        c.set = std::move(set);
        controls_.push_back(std::move(c));
    };
    // The name defaults to CommandName of the caption; the slew edits pass their own name to
    // include the column.
    auto number = [](std::string caption, long lo, long hi, std::string name = {}) {
        DialogField f{name.empty() ? CommandName(caption) : std::move(name),
                      std::move(caption),
                      DialogField::Kind::Number,
                      {}};
        f.min = lo;
        f.max = hi;
        return f;
    };
    auto text = [](std::string caption, std::size_t maxLength) {
        DialogField f{CommandName(caption), std::move(caption), DialogField::Kind::Text, {}};
        f.maxLength = maxLength;
        return f;
    };

    for (std::size_t i = 0; i < kSlewEditCount; ++i) {
        const SlewEdit& e = kSlewEdits[i];
        // Backlash beyond 0..30 makes the settings file invalid, and a rate below 1 would
        // divide guide pulses by zero.
        const long lo = e.kind == SlewKind::Rate ? 1 : 0;
        // Backlash stops at 30 and the other kinds at the int16 maximum, so the later int16 cast
        // in ApplySlewValues cannot wrap a value set here.
        const long hi = e.kind == SlewKind::Backlash ? 30 : std::numeric_limits<int16_t>::max();
        DialogField rate =
            number(e.caption, lo, hi, CommandName(std::string(e.column) + " " + e.caption));
        rate.group = e.column;
        edit(
            std::move(rate), [this, i] { return slewEdits_[i]; },
            [this, i](const DialogField& field, std::string_view value, std::string& error) {
                const auto v = ParseNumberField(field, value, error);
                if (!v)
                    return false;
                // Only the buffer changes; the setting stays as it was until "Set slew values" or
                // SetAutoSaveDir runs ApplySlewValues.
                slewEdits_[i] = std::to_string(*v);
                return true;
            });
    }

    // Any number may be typed; "Set Filter Details" takes one outside 1..8 as 7.
    edit(
        number("Number of Filtes (max 8)", std::numeric_limits<long>::min(),
               std::numeric_limits<long>::max()),
        [this] { return filterCountEdit_; },
        [this](const DialogField& field, std::string_view value, std::string& error) {
            const auto v = ParseNumberField(field, value, error);
            if (!v)
                return false;
            // Stored as text; ApplyFilterDetails decides the count when the button or Accept runs.
            filterCountEdit_ = std::to_string(*v);
            return true;
        });
    // One edit per name buffer, captioned "Filter 1", "Filter 2" and so on.
    for (std::size_t i = 0; i < filterNameEdits_.size(); ++i) {
        edit(
            text("Filter " + std::to_string(i + 1), kFilterNameMaxLength),
            [this, i] { return filterNameEdits_[i]; },
            [this, i](const DialogField& field, std::string_view value, std::string& error) {
                if (!CheckTextField(field, value, error))
                    return false;
                filterNameEdits_[i] = value;
                return true;
            });
    }

    // The port is read back on every refresh, so a typed number takes effect at once.
    edit(
        number("Com Port for telescope control", 1, 7),
        [this] { return std::to_string(settings_.PcComPort + 1); },
        [this](const DialogField& field, std::string_view value, std::string& error) {
            const auto v = ParseNumberField(field, value, error);
            if (!v)
                return false;
            // Shown one-based and stored zero-based: typing 3 stores 2, and the getter shows it as
            // 3 again.
            settings_.PcComPort = static_cast<int16_t>(*v - 1);
            return true;
        });

    edit(
        text("AutoSave Dir", kAutoSaveDirMaxLength), [this] { return autoSaveDirEdit_; },
        [this](const DialogField& field, std::string_view value, std::string& error) {
            if (!CheckTextField(field, value, error))
                return false;
            autoSaveDirEdit_ = value;
            return true;
        });
}

void ProgramDefaultsDialog::AddButtons() {
    auto button = [this](std::string caption, std::function<void()> press) {
        Control c;
        c.field = {CommandName(caption), caption, DialogField::Kind::Button, {}};
        c.get = [] { return std::string(); };
        c.set = [press](const DialogField&, std::string_view, std::string&) {
            press();
            return true;
        };
        controls_.push_back(std::move(c));
    };
    // Each button's setter ignores the value and always reports success.
    button("Set slew values", [this] { SetSlewValues(); });
    button("Set Filter Details", [this] { SetFilterDetails(); });
    button("Set AutoSave Dir", [this] { SetAutoSaveDir(); });
}

// A linear search that returns the first control with the name, or null.
const ProgramDefaultsDialog::Control* ProgramDefaultsDialog::Find(std::string_view name) const {
    for (const auto& c : controls_) {
        if (c.field.name == name)
            return &c;
    }
    return nullptr;
}

std::vector<DialogField> ProgramDefaultsDialog::Fields() const {
    std::vector<DialogField> fields;
    fields.reserve(controls_.size());
    for (const auto& c : controls_)
        fields.push_back(c.field);
    return fields;
}

std::string ProgramDefaultsDialog::Get(std::string_view name) const {
    const Control* c = Find(name);
    return c != nullptr ? c->get() : std::string();
}

// An unknown name is reported in error and changes nothing.
bool ProgramDefaultsDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const Control* c = Find(name);
    if (c == nullptr) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    return c->set(c->field, value, error);
}

// Any change made before a refused directory stays in the settings, because the filter and slew
// values are applied either way; only the return value tells the caller the directory was refused.
bool ProgramDefaultsDialog::Accept() {
    // Filter names typed before "Save Changes" are kept rather than silently dropped.
    ApplyFilterDetails();
    return SetAutoSaveDir();
}

void ProgramDefaultsDialog::Reject() {
    // Compared before the overwrite, because afterwards the two would always match.
    const bool backgroundMoved = settings_.WindowBackground != opened_.WindowBackground;
    settings_ = opened_;
    if (backgroundMoved)
        backgroundChanged_();
    Refresh();
}

std::string ProgramDefaultsDialog::FilterWheelPort() const {
    // No wheel gives an empty label.
    if (settings_.FilterWheel == 0)
        return "";
    // The wheel is on whichever camera port the telescope does not use.
    return settings_.SerialRoute == '2' ? "on Com1" : "on Com2";
}

void ProgramDefaultsDialog::ApplySlewValues() {
    for (std::size_t i = 0; i < kSlewEditCount; ++i) {
        const SlewEdit& e = kSlewEdits[i];
        // Text that does not parse keeps the current setting rather than writing 0.
        auto v = static_cast<int16_t>(ParseWholeNumber(slewEdits_[i]).value_or(settings_.*e.value));
        if (e.kind == SlewKind::Hysteresis && v > kHysteresisCap)
            v = kHysteresisCap;
        settings_.*e.value = v;
    }
}

void ProgramDefaultsDialog::ApplyFilterDetails() {
    // Unparsable text counts as 0, so it and any count outside 1..kFilterSlots become 7.
    const long count = ParseWholeNumber(filterCountEdit_).value_or(0);
    settings_.FilterCount =
        count >= 1 && count <= kFilterSlots ? static_cast<int16_t>(count) : int16_t{7};
    for (std::size_t i = 0; i < filterNameEdits_.size(); ++i)
        settings_.FilterNames[i] = filterNameEdits_[i].substr(0, kFilterNameMaxLength);
}

void ProgramDefaultsDialog::SetSlewValues() {
    ApplySlewValues();
    Refresh();
}

void ProgramDefaultsDialog::SetFilterDetails() {
    ApplyFilterDetails();
    Refresh();
}

bool ProgramDefaultsDialog::SetAutoSaveDir() {
    // Copied because Refresh below overwrites autoSaveDirEdit_.
    const std::string text = autoSaveDirEdit_;
    bool accepted = true;
    if (text.empty()) {
        // An empty edit restores the default directory and is always accepted.
        settings_.AutoSaveDir = kDefaultAutoSaveDir;
    } else {
        // A drive path lives under the data root; a Linux path is taken as it stands; anything
        // else is on drive c:, from its top folder, as the stored paths have always meant.
        std::string stored = text;
        if (!HasDrive(text) && text.front() != '/')
            stored = std::string("c:") + (text.front() == '\\' ? "" : "\\") + text;
        // A drive path stays under the data root: ".." would climb out of it.
        if (ClimbsOutOfDrive(stored)) {
            ShowClimbingFolder(host_, stored);
            // Even when the folder is refused the slew edits are applied and the buffers
            // refreshed, so the edit shows the stored directory again.
            ApplySlewValues();
            Refresh();
            return false;
        }
        // Linux paths are used as they are; drive paths are turned into real paths under the data
        // root.
        const std::string real = stored.front() == '/' ? stored : root_.Map(stored);
        // The settings file ends the stored directory at a quote or NUL, so such a name would
        // turn into another directory at the next start.
        const bool storable = stored.find_first_of(std::string_view("'\0", 2)) == std::string::npos;
        // An existing directory is accepted and a missing one is created; a refused name or a
        // failed create shows message 52 and keeps the old setting.
        if (storable && (IsDirectory(real) || MakeDirectories(real))) {
            settings_.AutoSaveDir = stored;
        } else {
            ShowMessage(host_, kMsgInvalidDirectory);
            accepted = false;
        }
    }
    ApplySlewValues();
    Refresh();
    return accepted;
}

// Every edit buffer is overwritten from the settings, so typing not yet applied by a button or
// Accept is lost here.
void ProgramDefaultsDialog::Refresh() {
    for (std::size_t i = 0; i < kSlewEditCount; ++i)
        slewEdits_[i] = std::to_string(settings_.*kSlewEdits[i].value);
    filterCountEdit_ = std::to_string(settings_.FilterCount);
    for (std::size_t i = 0; i < filterNameEdits_.size(); ++i)
        filterNameEdits_[i] = settings_.FilterNames[i];
    autoSaveDirEdit_ = settings_.AutoSaveDir;
}

}  // namespace qdm
