#include "core/program_defaults_dialog.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "core/command_table.h"
#include "core/host.h"
#include "core/messages.h"
#include "display/display_state.h"
#include "platform/paths.h"

namespace qdm {
namespace {

constexpr int16_t kHysteresisCap = 20;

enum class SlewKind { Rate, Backlash, Hysteresis };

struct SlewEdit {
    const char* column;
    const char* caption;
    int16_t ProgramSettings::*value;
    SlewKind kind;
};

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

std::optional<bool> ParseCheck(std::string_view value) {
    std::string v;
    for (char c : value)
        v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (v == "1" || v == "on" || v == "yes")
        return true;
    if (v == "0" || v == "off" || v == "no")
        return false;
    return std::nullopt;
}

std::optional<long> ParseInteger(std::string_view value) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    long v = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size())
        return std::nullopt;
    return v;
}

bool HasDrive(std::string_view p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// A radio button chosen by its caption in name form ("0.5 pixel" is "0-5-pixel"), or by the
// leading words of that name when they name one button only ("0-5", "9", "meade").
std::optional<std::size_t> MatchChoice(const std::vector<std::string>& captions,
                                       std::string_view value) {
    const std::string wanted = CommandName(value);
    if (wanted.empty())
        return std::nullopt;
    std::optional<std::size_t> prefixMatch;
    int prefixMatches = 0;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const std::string name = CommandName(captions[i]);
        if (name == wanted)
            return i;
        if (name.rfind(wanted + "-", 0) == 0) {
            prefixMatch = i;
            ++prefixMatches;
        }
    }
    return prefixMatches == 1 ? prefixMatch : std::nullopt;
}

std::string ChoiceList(const std::vector<std::string>& captions) {
    std::string list;
    for (const auto& c : captions)
        list += (list.empty() ? "" : ", ") + CommandName(c);
    return list;
}

}  // namespace

ProgramDefaultsDialog::ProgramDefaultsDialog(ProgramSettings& settings, DisplayState& display,
                                             const DataRoot& root, Host& host)
    : settings_(settings), display_(display), root_(root), host_(host) {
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
        c.get = [captions, current]() -> std::string {
            const int i = current();
            return i >= 0 ? captions[static_cast<std::size_t>(i)] : std::string();
        };
        c.set = [captions, choose, fieldName = c.field.name](std::string_view value,
                                                             std::string& error) {
            const auto i = MatchChoice(captions, value);
            if (!i) {
                error = fieldName + ": \"" + std::string(value) + "\" is not one of " +
                        ChoiceList(captions);
                return false;
            }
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
            settings_.SerialRoute = kRoutes[i];
            settings_.UsePcPort = kRoutes[i] == '3';
        });

    static constexpr std::array<char, 3> kBackgrounds = {'l', 'r', 'g'};
    group(
        "background", "Background", {"Lt Gray", "Red", "Gray"},
        [this, indexOf] { return indexOf(kBackgrounds, settings_.WindowBackground); },
        [this](std::size_t i) {
            SetWindowBackground(settings_, kBackgrounds[i]);
            display_.BackgroundChanged = 1;
        });

    static constexpr std::array<char, 3> kInterfaces = {'n', 'l', 'b'};
    group(
        "telescope-interface", "Telescope Guiding",
        {"None", "Meade LX200 (Tm)", "Autoguider Socket"},
        [this, indexOf] { return indexOf(kInterfaces, settings_.TelescopeInterface); },
        [this](std::size_t i) { settings_.TelescopeInterface = kInterfaces[i]; });

    static constexpr std::array<int16_t, 4> kThresholds = {1000, 800, 500, 200};
    group(
        "drift-threshold", "Ignore drift Less than",
        {"1.0 pixel", "0.8 pixel", "0.5 pixel", "0.2 pixel"},
        [this, indexOf] { return indexOf(kThresholds, settings_.DriftThreshold); },
        [this](std::size_t i) { settings_.DriftThreshold = kThresholds[i]; });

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
        c.field = {CommandName(caption), caption, DialogField::Kind::Check, {}};
        c.get = [checked] { return std::string(checked() ? "1" : "0"); };
        c.set = [checked, click, fieldName = c.field.name](std::string_view value,
                                                           std::string& error) {
            const auto on = ParseCheck(value);
            if (!on) {
                error = fieldName + ": \"" + std::string(value) +
                        "\" is not one of 1, 0, on, off, " + "yes, no";
                return false;
            }
            // Like a click on the box: only a change of state does anything.
            if (*on != checked())
                click(*on);
            return true;
        };
        controls_.push_back(std::move(c));
    };

    for (const auto& box : kCheckBoxes) {
        const auto flag = box.flag;
        const bool aoUnit = flag == &ProgramSettings::AoUnitAvailable;
        check(
            box.caption, [this, flag] { return settings_.*flag != 0; },
            [this, flag, aoUnit](bool on) {
                settings_.*flag = on ? 1 : 0;
                if (aoUnit && on)
                    settings_.GuidingMode = 'A';
            });
    }
    check(
        "Swap n/s direction", [this] { return settings_.MountDirections[0] == 's'; },
        [this](bool) { std::swap(settings_.MountDirections[0], settings_.MountDirections[1]); });
    check(
        "Swap e/w direction", [this] { return settings_.MountDirections[2] == 'w'; },
        [this](bool) { std::swap(settings_.MountDirections[2], settings_.MountDirections[3]); });

    Control unsignedFits;
    unsignedFits.field = {
        "unsigned-int-fits-format", "Unsigned Int FITs Format", DialogField::Kind::Check, {}};
    unsignedFits.get = [] { return std::string("0"); };
    unsignedFits.set = [](std::string_view, std::string& error) {
        error = "unsigned-int-fits-format: the box is disabled";
        return false;
    };
    controls_.push_back(std::move(unsignedFits));

    Control port;
    port.field = {"filter-wheel-port", "", DialogField::Kind::Text, {}};
    port.get = [this] { return FilterWheelPort(); };
    port.set = [](std::string_view, std::string& error) {
        error = "filter-wheel-port: a label, set by \"serial-port\" and \"filter-wheel\"";
        return false;
    };
    controls_.push_back(std::move(port));
}

void ProgramDefaultsDialog::AddEdits() {
    auto edit = [this](std::string name, std::string caption, DialogField::Kind kind,
                       std::function<std::string()> get,
                       std::function<bool(std::string_view, std::string&)> set) {
        Control c;
        c.field = {std::move(name), std::move(caption), kind, {}};
        c.get = std::move(get);
        c.set = std::move(set);
        controls_.push_back(std::move(c));
    };

    for (std::size_t i = 0; i < kSlewEditCount; ++i) {
        const SlewEdit& e = kSlewEdits[i];
        const std::string name = CommandName(std::string(e.column) + " " + e.caption);
        // Backlash beyond 0..30 makes the settings file invalid, and a rate below 1 would
        // divide guide pulses by zero.
        const long lo = e.kind == SlewKind::Rate ? 1 : 0;
        const long hi = e.kind == SlewKind::Backlash ? 30 : std::numeric_limits<int16_t>::max();
        edit(
            name, e.caption, DialogField::Kind::Number, [this, i] { return slewEdits_[i]; },
            [this, i, name, lo, hi](std::string_view value, std::string& error) {
                const auto v = ParseInteger(value);
                if (!v || *v < lo || *v > hi) {
                    error = name + ": \"" + std::string(value) + "\" is not a whole number in " +
                            std::to_string(lo) + ".." + std::to_string(hi);
                    return false;
                }
                slewEdits_[i] = std::to_string(*v);
                return true;
            });
    }

    edit(
        "number-of-filtes-max-8", "Number of Filtes (max 8)", DialogField::Kind::Number,
        [this] { return filterCountEdit_; },
        [this](std::string_view value, std::string& error) {
            const auto v = ParseInteger(value);
            if (!v) {
                error =
                    "number-of-filtes-max-8: \"" + std::string(value) + "\" is not a whole number";
                return false;
            }
            filterCountEdit_ = std::to_string(*v);
            return true;
        });
    for (std::size_t i = 0; i < filterNameEdits_.size(); ++i) {
        const std::string caption = "Filter " + std::to_string(i + 1);
        const std::string name = CommandName(caption);
        edit(
            name, caption, DialogField::Kind::Text, [this, i] { return filterNameEdits_[i]; },
            [this, i, name](std::string_view value, std::string& error) {
                if (value.size() > kFilterNameMaxLength) {
                    error =
                        name + ": at most " + std::to_string(kFilterNameMaxLength) + " characters";
                    return false;
                }
                filterNameEdits_[i] = value;
                return true;
            });
    }

    // The port is read back on every refresh, so a typed number takes effect at once.
    edit(
        "com-port-for-telescope-control", "Com Port for telescope control",
        DialogField::Kind::Number, [this] { return std::to_string(settings_.PcComPort + 1); },
        [this](std::string_view value, std::string& error) {
            const auto v = ParseInteger(value);
            if (!v || *v < 1 || *v > 7) {
                error = "com-port-for-telescope-control: \"" + std::string(value) +
                        "\" is not a port number 1..7";
                return false;
            }
            settings_.PcComPort = static_cast<int16_t>(*v - 1);
            return true;
        });

    edit(
        "autosave-dir", "AutoSave Dir", DialogField::Kind::Text,
        [this] { return autoSaveDirEdit_; },
        [this](std::string_view value, std::string& error) {
            if (value.size() > kAutoSaveDirMaxLength) {
                error = "autosave-dir: at most " + std::to_string(kAutoSaveDirMaxLength) +
                        " characters";
                return false;
            }
            autoSaveDirEdit_ = value;
            return true;
        });
}

void ProgramDefaultsDialog::AddButtons() {
    auto button = [this](std::string caption, std::function<void()> press) {
        Control c;
        c.field = {CommandName(caption), caption, DialogField::Kind::Button, {}};
        c.get = [] { return std::string(); };
        c.set = [press](std::string_view, std::string&) {
            press();
            return true;
        };
        controls_.push_back(std::move(c));
    };
    button("Set slew values", [this] { SetSlewValues(); });
    button("Set Filter Details", [this] { SetFilterDetails(); });
    button("Set AutoSave Dir", [this] { SetAutoSaveDir(); });
}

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

bool ProgramDefaultsDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const Control* c = Find(name);
    if (c == nullptr) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    return c->set(value, error);
}

bool ProgramDefaultsDialog::Accept() {
    // Filter names typed before "Save Changes" are kept rather than silently dropped.
    ApplyFilterDetails();
    return SetAutoSaveDir();
}

std::string ProgramDefaultsDialog::FilterWheelPort() const {
    if (settings_.FilterWheel == 0)
        return "";
    // The wheel is on whichever camera port the telescope does not use.
    return settings_.SerialRoute == '2' ? "on Com1" : "on Com2";
}

void ProgramDefaultsDialog::ApplySlewValues() {
    for (std::size_t i = 0; i < kSlewEditCount; ++i) {
        const SlewEdit& e = kSlewEdits[i];
        auto v = static_cast<int16_t>(ParseInteger(slewEdits_[i]).value_or(settings_.*e.value));
        if (e.kind == SlewKind::Hysteresis && v > kHysteresisCap)
            v = kHysteresisCap;
        settings_.*e.value = v;
    }
}

void ProgramDefaultsDialog::ApplyFilterDetails() {
    const long count = ParseInteger(filterCountEdit_).value_or(0);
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
    const std::string text = autoSaveDirEdit_;
    bool accepted = true;
    if (text.empty()) {
        settings_.AutoSaveDir = kDefaultAutoSaveDir;
    } else {
        // A drive path lives under the data root; a Linux path is taken as it stands; anything
        // else is on drive c:, from its top folder, as the stored paths have always meant.
        std::string stored = text;
        if (!HasDrive(text) && text.front() != '/')
            stored = std::string("c:") + (text.front() == '\\' ? "" : "\\") + text;
        const std::string real = stored.front() == '/' ? stored : root_.Map(stored);
        // The settings file ends the stored directory at a quote or NUL, so such a name would
        // turn into another directory at the next start.
        const bool storable = stored.find_first_of(std::string_view("'\0", 2)) == std::string::npos;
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

void ProgramDefaultsDialog::Refresh() {
    for (std::size_t i = 0; i < kSlewEditCount; ++i)
        slewEdits_[i] = std::to_string(settings_.*kSlewEdits[i].value);
    filterCountEdit_ = std::to_string(settings_.FilterCount);
    for (std::size_t i = 0; i < filterNameEdits_.size(); ++i)
        filterNameEdits_[i] = settings_.FilterNames[i];
    autoSaveDirEdit_ = settings_.AutoSaveDir;
}

}  // namespace qdm
