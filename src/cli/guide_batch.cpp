/*
 * Runs two batch commands that drive the guider dialog without a window: guide-train trains the
 * telescope drives or the AO unit, and guide guides for a set number of cycles or seconds. Each
 * command reads key=value arguments and checks that a camera is found. It then sets the dialog's
 * exposure boxes and takes a frame, clicking a star as a person would. Guiding copies the dialog's
 * exposure and the stored training into a GuiderGuiding and switches the settings' guiding mode
 * for this run only. A per-cycle callback feeds an optional log file and an RMS offset sum.
 */
#include "cli/guide_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "camera/camera_commands.h"
#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/telescope_link.h"
#include "core/field_parse.h"
#include "core/frame_store.h"
#include "platform/log_file.h"

namespace qdm {
namespace {

using Fields = std::map<std::string, std::string>;

// Half the side of the box whose light picks the brightest star: a hot pixel is one bright
// sample, a star spreads over several, so the box sum prefers the star.
constexpr int32_t kPickBox = 2;
// The training moves the star some twenty pixels from where it was picked; a star picked this
// far inside the search box's own margin keeps every step on the frame.
constexpr int32_t kPickMargin = 40;
// Upper bounds for guide's cycles= and seconds=; seven days is 604,800 s, and times 1000 that is
// 604,800,000 ms, which still fits the uint32_t maxMs.
constexpr long kMostCycles = 1'000'000;
constexpr long kMostSeconds = 7 * 24 * 3600;

// Each argument must be key=value with a known key given once: "value" with no "=" gets an empty
// key and is refused, and so is "value=2 value=3". The first bad argument stops the scan, leaving
// fields partly filled. An empty value such as "log=" passes here and is left to the caller.
bool ReadFields(const char* command, const std::vector<std::string>& args,
                const std::set<std::string>& known, Fields& fields, std::ostream& out) {
    for (const auto& a : args) {
        const auto eq = a.find('=');
        const std::string key = eq == std::string::npos ? std::string() : a.substr(0, eq);
        if (key.empty() || known.count(key) == 0 || fields.count(key) != 0) {
            out << command << ": bad argument " << a << "\n";
            return false;
        }
        fields[key] = a.substr(eq + 1);
    }
    return true;
}

// The camera must be found before any dialog frame is taken; otherwise the command fails with this
// message.
bool ReadyCamera(const char* command, AppState& state, std::ostream& out) {
    if (FindCamera(state))
        return true;
    out << command << ": no camera, so no guider frames\n";
    return false;
}

// The exposure boxes of the guider dialog, as given.
bool SetExposure(const char* command, GuiderDialog& dialog, const Fields& fields,
                 std::ostream& out) {
    // Only boxes present in fields are set, unit before value. The dialog's own refusal text is
    // reported.
    for (const char* name : {"unit", "value"}) {
        const auto it = fields.find(name);
        std::string error;
        if (it != fields.end() && !dialog.Set(name, it->second, error)) {
            out << command << ": " << error << "\n";
            return false;
        }
    }
    return true;
}

// The unit text maps to a range letter: "Hundredths" gives 'h', "Tenths" gives 't', and anything
// else gives 's'. A value box that is not a whole number falls back to 1. Bin and clear come from
// the settings flags, where any nonzero value means true.
GuiderExposure DialogExposure(const GuiderDialog& dialog, const ProgramSettings& s) {
    const std::string unit = dialog.Get("unit");
    GuiderExposure e;
    e.range = unit == "Hundredths" ? 'h' : unit == "Tenths" ? 't' : 's';
    e.value = static_cast<int32_t>(ParseWholeNumber(dialog.Get("value")).value_or(1));
    e.bin2x2 = s.GuiderBin2x2 != 0;
    e.clearCamera = s.GuiderClearCamera != 0;
    return e;
}

// Sums a 5x5 box (kPickBox on each side) at every pixel at least margin from each edge and keeps
// the first strictly largest sum, so a tie keeps the earlier, upper-left spot. If the margin
// leaves no pixels or every sum is zero, the frame centre is returned. The box reaches kPickBox
// beyond the scanned range, so margin must be at least kPickBox.
IntPair BrightestStar(const uint16_t* frame, int32_t margin) {
    IntPair best{kGuideWidth / 2, kGuideHeight / 2};
    uint32_t most = 0;
    for (int32_t y = margin; y < kGuideHeight - margin; ++y) {
        for (int32_t x = margin; x < kGuideWidth - margin; ++x) {
            uint32_t sum = 0;
            for (int32_t dy = -kPickBox; dy <= kPickBox; ++dy) {
                const uint16_t* row = frame + static_cast<std::ptrdiff_t>(y + dy) * kGuideWidth;
                for (int32_t dx = -kPickBox; dx <= kPickBox; ++dx)
                    sum += row[x + dx];
            }
            if (sum > most) {
                most = sum;
                best = {x, y};
            }
        }
    }
    return best;
}

// "10,20" gives {10,20}. Text with no comma, a part that is not a whole number, or a value that is
// negative or off the frame gives nullopt.
std::optional<IntPair> ParsePoint(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const auto x = ParseWholeNumber(std::string_view(text).substr(0, comma));
    const auto y = ParseWholeNumber(std::string_view(text).substr(comma + 1));
    if (!x || !y || *x < 0 || *y < 0 || *x >= kGuideWidth || *y >= kGuideHeight)
        return std::nullopt;
    return IntPair{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

// Takes a guider frame with the dialog's Start and clicks the star on its picture, as a person
// would: at `pick=X,Y` when given, else on the brightest star.
bool PickStar(const char* command, AppState& state, GuiderDialog& dialog, const Fields& fields,
              std::ostream& out) {
    // The pick is parsed before Start is pressed, so a bad pick fails without taking a frame.
    std::optional<IntPair> at;
    if (const auto it = fields.find("pick"); it != fields.end()) {
        at = ParsePoint(it->second);
        if (!at) {
            out << command << ": pick is X,Y on the guider frame (0.." << kGuideWidth - 1 << ", 0.."
                << kGuideHeight - 1 << ")\n";
            return false;
        }
    }
    std::string error;
    // Start takes the frame and select-guide-star arms the click. The brightest-star search below
    // reads the frame, so it must come after Start.
    if (!dialog.Set("start", "1", error) || !dialog.Set("select-guide-star", "1", error)) {
        out << command << ": " << error << "\n";
        return false;
    }
    if (!at) {
        // With a mask radius of 10, candidates stay 50 pixels inside each edge.
        const int32_t margin = state.settings.GuideMaskRadius + kPickMargin;
        at = BrightestStar(state.frames.GuideFrame(), margin);
    }
    // Frame coordinates are shifted by the picture's origin to become dialog click coordinates.
    dialog.Release(at->x + kGuiderPictureX, at->y + kGuiderPictureY);
    if (!dialog.Picked()) {
        out << command << ": no star could be picked at " << at->x << "," << at->y << "\n";
        return false;
    }
    const StarPosition& p = state.stars.GuiderStarRef;
    // The position prints as whole and tenths, so whole 12 with tenths 3 reads 12.3.
    out << "guide star at " << p.whole.x << "." << p.tenths.x << ", " << p.whole.y << "."
        << p.tenths.y << "\n";
    return true;
}

void PrintTelescopeTraining(const TelescopeTraining& t, std::ostream& out) {
    // The text is written into a fixed buffer; snprintf cuts anything past 255 characters.
    char text[256];
    std::snprintf(text, sizeof text,
                  "telescope training: RA %d,%d (%d px/s), Dec %d,%d (%d px/s), backlash RA %d "
                  "Dec %d px, angle %.3f rad, quadrant %d\n",
                  t.TrainedRa.x, t.TrainedRa.y, t.TrainedRaRate, t.TrainedDec.x, t.TrainedDec.y,
                  t.TrainedDecRate, t.TrainedRaBacklash.magnitude, t.TrainedDecBacklash.magnitude,
                  t.TrainedAngle, t.TrainedQuadrant);
    out << text;
}

void PrintAoTraining(const AoTraining& a, std::ostream& out) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "AO training: RA %d,%d px, Dec %d,%d px a tilt of %d steps, steps per pixel "
                  "x %d y %d\n",
                  a.ra.x, a.ra.y, a.dec.x, a.dec.y, kAoTrainingSteps, a.AoStepsPerPixelLatestX,
                  a.AoStepsPerPixelLatestY);
    out << text;
}

const char* EndName(GuideEnd end) {
    switch (end) {
        case GuideEnd::Refused:
            return "refused";
        case GuideEnd::Stopped:
            return "at its limit";
        case GuideEnd::Lost:
            return "star lost";
        case GuideEnd::LinkFailed:
            return "camera link failed";
    }
    // Reached only for a GuideEnd value the switch does not name.
    return "?";
}

// Written once, when the log is opened, ahead of any cycle lines.
constexpr const char* kLogHeader =
    "# time-ms phase x y dx dy x-dir x-amount y-dir y-amount\n"
    "# time since guiding began; phase S stabilising, G guiding; the star's measured position\n"
    "# and its offset (reference - measured), in guider pixels; each axis's correction: the\n"
    "# direction letter and the pulse in ms (telescope) or the tilt in AO steps, - 0 for none;\n"
    "# a cycle whose search box held no star reads \"star lost\" after its phase, nothing sent\n";

// Times are relative to startMs; unsigned subtraction still gives the right gap if the millisecond
// count wraps once. Offsets are in thousandths of a pixel, so dx 1500 prints 1.500. An axis that
// sends nothing prints "- 0".
std::string LogLine(const GuideCycle& c, uint32_t startMs) {
    const auto letter = [](const AxisOrder& o) { return o.Sends() ? o.direction : '-'; };
    const auto amount = [](const AxisOrder& o) { return o.Sends() ? o.amount : 0; };
    char line[160];
    if (c.starLost) {
        std::snprintf(line, sizeof line, "%u %c %s\n", c.timeMs - startMs,
                      c.stabilising ? 'S' : 'G', kStarLostText);
        return line;
    }
    std::snprintf(line, sizeof line, "%u %c %.1f %.1f %.3f %.3f %c %d %c %d\n", c.timeMs - startMs,
                  c.stabilising ? 'S' : 'G', c.measured.whole.x + c.measured.tenths.x * 0.1,
                  c.measured.whole.y + c.measured.tenths.y * 0.1, c.offset.dx / 1000.0,
                  c.offset.dy / 1000.0, letter(c.correction.x), amount(c.correction.x),
                  letter(c.correction.y), amount(c.correction.y));
    return line;
}

}  // namespace

// Reads arguments, checks the camera, sets exposure and picks a star, then presses train or
// ao-train. Success is judged only by the trained flag being set again afterwards.
CommandResult GuideTrain(AppState& state, const std::vector<std::string>& args, std::ostream& out) {
    Fields fields;
    if (!ReadFields("guide-train", args, {"kind", "pick", "unit", "value"}, fields, out))
        return CommandResult::Failed;
    // With no kind= given, the telescope is trained.
    const std::string kind = fields.count("kind") ? fields["kind"] : "telescope";
    if (kind != "telescope" && kind != "ao") {
        out << "guide-train: kind is telescope or ao\n";
        return CommandResult::Failed;
    }
    if (!ReadyCamera("guide-train", state, out))
        return CommandResult::Failed;
    GuiderDialog dialog(state);
    if (!SetExposure("guide-train", dialog, fields, out) ||
        !PickStar("guide-train", state, dialog, fields, out))
        return CommandResult::Failed;
    std::string error;
    // A training that is abandoned leaves the results as they were; cleared here, the flag
    // tells whether this one completed.
    if (kind == "telescope") {
        // The copy is restored if the flag is still false afterwards, so an abandoned run leaves
        // the earlier training in force.
        const TelescopeTraining before = state.guiderTraining;
        state.guiderTraining.Trained = false;
        // The return of Set is not checked; the Trained flag alone decides the outcome.
        dialog.Set("train", "1", error);
        if (!state.guiderTraining.Trained) {
            state.guiderTraining = before;
            out << "guide-train: the telescope training was abandoned\n";
            return CommandResult::Failed;
        }
        PrintTelescopeTraining(state.guiderTraining, out);
    } else {
        const AoTraining before = state.aoTraining;
        state.aoTraining.AoTrained = false;
        // This mirrors the telescope branch, using the AO training and its AoTrained flag.
        dialog.Set("ao-train", "1", error);
        if (!state.aoTraining.AoTrained) {
            state.aoTraining = before;
            out << "guide-train: the AO training was abandoned\n";
            return CommandResult::Failed;
        }
        PrintAoTraining(state.aoTraining, out);
    }
    return CommandResult::Done;
}

CommandResult Guide(AppState& state, const std::vector<std::string>& args, std::ostream& out) {
    Fields fields;
    if (!ReadFields("guide", args, {"cycles", "seconds", "log", "mode", "pick", "unit", "value"},
                    fields, out))
        return CommandResult::Failed;
    // Exactly one of cycles= and seconds= must be given; both, neither, zero, or over the bound is
    // refused. For example, seconds=3600 becomes maxMs 3,600,000.
    const bool byCycles = fields.count("cycles") != 0;
    const std::optional<long> limit = byCycles ? ParseWholeNumber(fields["cycles"])
                                      : fields.count("seconds")
                                          ? ParseWholeNumber(fields["seconds"])
                                          : std::nullopt;
    if ((byCycles && fields.count("seconds") != 0) || !limit || *limit < 1 ||
        *limit > (byCycles ? kMostCycles : kMostSeconds)) {
        out << "guide: give cycles=1.." << kMostCycles << " or seconds=1.." << kMostSeconds << "\n";
        return CommandResult::Failed;
    }
    ProgramSettings& s = state.settings;
    // With no mode= given, the stored guiding mode is used.
    char mode = s.GuidingMode;
    if (const auto it = fields.find("mode"); it != fields.end()) {
        if (it->second != "T" && it->second != "A") {
            out << "guide: mode is T (telescope drives) or A (AO unit)\n";
            return CommandResult::Failed;
        }
        mode = it->second[0];
    }
    if (fields.count("log") != 0 && fields["log"].empty()) {
        out << "guide: log needs a file name\n";
        return CommandResult::Failed;
    }
    if (!ReadyCamera("guide", state, out))
        return CommandResult::Failed;
    // The log is written as guiding runs, a line a cycle, so that a run cut short keeps all but
    // its last seconds; a log that cannot be written is refused before guiding starts.
    LogFile log;
    const auto logPath = fields.find("log");
    if (logPath != fields.end()) {
        // The log is opened before any frame is taken, so an unwritable path costs no exposure.
        if (!log.Open(logPath->second, state.clock.Milliseconds())) {
            out << "guide: could not write the guide log " << logPath->second << "\n";
            return CommandResult::Failed;
        }
        log.Add(kLogHeader, state.clock.Milliseconds());
    }
    GuiderDialog dialog(state);
    if (!SetExposure("guide", dialog, fields, out))
        return CommandResult::Failed;
    // Always a fresh pick: a training ends with the star some way from where it was picked.
    if (!PickStar("guide", state, dialog, fields, out))
        return CommandResult::Failed;

    GuiderGuiding g;
    // The exposure is read back from the dialog after SetExposure, so it holds the given unit and
    // value or else the dialog's own.
    g.exposure = DialogExposure(dialog, s);
    g.telescope = state.guiderTraining;
    const AoTraining& ao = state.aoTraining;
    // Trained steps per pixel are used only when AO training completed and is set to be used;
    // otherwise the default left-right and up-down values apply.
    g.aoStepsPerPixel = ao.AoTrained && ao.AoUseTrained
                            ? IntPair{ao.AoStepsPerPixelLatestX, ao.AoStepsPerPixelLatestY}
                            : IntPair{s.AoDefaultLeftRight, s.AoDefaultUpDown};
    if (byCycles)
        g.maxCycles = static_cast<int32_t>(*limit);
    else
        g.maxMs = static_cast<uint32_t>(*limit) * 1000u;

    // Taken after the pick, so log times and the printed duration leave out the pick.
    const uint32_t startMs = state.clock.Milliseconds();
    double squaresX = 0;
    double squaresY = 0;
    int32_t guided = 0;
    // The mode given holds for this command only, as the dialog's toggle is not pressed.
    const char savedMode = s.GuidingMode;
    // The route check and the loop read the mode from settings, so it is set before both and
    // restored on every path below.
    s.GuidingMode = mode;
    if (!GuideRouteAnswers(state, mode == 'A')) {
        s.GuidingMode = savedMode;
        out << "guide: refused: the corrections could not reach the "
            << (mode == 'A' ? "AO unit" : "mount") << "\n";
        return CommandResult::Failed;
    }
    // Every cycle is logged, but only guiding cycles with a star feed the RMS sums and the count.
    const GuideLoopResult result = RunGuiderGuiding(state, g, [&](const GuideCycle& c) {
        log.Add(LogLine(c, startMs), state.clock.Milliseconds());
        if (c.stabilising || c.starLost)
            return;
        // The squares are summed in double so large offsets cannot overflow an integer.
        squaresX += static_cast<double>(c.offset.dx) * c.offset.dx;
        squaresY += static_cast<double>(c.offset.dy) * c.offset.dy;
        ++guided;
    });
    s.GuidingMode = savedMode;

    char text[200];
    std::snprintf(text, sizeof text, "guided %d cycles in %.1f s through the %s: ended %s\n",
                  result.cycles, (state.clock.Milliseconds() - startMs) / 1000.0,
                  mode == 'A' ? "AO unit" : "telescope drives", EndName(result.end));
    out << text;
    if (guided > 0) {
        // Offsets are in thousandths: dx of 3000 and -4000 gives (9e6+16e6)/2 = 12.5e6, whose root
        // is about 3535.5, printed as 3.536 px.
        const double rx = std::sqrt(squaresX / guided) / 1000.0;
        const double ry = std::sqrt(squaresY / guided) / 1000.0;
        std::snprintf(text, sizeof text, "RMS offset x %.3f y %.3f total %.3f px\n", rx, ry,
                      std::sqrt(rx * rx + ry * ry));
        out << text;
    }
    if (logPath != fields.end()) {
        // A log that fails to close fails the command even when guiding itself ended well.
        if (!log.Close()) {
            out << "guide: could not write the guide log " << logPath->second << "\n";
            return CommandResult::Failed;
        }
        out << "wrote the guide log " << logPath->second << "\n";
    }
    // Only reaching the cycle or time limit counts as done; a refused run, a lost star or a failed
    // link fails.
    return result.end == GuideEnd::Stopped ? CommandResult::Done : CommandResult::Failed;
}

}  // namespace qdm
