/*
 * Runs guider-camera guiding as a session around AppState. Start refuses without a telescope
 * interface, camera or picked reference; it then opens the Guiding Info report, clears the guider
 * head, measures the reference on a first frame and runs the stabilising steps. Cycle then runs
 * one guide step at a time: a frame is taken, the star is measured at the reference, and the
 * offset leaves as AO tilts or mount pulses through the GuiderRoute fixed at Start, or is counted
 * as a lost cycle that sends nothing. Start sets run.GuidingWithGuider; Close and
 * StopGuiderGuiding clear it, and RunGuiderGuiding's stop check ends the loop once it reads zero.
 */
#include "commands/guide_loop.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "commands/app_state.h"
#include "commands/telescope_link.h"
#include "core/extension_settings.h"
#include "core/messages.h"
#include "core/settings.h"
#include "guiding/ao_unit.h"

namespace qdm {
namespace {

// Colours for the Guiding Info drawing: red for the reference cross and the lost text, green for
// the offset cross, white for the plot's fill and black for its axes, ticks and labels.
constexpr ReportColour kWhite{255, 255, 255};
constexpr ReportColour kBlack{0, 0, 0};
constexpr ReportColour kRed{255, 0, 0};
constexpr ReportColour kGreen{0, 160, 0};
// The guider frame is drawn at this corner of the window's client area.
constexpr int32_t kFrameLeft = 8;
constexpr int32_t kFrameTop = 8;
// The movement plot is a kPlotSize square with its top-left corner here; the centre (578, 98) is
// that corner plus half the size, 528 + 50 and 48 + 50.
constexpr int32_t kPlotLeft = 528;
constexpr int32_t kPlotTop = 48;
constexpr int32_t kPlotCentreX = 578;
constexpr int32_t kPlotCentreY = 98;
constexpr int32_t kPlotSize = 100;
// Tick marks sit every 10 screen pixels out to this reach, so each axis gets eight of them, at
// ±10, ±20, ±30 and ±40.
constexpr int32_t kTickReach = 40;
// Half-length of a cross's arms in screen pixels.
constexpr int32_t kCrossArm = 7;
// Beyond this offset the cross would leave the square.
constexpr int32_t kPlotLimit = 4400;
// Size of the drawing area the report asks for.
constexpr int32_t kCanvasWidth = 640;
constexpr int32_t kCanvasHeight = 310;
// More lost cycles than this is a typing slip, not a wish to guide blind for hours.
constexpr int32_t kMostLostCycles = 1000;
constexpr const char* kStarLostEnd = "Guide star lost - guiding stopped";
constexpr const char* kNoStarAtStart = "No guide star in the search box";

// One decimal place: 12.34 gives "12.3" and -0.05 gives "-0.1" or "-0.0", depending on how
// snprintf rounds it.
std::string Format1(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", v);
    return text;
}

// Right-aligned in five characters: 42 gives "   42".
std::string Format5d(int32_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%5d", v);
    return text;
}

// Joins a whole-pixel part with a tenths part: whole 12 and tenths 3 give 12.3.
double Tenths(int32_t whole, int32_t tenths) {
    return whole + tenths * 0.1;
}

// Adds one horizontal and one vertical line through (x, y), each running from arm before the point
// to arm + 1 past it: at x = 100 the horizontal line runs from 93 to 108.
void Cross(ToolReport& r, int32_t x, int32_t y, ReportColour colour) {
    r.lines.push_back({x - kCrossArm, y, x + kCrossArm + 1, y, colour});
    r.lines.push_back({x, y - kCrossArm, x, y + kCrossArm + 1, colour});
}

}  // namespace

// The route a guider correction leaves by, chosen once per session.
class GuiderRoute {
  public:
    // AO mode ('A') sends tilts at rates taken from the settings and the guider training;
    // otherwise the LX200 interface ('l') sends pulses as commands, and any other interface sends
    // them through the guide port. session_ is declared before out_, so it is built first and its
    // context exists when the output is made from it.
    GuiderRoute(AppState& state, const GuiderGuiding& g) : session_(state) {
        SerialContext& c = session_.context();
        if (state.settings.GuidingMode == 'A') {
            out_ = std::make_unique<AoTilts>(c, GuiderRates(state.settings, g.telescope));
            ao_ = true;
        } else if (state.settings.TelescopeInterface == 'l') {
            out_ = std::make_unique<Lx200Pulses>(c);
        } else {
            out_ = std::make_unique<GuidePortPulses>(c);
        }
    }
    // Tells Step whether to work out AO tilts or mount pulses for the offset.
    bool Ao() const { return ao_; }
    GuideOutput& Out() { return *out_; }

  private:
    // Members are destroyed in reverse order, so out_ goes before the session whose context it was
    // built from.
    TelescopeSession session_;
    std::unique_ptr<GuideOutput> out_;
    bool ao_ = false;
};

// The guiding copy is kept for the session; only exposure_ is changed, so the caller's
// GuiderGuiding keeps its clearCamera flag.
GuiderSession::GuiderSession(AppState& state, GuiderGuiding guiding,
                             std::function<void(const GuideCycle&)> onCycle)
    : s_(state),
      g_(std::move(guiding)),
      onCycle_(std::move(onCycle)),
      camera_{state.cameraLink, state.host, state.clock} {
    exposure_ = g_.exposure;
    // The session clears the head itself where it wants it cleared.
    exposure_.clearCamera = false;
    // Read once here, so a change to the extension settings file during a session takes effect
    // only in the next one.
    lostLimit_ = LostCyclesLimit(state);
}

// A session dropped without Close still clears the flag and closes the window; Close does nothing
// when the session is not open.
GuiderSession::~GuiderSession() {
    Close();
}

std::optional<GuideEnd> GuiderSession::Start(const std::function<bool()>& stop) {
    // Both checks run before anything opens, so these refusals leave the flag and the window
    // untouched.
    if (s_.settings.TelescopeInterface == 'n' || !s_.cameraLink.CameraPresent()) {
        ShowMessage(s_.host, kMsgNoGuidanceMode);
        return GuideEnd::Refused;
    }
    // No pick has set the reference yet; a star at the frame's corner could not be measured.
    const IntPair ref = s_.stars.GuiderStarRef.whole;
    if (ref.x == 0 && ref.y == 0) {
        ShowMessage(s_.host, kMsgNoGuideStarSelected);
        return GuideEnd::Refused;
    }
    // The route exists only past the checks; Step dereferences route_, so Cycle needs a Start that
    // returned nothing.
    route_ = std::make_unique<GuiderRoute>(s_, g_);
    open_ = true;
    // From here the stop check reads non-zero until "Stop Guiding", a press or Close clears it.
    s_.run.GuidingWithGuider = 1;
    caption_ = kCaptionCreatingFrame;
    // With no cycle the window shows the reference as the measured position under the "Creating
    // Guiding Frame" caption.
    Publish(std::nullopt);
    // The head is cleared twice here whatever the Clear Camera setting says; that setting is
    // consulted only by the stabilising steps.
    ClearGuider(camera_, true);
    ClearGuider(camera_, true);
    std::optional<GuideEnd> end;
    // Each branch below either leaves end empty or closes the window at the end; the one that
    // refuses for an empty box closes it itself, so every value Start returns leaves the session
    // closed.
    if (!TakeFrame()) {
        end = GuideEnd::LinkFailed;
    } else if (const auto measured = Measure(ref)) {
        if (!StarInBox(ref)) {
            // A reference taken on the sky alone would send the mount after noise once the star
            // came back.
            ShowMessage(s_.host, kMsgOwnText, kNoStarAtStart);
            Close();
            return GuideEnd::Refused;
        }
        // Every later step measures at this position and takes its offset from it.
        reference_ = *measured;
        caption_ = kCaptionStabilising;
        Publish(std::nullopt);
        // Up to kStabilisingCycles steps; the stop callback is asked after each one, so at least
        // one step always runs.
        for (int32_t i = 0; i < kStabilisingCycles && !end; ++i) {
            end = Step(true);
            if (!end && stop && stop())
                end = GuideEnd::Stopped;
        }
        // A star lost during stabilising keeps the "star lost" caption, and lostCycles_ carries
        // over into the guide cycles.
        caption_ = lostCycles_ > 0 ? kCaptionStarLost : kCaptionGuiding;
    } else {
        end = GuideEnd::Refused;
    }
    if (end)
        Close();
    return end;
}

// A guide step differs from a stabilising one only in never clearing the head and in the caption
// it restores.
std::optional<GuideEnd> GuiderSession::Cycle() {
    return Step(false);
}

// Closing twice is harmless: the second call finds open_ false and returns.
void GuiderSession::Close() {
    if (!open_)
        return;
    open_ = false;
    s_.run.GuidingWithGuider = 0;
    s_.host.Reports().Close(kGuidingInfoWindow);
}

// Returns false on any link status but Ok; the picture is rebuilt only after a good frame.
bool GuiderSession::TakeFrame() {
    LinkStatus status;
    {
        // The braces end the wait cursor before showFrame runs, so the cursor comes back as soon
        // as the exposure is done.
        WaitCursor wait(s_.host);
        status = TakeGuiderExposure(camera_, s_.frames, exposure_);
    }
    if (status != LinkStatus::Ok)
        return false;
    if (g_.showFrame)
        g_.showFrame();
    return true;
}

// Searches within GuideMaskRadius of the frame position and returns nothing when no centre is
// found.
std::optional<StarPosition> GuiderSession::Measure(IntPair at) {
    return FindCentreOnGuiderFrame(s_.host, s_.frames, s_.stars, at, s_.settings.GuideMaskRadius);
}

bool GuiderSession::StarInBox(IntPair at) const {
    return GuideStarInBox(s_.frames, at, s_.settings.GuideMaskRadius);
}

// Order of a step: optional clear, frame, measurement, lost-star check, correction, then report
// and callback; a failed frame or failed measurement ends the session at once.
std::optional<GuideEnd> GuiderSession::Step(bool stabilising) {
    // exposure_.clearCamera is false, so this is the only clearing a session does after Start, and
    // only while stabilising.
    if (stabilising && s_.settings.GuiderClearCamera != 0)
        ClearGuider(camera_, true);
    if (!TakeFrame())
        return GuideEnd::LinkFailed;
    GuideCycle cycle;
    cycle.stabilising = stabilising;
    cycle.timeMs = s_.clock.Milliseconds();
    const auto measured = Measure(reference_.whole);
    // A centroid that finds nothing ends guiding straight away; only an empty search box is
    // counted against the lost-cycle limit.
    if (!measured)
        return GuideEnd::Lost;
    if (!StarInBox(reference_.whole)) {
        // Behind cloud the centroid finds only noise: nothing is sent for it.
        cycle.measured = reference_;
        cycle.starLost = true;
        ++lostCycles_;
        caption_ = kCaptionStarLost;
        Publish(cycle);
        if (onCycle_)
            onCycle_(cycle);
        // With a limit of 5, the first four lost cycles in a row return nothing and the fifth ends
        // guiding.
        if (lostCycles_ < lostLimit_)
            return std::nullopt;
        ShowMessage(s_.host, kMsgOwnText, kStarLostEnd);
        return GuideEnd::Lost;
    }
    // A cycle with the star back resets the count and restores the caption for the phase it is in.
    if (lostCycles_ > 0) {
        lostCycles_ = 0;
        caption_ = stabilising ? kCaptionStabilising : kCaptionGuiding;
    }
    cycle.measured = *measured;
    cycle.offset = OffsetFrom(reference_, *measured);
    // AO mode turns the offset into tilt steps by the steps per pixel; otherwise the training and
    // guide directions turn it into pulses.
    if (route_->Ao()) {
        cycle.correction = AoCorrection(s_.settings, g_.aoStepsPerPixel, cycle.offset);
        SendTilts(cycle.correction, route_->Out(), s_.host);
    } else {
        cycle.correction =
            GuiderTelescopeCorrection(s_.settings, g_.telescope, cycle.offset, s_.guideDirections);
        SendPulses(cycle.correction, route_->Out(), s_.clock, s_.host);
    }
    // The report and the callback come after the correction is sent, so the cycle carries what
    // went out.
    Publish(cycle);
    if (onCycle_)
        onCycle_(cycle);
    return std::nullopt;
}

// The bump letter shows only within kBumpShownMs of the last bump: at 1500 ms after it, it shows;
// at 3000 ms it does not.
void GuiderSession::Publish(const std::optional<GuideCycle>& cycle) {
    const SerialLinkState& link = s_.serialLink;
    const bool bumpShown =
        link.bumped && s_.clock.Milliseconds() - link.lastBumpTime < kBumpShownMs;
    GuideCycle shown;
    if (cycle)
        shown = *cycle;
    else
        shown.measured = reference_;
    ToolReport r = GuidingInfoReport(shown, reference_, link.aoOffsetX, link.aoOffsetY,
                                     bumpShown ? link.lastBumpLetter : '\0');
    // The caption travels as one more field, after the ones GuidingInfoReport fills.
    r.fields.emplace_back("Caption", caption_);
    s_.host.Reports().Publish(r);
}

// maxCycles and maxMs stay 0 and showFrame empty, so a loop started with this runs until stopped
// or lost.
GuiderGuiding GuiderGuidingFromState(const AppState& state) {
    GuiderGuiding g;
    const ProgramSettings& s = state.settings;
    g.exposure = state.guiderExposure;
    g.exposure.bin2x2 = s.GuiderBin2x2 != 0;
    g.exposure.clearCamera = s.GuiderClearCamera != 0;
    g.telescope = state.guiderTraining;
    // The default AO steps, not the latest trained ones; x comes from left/right, y from up/down.
    g.aoStepsPerPixel = {s.AoDefaultLeftRight, s.AoDefaultUpDown};
    return g;
}

GuideLoopResult RunGuiderGuiding(AppState& state, const GuiderGuiding& guiding,
                                 const std::function<void(const GuideCycle&)>& onCycle) {
    // A press, or "Stop Guiding" from a window the pump dispatched to, ends the loop.
    const auto stopping = [&state] {
        // A true from the pump counts as a press and clears the flag itself, which the next check
        // then sees.
        if (state.host.PumpEvents())
            state.run.GuidingWithGuider = 0;
        return state.run.GuidingWithGuider == 0;
    };
    GuideLoopResult result;
    GuiderSession session(state, guiding, onCycle);
    // A refused start returns its reason with no cycles counted.
    if (const auto refused = session.Start(stopping)) {
        result.end = *refused;
        return result;
    }
    // Taken after Start, so the stabilising steps do not count towards maxMs.
    const uint32_t start = state.clock.Milliseconds();
    result.end = GuideEnd::Stopped;
    while (!stopping()) {
        // Limits are checked before each cycle: with maxCycles 3 the loop runs three guide cycles
        // and ends with Stopped.
        if (guiding.maxCycles > 0 && result.cycles >= guiding.maxCycles)
            break;
        if (guiding.maxMs > 0 && state.clock.Milliseconds() - start >= guiding.maxMs)
            break;
        if (const auto end = session.Cycle()) {
            result.end = *end;
            break;
        }
        // Only cycles that went through are counted; the cycle that ends with Lost or LinkFailed
        // is not.
        ++result.cycles;
    }
    // Lost and LinkFailed leave the window open, so it is closed here for every ending.
    session.Close();
    return result;
}

int32_t LostCyclesLimit(const AppState& state) {
    // The one place this setting is read.
    ExtensionSettings extension(ExtensionSettings::PathUnder(state.root.Root()));
    if (!extension.Load())
        return kDefaultLostCycles;
    const auto text = extension.Get(kLostCyclesKey);
    if (!text)
        return kDefaultLostCycles;
    int32_t n = 0;
    // The whole text must be a number of at least 1: "7x", "0" and "-3" fall back to the default,
    // and "5000" is cut to 1000.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size() || n < 1)
        return kDefaultLostCycles;
    return std::min(n, kMostLostCycles);
}

// Only the flag changes; the loop sees it at its next stop check, after the cycle in progress.
void StopGuiderGuiding(AppState& state) {
    state.run.GuidingWithGuider = 0;
}

ToolReport GuidingInfoReport(const GuideCycle& cycle, const StarPosition& reference,
                             int16_t aoOffsetX, int16_t aoOffsetY, char bumpLetter) {
    ToolReport r;
    r.window = kGuidingInfoWindow;
    r.canvasWidth = kCanvasWidth;
    r.canvasHeight = kCanvasHeight;
    const GuideOffset d = cycle.offset;
    r.fields = {
        {"x", Format1(Tenths(cycle.measured.whole.x, cycle.measured.tenths.x))},
        {"y", Format1(Tenths(cycle.measured.whole.y, cycle.measured.tenths.y))},
        {"dx", Format1(d.dx * 0.001)},
        {"dy", Format1(d.dy * 0.001)},
        {"Slew time x axis", Format5d(cycle.correction.x.amount)},
        {"Slew time y axis", Format5d(cycle.correction.y.amount)},
        {"x pos", std::to_string(aoOffsetX)},
        {"y pos", std::to_string(aoOffsetY)},
        {"moving mount", bumpLetter != 0 ? std::string(1, bumpLetter) : std::string()},
    };
    // The reference cross is drawn on the frame's picture: a reference at (100, 60) is marked at
    // (108, 68).
    Cross(r, kFrameLeft + reference.whole.x, kFrameTop + reference.whole.y, kRed);
    // The square is filled again every time, so only the latest offset shows.
    r.rects.push_back(
        {kPlotLeft, kPlotTop, kPlotLeft + kPlotSize, kPlotTop + kPlotSize, kWhite, true});
    r.lines.push_back({kPlotLeft, kPlotCentreY, kPlotLeft + kPlotSize, kPlotCentreY, kBlack});
    r.lines.push_back({kPlotCentreX, kPlotTop, kPlotCentreX, kPlotTop + kPlotSize, kBlack});
    // Each tick is five screen pixels long across its axis, from 2 before the axis to 3 past it.
    for (int32_t t = -kTickReach; t <= kTickReach; t += 10) {
        if (t == 0)
            continue;
        r.lines.push_back(
            {kPlotCentreX + t, kPlotCentreY - 2, kPlotCentreX + t, kPlotCentreY + 3, kBlack});
        r.lines.push_back(
            {kPlotCentreX - 2, kPlotCentreY + t, kPlotCentreX + 3, kPlotCentreY + t, kBlack});
    }
    // The scale under the plot: 5 pixels is 50 screen pixels from the centre.
    const int32_t scaleTop = kPlotTop + kPlotSize + 4;
    // The labels sit under the scale with their x nudged left so that each text is roughly centred
    // on its mark.
    r.texts.push_back({kPlotCentreX - 50 - 8, scaleTop, "-5", kBlack});
    r.texts.push_back({kPlotCentreX - 4, scaleTop, "0", kBlack});
    r.texts.push_back({kPlotCentreX + 50 - 8, scaleTop, "+5", kBlack});
    r.texts.push_back({kPlotCentreX - 22, scaleTop + 16, "Pixels", kBlack});
    r.texts.push_back({kPlotLeft, kPlotTop - 18, "Guidestar Movement", kBlack});
    // A lost cycle shows the red text and no cross; otherwise dx 2500 and dy 1200 put the cross at
    // (603, 86), with dy subtracted so that a positive dy plots above the centre.
    if (cycle.starLost)
        r.texts.push_back({kPlotLeft, scaleTop + 40, kStarLostText, kRed});
    else if (std::abs(d.dx) < kPlotLimit && std::abs(d.dy) < kPlotLimit)
        Cross(r, kPlotCentreX + d.dx / 100, kPlotCentreY - d.dy / 100, kGreen);
    return r;
}

}  // namespace qdm
