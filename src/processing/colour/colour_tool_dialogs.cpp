/*
 * Builds the field lists, values, pictures and bar moves of the colour balance and chromatism
 * dialogs. Both Set methods pass the text through StartNumberSet and go on only when it yields a
 * number. The balance dialog then hands that number to Drag, so a typed value meets the same
 * Min/Max rules as a dragged thumb. The chromatism dialog writes the number straight into the
 * chosen shift. Field names join a column name and a bar name, as in "red-min". Fields, Get and
 * Set all rely on that rule. The balance histograms are counted once, in the constructor.
 */
#include "processing/colour/colour_tool_dialogs.h"

#include <algorithm>
#include <utility>

#include "core/field_parse.h"
#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr const char* kSaturationField = "saturation-factor";

// A number field over min..max whose arrows move by 1 and whose page clicks move by pageStep; the
// fourth DialogField member is left at its default.
DialogField ScrollBar(std::string name, std::string caption, long min, long max, long pageStep) {
    DialogField f{std::move(name), std::move(caption), DialogField::Kind::Number, {}};
    f.min = min;
    f.max = max;
    f.lineStep = 1;
    f.pageStep = pageStep;
    return f;
}

// The columns of the balance dialog, left to right.
struct Column {
    std::size_t plane;
    const char* name;
    const char* caption;
    int32_t origin;  // where its histogram starts
    ReportColour bars;
};
constexpr ReportColour kBlack{0, 0, 0};
constexpr ReportColour kBlue{0, 0, 255};
constexpr ReportColour kGrey{128, 128, 128};
// Origins 150 apart give each column room for its 128 one-pixel bins plus the axis, which runs
// from origin - 2 to origin + 130 on the 444-pixel canvas.
constexpr Column kColumns[] = {{kRedPlane, "red", "Red", 8, {200, 0, 0}},
                               {kGreenPlane, "green", "Green", 158, {0, 160, 0}},
                               {kBluePlane, "blue", "Blue", 308, {0, 0, 200}}};

// Pairs each field suffix with the bar it moves, so Set can turn a name such as "green-max" into a
// Drag of the green plane's Max.
constexpr struct {
    ColourBalanceDialog::Bar bar;
    const char* name;
    const char* caption;
} kBars[] = {{ColourBalanceDialog::Bar::Start, "start", "Start"},
             {ColourBalanceDialog::Bar::Min, "min", "Min"},
             {ColourBalanceDialog::Bar::Max, "max", "Max"}};

// For the red column and bar "min" this gives "red-min"; Fields, Get and Set all name the bars
// this way, so they must keep the same suffixes.
std::string FieldName(const Column& column, const char* bar) {
    return std::string(column.name) + "-" + bar;
}

// Only LineUp and PageUp lower a value; every other action raises it.
bool Lower(ScrollAction action) {
    return action == ScrollAction::LineUp || action == ScrollAction::PageUp;
}

}  // namespace

// ---- Colour balance

ColourBalanceDialog::ColourBalanceDialog(const FrameStore& frames, Host& host, int16_t saturation)
    : host_(host),
      saturation_(std::clamp<int16_t>(saturation, 1, 9)),
      startSaturation_(saturation) {
    // The histograms are counted only here, so the picture keeps showing the planes as they were
    // when the dialog opened.
    for (std::size_t plane = 0; plane < 3; ++plane)
        CountPlaneHistogram(frames, plane, histograms_[plane]);
}

// Nine bars, three per column in red, green, blue order (Start -10..100, Min -10..255 with a page
// step of 10, Max 1..300), then the saturation bar 1..9 and the Help button.
std::vector<DialogField> ColourBalanceDialog::Fields() const {
    std::vector<DialogField> fields;
    for (const Column& c : kColumns) {
        const std::string caption = c.caption;
        fields.push_back(
            ScrollBar(FieldName(c, "start"), caption + " Start", kMinStart, kMaxStart, 1));
        fields.push_back(ScrollBar(FieldName(c, "min"), caption + " Min", kMinMin, kMaxMin, 10));
        fields.push_back(ScrollBar(FieldName(c, "max"), caption + " Max", 1, kMaxMax, 1));
    }
    fields.push_back(ScrollBar(kSaturationField, "Saturation Factor", 1, 9, 1));
    fields.push_back({kHelpField, "Help", DialogField::Kind::Button, {}});
    return fields;
}

// Returns the stored values, not the clamped applied ones, so a Max of 300 reads as "300"; an
// unknown name gives an empty string.
std::string ColourBalanceDialog::Get(std::string_view name) const {
    if (name == kSaturationField)
        return std::to_string(saturation_);
    for (const Column& c : kColumns) {
        const PlaneBalance& b = balance_[c.plane];
        if (name == FieldName(c, "start"))
            return std::to_string(b.start);
        if (name == FieldName(c, "min"))
            return std::to_string(b.min);
        if (name == FieldName(c, "max"))
            return std::to_string(b.max);
    }
    return {};
}

// Once a number is parsed, the saturation is stored as given, while a bar goes through Drag; a
// refused value leaves the bar as it was and reports both current bounds. Any other step ends Set
// with that step's outcome.
bool ColourBalanceDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long number = 0;
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, number, error);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    const auto position = static_cast<int32_t>(number);
    if (name == kSaturationField) {
        saturation_ = static_cast<int16_t>(position);
        return true;
    }
    for (const Column& c : kColumns) {
        for (const auto& b : kBars) {
            if (name != FieldName(c, b.name))
                continue;
            if (Drag(c.plane, b.bar, position))
                return true;
            error = "Min must stay below Max (Min " + std::to_string(balance_[c.plane].min) +
                    ", Max " + std::to_string(balance_[c.plane].max) + ")";
            return false;
        }
    }
    return false;
}

// Min may be -10 and Max up to 300; these clamp them to the 0..255 scale of the picture and of
// Drag's checks, so Min -10 counts as 0 and Max 300 as 255.
int32_t ColourBalanceDialog::appliedMin(std::size_t plane) const {
    return std::clamp(balance_[plane].min, 0, 255);
}

int32_t ColourBalanceDialog::appliedMax(std::size_t plane) const {
    return std::clamp(balance_[plane].max, 0, 255);
}

// Start moves by 1 on arrows and pages alike, within -10..100; Max also moves by 1 on either, from
// 1 up to 300.
void ColourBalanceDialog::Scroll(std::size_t plane, Bar bar, ScrollAction action) {
    PlaneBalance& b = balance_[plane];
    const bool page = action == ScrollAction::PageUp || action == ScrollAction::PageDown;
    switch (bar) {
        case Bar::Start:
            if (Lower(action) && b.start > kMinStart)
                --b.start;
            else if (!Lower(action) && b.start < kMaxStart)
                ++b.start;
            break;
        case Bar::Min: {
            // Min never reaches Max, by arrow or page alike: the balance divides by their gap.
            const int32_t step = page ? 10 : 1;
            if (Lower(action)) {
                // A page down needs Min at 0 or above, so 0 goes to -10 and 7 to -3, while -1
                // stays; the arrow stops at -10.
                if (page ? b.min >= 0 : b.min > kMinMin)
                    b.min -= step;
            } else if ((page ? b.min < 246 : b.min < kMaxMin) && b.min + step < b.max) {
                // A page up also needs Min below 246; with Max 255, Min 240 pages to 250, but with
                // Max 250 it stays, since 250 is not below Max.
                b.min += step;
            }
            break;
        }
        case Bar::Max:
            if (Lower(action)) {
                // Lowering stops one above Min and at 1: with Min 20, a Max of 21 no longer drops.
                if (b.max - 1 > b.min && b.max - 1 > 0)
                    --b.max;
            } else if (b.max < kMaxMax) {
                ++b.max;
            }
            break;
    }
}

// Min and Max are checked against the other's applied value: with Max at 300, Min can be dragged
// up to 254; with Min at -10, any Max from 1 passes.
bool ColourBalanceDialog::Drag(std::size_t plane, Bar bar, int32_t position) {
    PlaneBalance& b = balance_[plane];
    switch (bar) {
        case Bar::Start:
            // The bar reports the negative positions as large unsigned ones.
            b.start = position > 256 ? kMinStart : std::clamp(position, kMinStart, kMaxStart);
            return true;
        case Bar::Min:
            if (position >= appliedMax(plane) || position < kMinMin || position > kMaxMin)
                return false;
            b.min = position;
            return true;
        case Bar::Max:
            if (position <= appliedMin(plane) || position > kMaxMax || position < 1)
                return false;
            b.max = position;
            return true;
    }
    return false;
}

// Page clicks step by 1 like arrows; the value stays within 1..9.
void ColourBalanceDialog::ScrollSaturation(ScrollAction action) {
    if (Lower(action) && saturation_ > 1)
        --saturation_;
    else if (!Lower(action) && saturation_ < 9)
        ++saturation_;
}

void ColourBalanceDialog::ShowHelp() {
    host_.ShowMessageBox(
        "ZAVEVUZ2 - Balance Colours",
        "Use controls to vary the starting value for each colour. You may increase the intensity "
        "of a colour by making the starting value negative.\n\nThe overall colour saturation of "
        "the image can be changed by varying the colour saturation field. A value of 2 is "
        "recommended for most images. ");
}

// The starting saturation is kept as passed, while saturation_ is clamped to 1..9, so a setting of
// 12 shows as 9 and already counts as changed.
bool ColourBalanceDialog::Unchanged() const {
    return !saturationChanged() && std::all_of(balance_.begin(), balance_.end(),
                                               [](const PlaneBalance& b) { return IsNeutral(b); });
}

// Histograms sit on a baseline at y 210. Each bin's count divided by 15 gives its height, so 900
// samples draw 60 pixels. A bar past 210 pixels, such as a count of 4000 (266), is cut to 210 and
// drawn grey.
ToolReport ColourBalanceDialog::Picture() const {
    ToolReport r;
    r.window = std::string(Caption());
    r.canvasWidth = 444;
    r.canvasHeight = 232;
    constexpr int32_t kBase = 210;
    constexpr uint32_t kTallest = 210;
    for (const Column& c : kColumns) {
        const int32_t o = c.origin;
        const PlaneHistogram& h = histograms_[c.plane];
        for (int32_t i = 0; i < 128; ++i) {
            const uint32_t height = h[static_cast<std::size_t>(i)] / 15;
            const bool cut = height > kTallest;
            const auto drawn = static_cast<int32_t>(cut ? kTallest : height);
            // Bins with fewer than 15 samples draw nothing.
            if (drawn > 0)
                r.lines.push_back({o + i, kBase, o + i, kBase - drawn, cut ? kGrey : c.bars});
        }
        // The axis, with its ticks every 16 pixels and longer ones at 40, 72 and 120.
        r.lines.push_back({o - 2, kBase + 1, o + 130, kBase + 1, kBlue});
        for (int32_t t = 24; t <= 120; t += 16) {
            const int32_t length = t == 40 || t == 72 || t == 120 ? 7 : 4;
            r.lines.push_back({o + t, kBase + 1, o + t, kBase + 1 + length, kBlue});
        }
        // Min and Max as small upward arrows under the axis.
        for (const int32_t level : {appliedMin(c.plane), appliedMax(c.plane)}) {
            // The 0..255 scale halves onto the 128-pixel axis: Min 100 sits at origin + 50.
            const int32_t x = o + level / 2;
            r.lines.push_back({x, kBase + 20, x, kBase + 10, kBlack});
            // The two diagonals form the arrowhead at the top of each mark.
            r.lines.push_back({x - 3, kBase + 13, x, kBase + 10, kBlack});
            r.lines.push_back({x, kBase + 10, x + 3, kBase + 13, kBlack});
        }
        const int32_t start = balance_[c.plane].start;
        // A negative Start draws just left of the axis, at origin - 1; Start 40 draws at origin +
        // 20, as a full-height line.
        const int32_t x = start < 0 ? o - 1 : o + start / 2;
        r.lines.push_back({x, 0, x, kBase, kBlack});
    }
    return r;
}

// ---- Chromatism

namespace {

// The order here is the order of the fields.
constexpr struct {
    ChromatismDialog::Shift shift;
    const char* name;
    const char* caption;
} kShifts[] = {
    {ChromatismDialog::Shift::RedHorizontal, "red-left-right", "Red Left / Right"},
    {ChromatismDialog::Shift::BlueHorizontal, "blue-left-right", "Blue Left / Right"},
    {ChromatismDialog::Shift::RedVertical, "red-up-down", "Red Up / Down"},
    {ChromatismDialog::Shift::BlueVertical, "blue-up-down", "Blue Up / Down"},
};

// The shift a bar moves, in a const or a changing set of shifts.
template <typename Shifts>
auto& Pick(Shifts& shifts, ChromatismDialog::Shift shift) {
    // BlueVertical leaves the switch and takes the final return, which also covers any value
    // outside the enum; the reference is const when `shifts` is.
    switch (shift) {
        case ChromatismDialog::Shift::RedHorizontal:
            return shifts.redHorizontal;
        case ChromatismDialog::Shift::BlueHorizontal:
            return shifts.blueHorizontal;
        case ChromatismDialog::Shift::RedVertical:
            return shifts.redVertical;
        case ChromatismDialog::Shift::BlueVertical:
            break;
    }
    return shifts.blueVertical;
}

}  // namespace

// Four bars, each -3..3, then Help.
std::vector<DialogField> ChromatismDialog::Fields() const {
    std::vector<DialogField> fields;
    for (const auto& s : kShifts)
        fields.push_back(ScrollBar(s.name, s.caption, -kLimit, kLimit, 1));
    fields.push_back({kHelpField, "Help", DialogField::Kind::Button, {}});
    return fields;
}

// An unknown name gives an empty string.
std::string ChromatismDialog::Get(std::string_view name) const {
    for (const auto& s : kShifts) {
        if (name == s.name)
            return std::to_string(Pick(shifts_, s.shift));
    }
    return {};
}

// After a number, the matching shift takes it as given, and Set reports success even when no shift
// name matched.
bool ChromatismDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    long number = 0;
    const auto step = StartNumberSet(
        Fields(), name, value, [this] { ShowHelp(); }, number, error);
    if (step != NumberSetStep::Number)
        return step == NumberSetStep::Done;
    for (const auto& s : kShifts) {
        if (name == s.name)
            Pick(shifts_, s.shift) = static_cast<int32_t>(number);
    }
    return true;
}

void ChromatismDialog::Scroll(Shift shift, ScrollAction action) {
    int32_t& v = Pick(shifts_, shift);
    if (Lower(action) && v > -kLimit)
        --v;
    else if (!Lower(action) && v < kLimit)
        ++v;
}

void ChromatismDialog::ShowHelp() {
    host_.ShowMessageBox("ZAVEVUZ2 - Adjust Chromatism",
                         "If you see chromatic fringes in your image you can attempt to remove "
                         "them by adjusting the red and blue data sets relative to the green.\n\n"
                         "Try changing just one pixel at a time.");
}

}  // namespace qdm
