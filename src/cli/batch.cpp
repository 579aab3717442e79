/*
 * Runs the command-line program. RunBatch parses program options, then gathers invocations from an
 * optional script file and from the command line, where "--" separates commands. It checks every
 * name before running any of them, then starts the Program and runs the invocations in order.
 * Table commands get their file arguments and name=value dialog fields through the ScriptHost, and
 * their tool windows and script errors are printed after each one. Batch-only commands come from a
 * local table and write straight to the output stream. Exit status is 0 when all finish, 1 for a
 * refusal, failure or termination, and 2 for a usage error.
 */
#include "cli/batch.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>

#include "analysis/plots.h"
#include "camera/camera_commands.h"
#include "camera/usb_transport.h"
#include "cli/guide_batch.h"
#include "cli/plot_picture.h"
#include "cli/script_host.h"
#include "cli/telescope_batch.h"
#include "cli/udev_rule_batch.h"
#include "commands/auto_processing.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "core/dialog_model.h"
#include "core/field_parse.h"
#include "core/settings.h"
#include "core/ut_time.h"
#include "display/display_map.h"
#include "files/fits.h"
#include "platform/input_file.h"

namespace qdm {
namespace {

// Printed on option errors, on --help and when no command is given.
constexpr const char* kUsage =
    "usage: qdm-r4c-cli [OPTIONS] COMMAND [ARG ...] [-- COMMAND [ARG ...]] ...\n"
    "       qdm-r4c-cli [OPTIONS] --script FILE\n"
    "       qdm-r4c-cli help [COMMAND]\n"
    "       qdm-r4c-cli --help | --version\n"
    "options: --root DIR  --camera sim|usb  --clock real|virtual  --sim KEY=VALUE,...\n";

// A script is a short text; anything longer is not one (a device or a mistaken file).
constexpr long long kMaxScriptBytes = 1 << 20;

// Commands that only make sense without a window: they print to standard output.
struct BatchOnlyCommand {
    const char* name;
    const char* help;
    // Gets the whole program state and the command's own words, and writes its report to the given
    // stream.
    CommandResult (*run)(AppState&, const std::vector<std::string>&, std::ostream&);
    // False means RunBatch rejects any arguments to the command before anything runs.
    bool takesArguments = false;
};

// Writes one "name = value" line per stored setting, including the FITS header settings passed
// alongside.
CommandResult ShowSettings(AppState& state, const std::vector<std::string>&, std::ostream& out) {
    for (const auto& [name, value] : StoredSettingValues(state.settings, state.fits))
        out << name << " = " << value << "\n";
    return CommandResult::Done;
}

// The "?" fallback is reached only for a value outside the enum.
const char* LinkStateName(LinkState s) {
    switch (s) {
        case LinkState::Absent:
            return "absent";
        case LinkState::Present:
            return "present (could not be opened)";
        case LinkState::Open:
            return "open";
        case LinkState::Failed:
            return "failed";
    }
    return "?";
}

// Discovery as the camera commands run it: only when no camera is open yet.
bool EnsureCamera(AppState& state, DeviceTable& table) {
    // When a camera is already open no discovery runs, so `table` stays empty and CameraInfo
    // prints no interface lines.
    if (state.cameraLink.CameraPresent())
        return true;
    // The ignore-identifiers and interface-details settings shape the discovery exactly as the
    // camera commands use them.
    const DiscoveryOptions options{state.settings.IgnoreVidPid != 0,
                                   state.settings.ShowInterfaceDetails != 0};
    state.cameraLink.Discover(state.host, options, table);
    return state.cameraLink.CameraPresent();
}

// The link state is printed even when no camera was found, before the Failed result.
CommandResult CameraInfo(AppState& state, const std::vector<std::string>&, std::ostream& out) {
    DeviceTable table;
    const bool found = EnsureCamera(state, table);
    const CameraLink& link = state.cameraLink;
    out << "camera = " << (state.camera == CameraKind::Usb ? "usb" : "sim") << "\n";
    if (state.camera == CameraKind::Usb) {
        const std::string path = state.root.Root() + "/" + kCameraIdsFile;
        const CameraIds ids = ReadCameraIds(path);
        // ReadCameraIds leaves `read` false without a problem only for an absent file; a refused
        // file carries a problem.
        const bool missing = !ids.read && ids.problem.empty();
        out << "identifiers file = " << path << (missing ? " (not found)" : "") << "\n";
        if (!ids.problem.empty())
            out << "identifiers problem = " << ids.problem << "\n";
    }
    out << "link = " << LinkStateName(link.state()) << "\n";
    if (!found)
        return CommandResult::Failed;
    out << "handle = " << link.CameraHandle() << "\n";
    out << "vendor id text = " << link.VendorIdText() << "\n";
    out << "product id text = " << link.ProductIdText() << "\n";
    for (int i = 0; i < kDeviceTableEntries; ++i) {
        const DeviceTableEntry& e = table[i];
        // Entries with no identifiers and no manufacturer are unused table rows.
        if (e.vendorId == 0 && e.productId == 0 && e.manufacturer.empty())
            continue;
        char ids[32];
        // Example: vendor 0x1234, product 0xabcd print as "1234:abcd".
        std::snprintf(ids, sizeof ids, "%04x:%04x", e.vendorId, e.productId);
        out << "interface " << i << " = " << ids << " \"" << e.manufacturer << "\" \"" << e.product
            << "\"\n";
    }
    return CommandResult::Done;
}

// camera-readout [mode=1..5] [exposure-ms=N] [sub-frame=2..4] FILE: one exposure saved as FITS.
CommandResult CameraReadout(AppState& state, const std::vector<std::string>& args,
                            std::ostream& out) {
    // The sub-frame choice and centre start from the program's current exposure settings, and the
    // exposure from 1000 ms, so arguments override only what they name.
    MainReadout readout;
    readout.subFrameChoice = state.exposure.SubFrameChoice;
    readout.subFrameCentre = state.frames.SubFrameCentre;
    readout.exposureMs = 1000;
    std::string file;
    for (const auto& a : args) {
        // "key=value" words set options; a word without "=" is the file. Example:
        // "exposure-ms=2500" sets 2500 ms, while "mode=7", an unknown key or a second file name
        // stops the command as a bad argument.
        const auto eq = a.find('=');
        const std::string key = eq == std::string::npos ? std::string() : a.substr(0, eq);
        const std::string value = eq == std::string::npos ? a : a.substr(eq + 1);
        const std::optional<long> parsed = ParseWholeNumber(value);
        const bool isNumber = parsed.has_value();
        const long number = parsed.value_or(0);
        if (key == "mode" && isNumber && number >= 1 && number <= 5) {
            readout.readoutMode = static_cast<int16_t>(number);
        } else if (key == "exposure-ms" && isNumber && number >= 1 && number <= 3'600'000) {
            readout.exposureMs = static_cast<int32_t>(number);
        } else if (key == "sub-frame" && isNumber && number >= 2 && number <= 4) {
            readout.subFrameChoice = static_cast<int16_t>(number);
        } else if (key.empty() && file.empty()) {
            file = value;
        } else {
            out << "camera-readout: bad argument " << a << "\n";
            return CommandResult::Failed;
        }
    }
    if (file.empty()) {
        out << "camera-readout: name the FITS file to write\n";
        return CommandResult::Failed;
    }
    // The camera is searched for only after the arguments have been checked, so a bad command line
    // never opens it.
    DeviceTable table;
    if (!EnsureCamera(state, table))
        return CommandResult::Failed;
    CameraContext camera{state.cameraLink, state.host, state.clock};
    // The time is read before the exposure, so the FITS start time is when the exposure began.
    const std::string start =
        UtDateTimeText(state.clock.NowMilliseconds(), state.fits.UtOffsetHours);
    if (TakeMainExposure(camera, state.frames, readout) != LinkStatus::Ok)
        return CommandResult::Failed;
    // Example: 2500 ms is stored as 2.5 seconds.
    state.fits.ExposureSeconds = readout.exposureMs / 1000.0;
    state.fits.ExposureStart = start;
    state.fits.ImageType = FrameType::Light;
    // The mosaic phase follows from the pixel and line offset settings together with this
    // readout's mode.
    state.fits.MosaicPhase = ReadoutMosaicPhase(state.settings.PixelOffset != 0,
                                                state.settings.LineOffset != 0, readout);
    if (WriteFits(state.host, file, state.frames, state.fits, false, false,
                  state.frames.FrameMode) != 0)
        return CommandResult::Failed;
    out << "wrote " << file << " (" << state.frames.Geometry.Width << " x "
        << state.frames.Geometry.Height << ", mode " << state.frames.ModeCharacter << ")\n";
    return CommandResult::Done;
}

// The telescope commands' route options change the settings of one run; nothing is saved.
#define TELESCOPE_ROUTE_HELP \
    "\n  route options: interface=lx200|socket route=com1|com2|pc com=1..7 (this run only)"
// save-plot histogram|row-profile ROW|3-d FILE: the drawing of a tool window, as the window
// would draw it now, in a text file or (FILE ending in .png) a picture.
CommandResult SavePlot(AppState& state, const std::vector<std::string>& args, std::ostream& out) {
    // row-profile takes ROW and FILE, the other plots only FILE. For example "row-profile 12
    // out.txt" is three arguments, "histogram out.txt" two.
    const std::size_t need = !args.empty() && args[0] == "row-profile" ? 3 : 2;
    if (args.size() != need) {
        out << "save-plot: give histogram FILE, row-profile ROW FILE or 3-d FILE\n";
        return CommandResult::Failed;
    }
    ToolReport report;
    if (args[0] == "histogram") {
        // The window's paint leaves the counters the histogram shows.
        state.display.BackgroundLevel = InteriorBackgroundLevel(state.frames);
        report = HistogramReport(state.frames.DisplayHistogram);
    } else if (args[0] == "row-profile") {
        const std::optional<long> row = ParseWholeNumber(args[1]);
        // Rows outside 0..LastRow of the current image, or a non-number, stop the command before
        // anything is drawn.
        if (!row || *row < 0 || *row > state.frames.Geometry.LastRow) {
            out << "save-plot: row " << args[1] << " is not on the image\n";
            return CommandResult::Failed;
        }
        report = RowProfileReport(state.frames, static_cast<int32_t>(*row));
    } else if (args[0] == "3-d") {
        int32_t lastHeight = 0;
        // Each traced line continues from the height the previous one left in lastHeight, so the
        // lines must be traced in order from first to last.
        for (int line = kThreeDFirstLine; line <= kThreeDLastLine; ++line) {
            ToolReport trace = ThreeDTrace(state.frames, line, lastHeight);
            report.lines.insert(report.lines.end(), trace.lines.begin(), trace.lines.end());
        }
        report.canvasWidth = kThreeDWidth;
        report.canvasHeight = kThreeDHeight;
    } else {
        out << "save-plot: no plot called " << args[0] << "\n";
        return CommandResult::Failed;
    }
    const std::string& file = args.back();
    // The ending is compared case-sensitively, and the name must be longer than ".png" itself;
    // other names get the text form.
    const bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    if (!WritePlotFile(file, png ? PlotPng(report) : PlotText(report))) {
        out << "save-plot: could not write " << file << "\n";
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

// click X Y: the left button released over image column X, row Y of the unscrolled picture.
CommandResult Click(AppState& state, const std::vector<std::string>& args, std::ostream& out) {
    // Anything but exactly two whole numbers in 0..65535 gives the usage message.
    const auto x = args.size() == 2 ? ParseWholeNumber(args[0]) : std::nullopt;
    const auto y = args.size() == 2 ? ParseWholeNumber(args[1]) : std::nullopt;
    if (!x || !y || *x < 0 || *y < 0 || *x > 65535 || *y > 65535) {
        out << "click: give the column and the row, e.g. click 100 120\n";
        return CommandResult::Failed;
    }
    // A zero scroll offset makes the given column and row image coordinates directly.
    const ClickOutcome outcome =
        LeftButtonUp(state.mouse, state.frames, state.host,
                     {static_cast<int32_t>(*x), static_cast<int32_t>(*y)}, {0, 0});
    // A click outside the picture counts as a failed command; any other outcome is Done.
    return outcome == ClickOutcome::Outside ? CommandResult::Failed : CommandResult::Done;
}

// The fields and buttons of the open "MERGE IMAGES" window, in the order given.
CommandResult MergeWindow(AppState& state, const std::vector<std::string>& args,
                          std::ostream& out) {
    // The dialog model may still exist when the merge has ended, so both are required.
    if (!state.mergeDialog || !state.mouse.MergeActive) {
        out << "merge-images: the MERGE IMAGES window is not open\n";
        return CommandResult::Failed;
    }
    for (const auto& a : args) {
        const auto eq = a.find('=');
        // Default message for a word without "="; Set may replace it with its own reason.
        std::string error = "give fields as name=value";
        if (eq == std::string::npos ||
            !state.mergeDialog->Set(a.substr(0, eq), a.substr(eq + 1), error)) {
            out << "merge-images: " << error << "\n";
            return CommandResult::Failed;
        }
    }
    // The window rebuilds a merged picture at its next paint; here nothing paints.
    if (state.display.RebuildPending) {
        // Cleared before rebuilding, so a rebuild requested during the rebuild is not lost.
        state.display.RebuildPending = 0;
        RebuildDisplay(state);
    }
    return CommandResult::Done;
}

// What an exposure run does to each new frame when auto-processing is on, for the current image.
CommandResult AutoProcessCurrent(AppState& state, const std::vector<std::string>&, std::ostream&) {
    // Runs on the image that is current now, not on a new frame.
    AutoProcess(state);
    return CommandResult::Done;
}

// The order here is the order help lists them. Entries without a true fourth field refuse
// arguments.
constexpr BatchOnlyCommand kBatchOnlyCommands[] = {
    {"show-settings", "prints every stored program setting as name = value", &ShowSettings},
    {"camera-info", "finds the camera (when none is open) and reports its link and interfaces",
     &CameraInfo},
    {"install-udev-rule",
     "install-udev-rule [vendor=XXXX] [product=XXXX] [file=PATH]\n"
     "  as root: lets the person at the seat open the camera of camera-ids.txt (udev rule in\n"
     "  /etc/udev/rules.d/70-qdm-r4c.rules)",
     &InstallUdevRule, true},
    {"camera-readout",
     "camera-readout [mode=1..5] [exposure-ms=N] [sub-frame=2..4] FILE\n"
     "  takes one exposure (mode 1 full, 2..4 binned, 5 sub-frame; 1000 ms unless given) and\n"
     "  writes it as a FITS file",
     &CameraReadout, true},
    {"telescope-pulse",
     "telescope-pulse direction=n|s|e|w ms=N [route options]\n"
     "  one guide pulse: LX200 move and stop, or the camera's guide port (interface=socket)\n"
     "  with its fixed pauses" TELESCOPE_ROUTE_HELP,
     &TelescopePulse, true},
    {"telescope-move",
     "telescope-move direction=n|s|e|w [ms=N] [rate=guide|centre|find|slew] [route options]\n"
     "  moves the mount for N ms (1000 unless given; centre rate unless given), then stops "
     "it" TELESCOPE_ROUTE_HELP,
     &TelescopeMove, true},
    {"telescope-stop",
     "telescope-stop [route options]\n  stops every motion of the mount" TELESCOPE_ROUTE_HELP,
     &TelescopeStop, true},
    {"telescope-goto",
     "telescope-goto messier=N | cngc=N | star=N | ra=HH:MM dec=[-]DD:MM [route options]\n"
     "  selects the object or target and slews to it; prints the mount's "
     "answers" TELESCOPE_ROUTE_HELP,
     &TelescopeGoTo, true},
    {"filter-wheel",
     "filter-wheel position=1..7 [route options]\n  turns the filter wheel to a "
     "position" TELESCOPE_ROUTE_HELP,
     &FilterWheelMove, true},
    {"guide-train",
     "guide-train [kind=telescope|ao] [pick=X,Y] [unit=hundredths|tenths|seconds] [value=N]\n"
     "  takes a guider frame (the exposure as given, else the guider dialog's), picks the star\n"
     "  at X,Y on it (else the brightest star away from the edges) and runs the guider dialog's\n"
     "  telescope or AO training; prints what it found, which is kept and saved as the dialog\n"
     "  does. Pulses go by the telescope interface of set-program-defaults",
     &GuideTrain, true},
    {"guide",
     "guide cycles=N | seconds=S [log=FILE] [mode=T|A] [pick=X,Y] [unit=...] [value=N]\n"
     "  guides with the guider camera on a star picked afresh as guide-train does (a training\n"
     "  moves it), until N guide cycles or S seconds have run or the star is lost;\n"
     "  mode T corrects with the telescope drives and A with the AO unit (this command only;\n"
     "  the guider dialog's choice otherwise), with the trained or default values the dialog\n"
     "  chose. Prints the star's RMS offset, and adds one line a cycle to the end of FILE as\n"
     "  it guides: time ms, phase, x y, dx dy, and each axis's direction with ms of pulse or AO\n"
     "  steps. Needs a telescope interface: set-program-defaults\n"
     "  telescope-interface=autoguider-socket.\n"
     "  There is no guide-stop: guiding has ended before the next command starts",
     &Guide, true},
    {"save-plot",
     "save-plot histogram FILE | row-profile ROW FILE | 3-d FILE\n"
     "  writes the drawing of the histogram, the profile of a row or the 3-D plot of the current\n"
     "  image: one shape a line as text, or a PNG picture when FILE ends in .png",
     &SavePlot, true},
    {"click",
     "click X Y\n"
     "  a left click on the picture at image column X, row Y (not scrolled), as the mouse gives\n"
     "  it: a star marked while merging, a position picked while a pick is armed",
     &Click, true},
    {"merge-images",
     "merge-images [average=0|1] [special-average=0|1] [superimpose=0|1] [centre=0|1]\n"
     "             [merge=1] [cancel=1] [help=1]\n"
     "  sets the check boxes and presses the buttons of the open MERGE IMAGES window, in order.\n"
     "  Merging two files, the star at (100, 120) in the first and (105, 117) in the second:\n"
     "  open base.fit -- merge-two-images-together -- click 100 120 -- open other.fit\n"
     "    -- click 105 117 -- merge-images average=1 merge=1 -- save-as-fits-file merged.fit",
     &MergeWindow, true},
    {"auto-process",
     "applies the auto-processing choices (set-auto-processing) to the current image, as an\n"
     "  exposure run does to each new frame",
     &AutoProcessCurrent},
};
#undef TELESCOPE_ROUTE_HELP

// Exact, case-sensitive name match; null when the name is not batch-only.
const BatchOnlyCommand* FindBatchOnly(std::string_view name) {
    for (const auto& c : kBatchOnlyCommands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

// A word counts as a field only when a non-empty name of lower-case letters, digits and hyphens
// precedes "=". Example: "exposure-ms=5" is a field, while "C:=x" or "/tmp/a=b" is queued as a
// file.
bool IsFieldArgument(const std::string& arg) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    for (std::size_t i = 0; i < eq; ++i) {
        const auto c = static_cast<unsigned char>(arg[i]);
        if (!(std::islower(c) || std::isdigit(c) || c == '-'))
            return false;
    }
    return true;
}

// Example: open "my file.fit" # note gives open and my file.fit. A quote may sit mid-word, so a"b
// c"d gives ab cd, and "" alone gives an empty word.
std::vector<std::string> SplitLine(const std::string& line) {
    // Words split at blanks; double quotes keep blanks (and "#") inside a word; a "#" outside
    // quotes starts a comment.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool have = false;
    for (char c : line) {
        if (c == '#' && !quoted)
            break;
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (have)
                words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    if (have)
        words.push_back(word);
    return words;
}

}  // namespace

// Appends to `invocations` without clearing it. Each non-blank line becomes one command whose
// first word is the name and the rest its arguments; lines are never joined.
bool ReadScript(const std::string& path, std::vector<Invocation>& invocations, std::string& error) {
    InputFile in(path);
    // A negative length covers both a file that could not be opened and one whose length could not
    // be taken.
    const long long length = in.ok() ? in.Length() : -1;
    if (length < 0) {
        error = "cannot read script " + path + ": not a readable plain file";
        return false;
    }
    if (length > kMaxScriptBytes) {
        error = "cannot read script " + path + ": longer than a script can be";
        return false;
    }
    // The whole script is read at once, so the size check above bounds the memory used.
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!in.Read(text.data(), text.size())) {
        error = "cannot read script " + path;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto words = SplitLine(line);
        if (words.empty())
            continue;
        invocations.push_back({words[0], {words.begin() + 1, words.end()}});
    }
    return true;
}

namespace {

// What the tool windows the command opened or changed show in their fields, window by window.
void PrintToolWindows(const ScriptHost& host, std::ostream& out) {
    // Windows without fields are skipped. A multi-line value is printed under "name:" with each
    // line indented further.
    for (const ToolReport& report : host.publishedReports()) {
        if (report.fields.empty())
            continue;
        out << report.window << "\n";
        for (const auto& [name, value] : report.fields) {
            if (value.find('\n') == std::string::npos) {
                out << "  " << name << " = " << value << "\n";
                continue;
            }
            out << "  " << name << ":\n";
            std::istringstream lines(value);
            std::string line;
            while (std::getline(lines, line))
                out << "    " << line << "\n";
        }
    }
}

// False for an unknown command.
bool PrintHelp(const CommandTable& table, AppState& state, const std::string& name,
               std::ostream& out, std::ostream& err) {
    // With no name it lists the table commands that have a handler, with their argument text, then
    // the batch-only names without their help.
    if (name.empty()) {
        out << kUsage << "\ncommands:\n";
        for (const auto& c : table.commands()) {
            if (c.name.empty() || !c.handler)
                continue;
            out << "  " << c.name;
            if (!c.arguments.empty())
                out << " " << c.arguments;
            out << "\n";
        }
        for (const auto& c : kBatchOnlyCommands)
            out << "  " << c.name << "\n";
        return true;
    }
    // Batch-only commands are looked up first, so one of them wins over a table command of the
    // same name.
    if (const BatchOnlyCommand* b = FindBatchOnly(name)) {
        out << b->name << "\n  " << b->help << "\n";
        return true;
    }
    const Command* c = table.FindByName(name);
    if (c == nullptr) {
        err << "unknown command: " << name << "\n";
        return false;
    }
    out << c->name;
    if (!c->arguments.empty())
        out << " " << c->arguments;
    out << "\n  menu: " << c->menuText << "\n";
    if (!c->hint.empty())
        out << "  " << c->hint << "\n";
    if (!c->handler)
        out << "  (not available yet)\n";
    if (c->dialog) {
        // The dialog model is built only to show its fields and their current values; nothing is
        // applied.
        auto model = c->dialog(state);
        out << "  dialog \"" << model->Caption() << "\" fields (name=value):\n";
        for (const auto& f : model->Fields()) {
            out << "    " << f.name;
            // Radio buttons are chosen by their captions in name form.
            const bool choice = !f.choices.empty();
            if (choice) {
                out << " (";
                for (std::size_t i = 0; i < f.choices.size(); ++i)
                    out << (i ? "|" : "") << CommandName(f.choices[i]);
                out << ")";
            }
            if (f.kind == DialogField::Kind::Button) {
                out << "  (a button: any value presses it)\n";
                continue;
            }
            if (f.kind == DialogField::Kind::Hold) {
                out << "  (a held button: 1 presses it, 0 releases it)\n";
                continue;
            }
            // The current value is converted to name form for choice fields, so it matches one of
            // the listed choices.
            const std::string value = model->Get(f.name);
            out << "  [" << (choice ? CommandName(value) : value) << "]\n";
        }
    }
    return true;
}

}  // namespace

// Returns 0 when every command finished, 1 when one was refused, failed or terminated, and 2 for a
// usage error. Usage errors found before start-up stop the run before any command executes.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ProgramOptions options;
    std::string scriptFile;
    std::size_t i = 0;
    std::string optionError;
    // Program options and --script may be interleaved; each --script replaces the earlier one. A
    // --script with no file after it ends option parsing and is then taken as a command name.
    while (true) {
        if (!ParseProgramOptions(args, i, options, optionError)) {
            err << optionError << "\n" << kUsage;
            return 2;
        }
        if (i < args.size() && args[i] == "--script" && i + 1 < args.size()) {
            scriptFile = args[i + 1];
            i += 2;
        } else if (i < args.size() && (args[i] == "--help" || args[i] == "-h")) {
            out << kUsage;
            return 0;
        } else {
            break;
        }
    }

    // Script commands run before any given on the command line.
    std::vector<Invocation> invocations;
    if (!scriptFile.empty()) {
        std::string error;
        if (!ReadScript(scriptFile, invocations, error)) {
            err << error << "\n";
            return 2;
        }
    }
    // Each "--" starts a new command, and repeated "--" are skipped. The word after a separator is
    // the name and the words up to the next separator its arguments.
    for (; i < args.size(); ++i) {
        if (args[i] == "--")
            continue;
        Invocation inv{args[i], {}};
        while (i + 1 < args.size() && args[i + 1] != "--")
            inv.args.push_back(args[++i]);
        invocations.push_back(std::move(inv));
    }
    if (invocations.empty()) {
        err << kUsage;
        return 2;
    }

    ScriptHost host(&err);
    Program program(options, host);
    AppState& state = program.state();
    const CommandTable& table = program.commands();

    // help counts only as the first command; everything after it is ignored, as are its arguments
    // beyond the first.
    if (invocations.front().name == "help") {
        const auto& a = invocations.front().args;
        return PrintHelp(table, state, a.empty() ? std::string() : a.front(), out, err) ? 0 : 2;
    }
    // Every name is checked before start-up, so a misspelt later command stops the run with status
    // 2 before anything has run.
    for (const auto& inv : invocations) {
        if (const BatchOnlyCommand* b = FindBatchOnly(inv.name)) {
            if (!inv.args.empty() && !b->takesArguments) {
                err << b->name << ": takes no arguments\n";
                return 2;
            }
            continue;
        }
        const Command* c = table.FindByName(inv.name);
        if (c == nullptr) {
            err << "unknown command: " << inv.name << "\n";
            return 2;
        }
        if (!c->handler) {
            err << inv.name << ": not available in this version\n";
            return 2;
        }
    }

    // An interrupt ends the running command as a key press would. Between commands,
    // TerminationAsked below stops the run.
    ScriptHost::TakeInterruptAsPress();
    // Start-up follows validation, so a usage error never starts the program.
    program.StartUp();
    for (const auto& inv : invocations) {
        // Terminated: the command in hand ended as at a key press, with its frames kept.
        if (ScriptHost::TerminationAsked()) {
            err << "qdm-r4c-cli: terminated (SIGTERM); " << inv.name
                << " and the commands after it were not run\n";
            return 1;
        }
        if (const BatchOnlyCommand* b = FindBatchOnly(inv.name)) {
            // Cleared so that the host's record holds only this command's output.
            host.ClearRecord();
            if (b->run(state, inv.args, out) != CommandResult::Done)
                return 1;
            continue;
        }
        // Validation above guarantees that this lookup succeeds.
        const Command& c = *table.FindByName(inv.name);
        std::vector<std::pair<std::string, std::string>> fields;
        // Field-shaped words go to the dialog, and every other word is queued as a file for the
        // command's file prompts, in order.
        for (const auto& a : inv.args) {
            if (IsFieldArgument(a)) {
                const auto eq = a.find('=');
                fields.emplace_back(a.substr(0, eq), a.substr(eq + 1));
            } else {
                host.QueueFile(a);
            }
        }
        // A command with a dialog always gets a queued entry, even without fields. A command
        // without one gets an entry only when fields were given, and DiscardDialogs then counts it
        // as stray.
        if (!fields.empty() || c.dialog)
            host.QueueDialog(std::move(fields));
        host.ClearRecord();
        // Without a window nothing paints, and the paint leaves the counters the histogram
        // window shows: take its estimate now, as the window would have before the choice.
        if (c.id == CommandId::Histogram)
            state.display.BackgroundLevel = InteriorBackgroundLevel(state.frames);
        // Checked after the arguments are queued; the queues are not emptied on this early return.
        if (!table.IsEnabled(c, state)) {
            err << c.name << ": not available now\n";
            return 1;
        }
        const CommandResult result = c.handler(state);
        PrintToolWindows(host, out);
        for (const auto& e : host.scriptErrors())
            err << c.name << ": " << e << "\n";
        // Remembered now because the host's error list is read again below, after further host
        // calls.
        const bool scriptProblem = !host.scriptErrors().empty();
        // A command refused before it asked for its file leaves the file unused: that is the
        // refusal (status 1), not a mistake in the command line. After a command that ran, a
        // file it never asked for is one.
        const bool refused = result != CommandResult::Done;
        const bool leftovers = host.unusedFiles() > 0 && !refused;
        // Every unused file is taken off the queue, so none carries over to the next command. It
        // is reported only when the command did not refuse.
        while (host.unusedFiles() > 0) {
            auto extra = host.AskFileName({});
            if (!refused)
                err << c.name << ": unexpected argument " << extra->path << "\n";
        }
        // Fields given to a command that never opened its dialog (it stopped before) are dropped;
        // fields for a command without any dialog are a usage error.
        const bool strayFields = host.DiscardDialogs() > 0 && !c.dialog;
        if (strayFields)
            err << c.name << ": this command takes no name=value fields\n";
        // A usage error (2) takes precedence over the command's own failure (1).
        if (scriptProblem || leftovers || strayFields)
            return 2;
        if (result != CommandResult::Done)
            return 1;
    }
    // Reached only when every command returned Done.
    return 0;
}

}  // namespace qdm
