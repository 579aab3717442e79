/*
 * Holds the state behind three stretch dialogs and turns field edits, scroll-bar actions and Help
 * presses into changes of that state. Each dialog lists its fields in Fields and reports them as
 * text through Get. Set sends a typed value through StartNumberSet and then applies it with the
 * same method a thumb drag or arrow uses, so typed and clicked changes obey one set of limits. The
 * Normal Stretch dialog keeps black strictly below white and builds the histogram picture it
 * shows. The Non-Linear dialog keeps the typed text apart from the power in use until an arrow or
 * Accept takes it.
 */
#include "processing/stretch_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "core/field_parse.h"
#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr const char* kBlackField = "black";
constexpr const char* kWhiteField = "white";
constexpr const char* kPowerField = "power";
constexpr const char* kExponentField = "exponent";
constexpr const char* kNonLinearField = "non-linear-power";
constexpr const char* kNoteField = "note";

constexpr const char* kNonLinearNote =
    "This stretch works well for images of nebulae. First use the stretch that removes the "
    "background. ";

// Arrows always step by 1 and a page click by pageStep; for Normal Stretch that is 10, the same
// page step Scroll uses.
DialogField ScrollBarField(const char* name, const char* caption, long min, long max,
                           long pageStep) {
    DialogField f{name, caption, DialogField::Kind::Number, {}};
    f.min = min;
    f.max = max;
    f.lineStep = 1;
    f.pageStep = pageStep;
    return f;
}

DialogField HelpButton() {
    return {kHelpField, "Help", DialogField::Kind::Button, {}};
}

constexpr ReportColour kBlue{0, 0, 255};
constexpr ReportColour kGrey{128, 128, 128};
constexpr ReportColour kRed{255, 0, 0};
constexpr ReportColour kWhite{255, 255, 255};
constexpr ReportColour kBlack{0, 0, 0};

}  // namespace

// ---- Normal Stretch

std::vector<DialogField> NormalStretchDialog::Fields() const {
    return {ScrollBarField(kBlackField, "Black", 0, kMaxBlack, 10),
            ScrollBarField(kWhiteField, "White", kMinWhite, kMaxWhite, 10), HelpButton()};
}

std::string NormalStretchDialog::Get(std::string_view name) const {
    if (name == kBlackField)
        return std::to_string(black_);
    if (name == kWhiteField)
        return std::to_string(white_);
    return {};
}

bool NormalStretchDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long position = 0;
    // Any step other than Number ends the call here, true only for Done.
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, position, error);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    // The two bars are this dialog's only number fields, so any name but black means the white
    // bar.
    const Bar bar = name == kBlackField ? Bar::Black : Bar::White;
    // A typed level goes through Drag, so it is refused exactly when a dragged thumb would be:
    // white 100 with black 100 fails and reports both levels.
    if (!Drag(bar, static_cast<int32_t>(position))) {
        error = "black must stay below white (black " + std::to_string(black_) + ", white " +
                std::to_string(white_) + ")";
        return false;
    }
    return true;
}

// A step moves its level only when the whole step fits, keeping black below white and each level
// in range; otherwise the level stays put. With black 250 and white 260, white's page-up is
// refused because it would land on 250.
void NormalStretchDialog::Scroll(Bar bar, ScrollAction action) {
    if (bar == Bar::White) {
        switch (action) {
            case ScrollAction::LineUp:
                if (white_ > 0 && black_ + 1 < white_)
                    --white_;
                break;
            case ScrollAction::LineDown:
                if (white_ < kMaxWhite)
                    ++white_;
                break;
            case ScrollAction::PageUp:
                if (white_ > 9 && black_ + 10 < white_)
                    white_ -= 10;
                break;
            case ScrollAction::PageDown:
                if (white_ <= kMaxWhite - 10)
                    white_ += 10;
                break;
        }
        return;
    }
    switch (action) {
        case ScrollAction::LineUp:
            if (black_ > 0)
                --black_;
            break;
        case ScrollAction::LineDown:
            if (black_ < kMaxBlack && black_ < white_ - 1)
                ++black_;
            break;
        case ScrollAction::PageUp:
            if (black_ > 9)
                black_ -= 10;
            break;
        case ScrollAction::PageDown:
            // The bounds leave black + 10 at most 255 and still below white: black 240 with white
            // 255 becomes 250.
            if (black_ < kMaxBlack - 9 && black_ < white_ - 10)
                black_ += 10;
            break;
    }
}

bool NormalStretchDialog::Drag(Bar bar, int32_t position) {
    if (bar == Bar::White) {
        if (black_ >= position)
            return false;
        white_ = position;
        return true;
    }
    if (position >= white_)
        return false;
    black_ = position;
    return true;
}

void NormalStretchDialog::ShowHelp() {
    host_.ShowMessageBox(
        "QDM_R4_USB - Normal Stretch",
        "Use controls to vary intensity from 0 to 255, where the lowest value will be shown as "
        "black and the highest by white. \n\nIf you type values into the black or white boxes you "
        "must press the set white or black button to activate.\n\n It is possible to darken the "
        "image overall by increasing the white level to 300.");
}

// Level i is drawn at x = i + 8, so the histogram bars and the level markers line up.
ToolReport NormalStretchDialog::Picture() const {
    ToolReport r;
    r.window = std::string(Caption());
    r.lines.push_back({5, 5, 5, 213, kBlue});
    r.lines.push_back({5, 213, 263, 213, kBlue});
    // Ticks fall every 32 levels from x 40 to 264; the one at 136 is longest and those at 72 and
    // 200 are middling.
    for (int32_t x = 40; x <= 264; x += 32) {
        const int32_t end = x == 136 ? 220 : (x == 72 || x == 200) ? 218 : 215;
        r.lines.push_back({x, 213, x, end, kBlue});
    }
    constexpr uint32_t kTallest = 210;
    for (int32_t i = 0; i < 256; ++i) {
        // Each bar is a fifth of the level's count, clipped at 210 pixels and drawn red when
        // clipped: a count of 1200 gives 240, drawn as 210 in red.
        const uint32_t height = frames_.DisplayHistogram[static_cast<std::size_t>(i)] / 5;
        const bool cut = height > kTallest;
        const auto drawn = static_cast<int32_t>(cut ? kTallest : height);
        r.lines.push_back({i + 8, 210, i + 8, 210 - drawn, cut ? kRed : kGrey});
    }
    r.rects.push_back({4, 219, 268, 232, kWhite, true});
    // A white level above 255 has no histogram column, so its marker sits at 255's place; each
    // marker is a vertical stroke with an arrowhead at its top.
    for (const int32_t level : {black_, std::min(white_, 255)}) {
        const int32_t x = level + 8;
        r.lines.push_back({x, 230, x, 220, kBlack});
        r.lines.push_back({x - 3, 224, x, 221, kBlack});
        r.lines.push_back({x, 221, x + 3, 224, kBlack});
    }
    return r;
}

// ---- Power Law Stretch

std::vector<DialogField> PowerLawDialog::Fields() const {
    // The bar moves by its arrows and its thumb only; a page click steps like an arrow.
    return {ScrollBarField(kPowerField, "Power", kMinPosition, kMaxPosition, 1),
            {kExponentField, "", DialogField::Kind::ReadOnly, {}},
            HelpButton()};
}

std::string PowerLawDialog::Get(std::string_view name) const {
    if (name == kPowerField)
        return std::to_string(position_);
    if (name == kExponentField) {
        char text[16];
        // The bar counts tenths, so position 15 shows as 1.5.
        std::snprintf(text, sizeof text, "%1.1f", exponent());
        return text;
    }
    return {};
}

bool PowerLawDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long position = 0;
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, position, error, kPowerField);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    // Drag clamps to 1..30, so the call succeeds for any number that reaches it.
    Drag(static_cast<int32_t>(position));
    return true;
}

// Position 2 is the lowest an arrow reaches, though Drag and typing allow 1.
void PowerLawDialog::LineDown() {
    if (position_ > 2)
        --position_;
}

void PowerLawDialog::LineUp() {
    if (position_ < kMaxPosition)
        ++position_;
}

void PowerLawDialog::Drag(int32_t position) {
    position_ = std::clamp(position, kMinPosition, kMaxPosition);
}

void PowerLawDialog::ShowHelp() {
    host_.ShowMessageBox("QDM_R4_USB - Power Law Stretch",
                         "Use controls to vary power from 0.1 to 3.0, where powers greater than 1 "
                         "will increase contrast, and powers less than 1 will reduce contrast.");
}

// ---- Non-Linear Stretch

std::vector<DialogField> NonLinearDialog::Fields() const {
    return {ScrollBarField(kNonLinearField, "Non-Linear Power", 1, 50, 1),
            {kNoteField, kNonLinearNote, DialogField::Kind::Label, {}},
            HelpButton()};
}

std::string NonLinearDialog::Get(std::string_view name) const {
    if (name == kNonLinearField)
        return typed_;
    if (name == kNoteField)
        return kNonLinearNote;
    return {};
}

bool NonLinearDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long power = 0;
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, power, error, kNonLinearField);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    // Only the text changes; power_ keeps its value until an arrow or Accept takes the text.
    typed_ = std::to_string(power);
    return true;
}

// Text that is not a whole number of 1..50 is ignored, leaving power_ as it was.
void NonLinearDialog::TakeTyped() {
    const auto typed = ParseWholeNumber(typed_);
    if (typed && *typed >= 1 && *typed <= 50)
        power_ = static_cast<int32_t>(*typed);
}

// Here bad text is not ignored: the power and its text both go back to 25 and false is returned.
bool NonLinearDialog::Accept() {
    const auto typed = ParseWholeNumber(typed_);
    if (typed && *typed >= 1 && *typed <= 50) {
        power_ = static_cast<int32_t>(*typed);
        return true;
    }
    power_ = kDefaultPower;
    typed_ = std::to_string(kDefaultPower);
    return false;
}

// Taking the typed text first makes an arrow step from an edited value: typed 40 then ArrowDown
// gives 39. The text is then rewritten from power_ so it shows the power in use.
void NonLinearDialog::ArrowDown() {
    TakeTyped();
    if (power_ > 2)
        --power_;
    typed_ = std::to_string(power_);
}

void NonLinearDialog::ArrowUp() {
    TakeTyped();
    if (power_ < 50)
        ++power_;
    typed_ = std::to_string(power_);
}

void NonLinearDialog::ShowHelp() {
    host_.ShowMessageBox("QDM_R4_USB - NonLiniar Filter",
                         "Use controls to vary the Power from 2 to 50");
}

}  // namespace qdm
