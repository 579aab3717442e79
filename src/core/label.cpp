/*
 * Builds the image label, stamps it into the image and backs the Label Current Image dialog.
 * LabelLine centres the text and appends the clock fields; StampLabel draws that line into the top
 * rows of ImageFrame with the glyph font and then writes the mark that IsLabelled tests. The
 * dialog keeps its pending text until Accept, while the date box writes into LabelState at once
 * and relies on Reject to restore it.
 */
#include "core/label.h"

#include <algorithm>
#include <cstdio>

#include "core/command_rows.h"
#include "core/field_parse.h"
#include "core/frame_store.h"

namespace qdm {
namespace {

constexpr std::string_view kTextCaption = "Enter the Label text";
constexpr std::string_view kDateCaption = "Auto Date";

}  // namespace

std::string LabelLine(std::string_view text, bool withDate, const std::tm& wallClock) {
    const int dateWidth = withDate ? 24 : 0;
    // "M42" with the date gives (64 - 3 - 24) / 2 = 18 spaces and 30 without it; a text too long
    // to centre gets none.
    const int spaces = std::max(0, (64 - static_cast<int>(text.size()) - dateWidth) / 2);
    std::string line(static_cast<std::size_t>(spaces), ' ');
    line += text;
    if (withDate) {
        char date[64];
        // tm_mon counts from 0 and tm_year from 1900, hence the additions.
        std::snprintf(date, sizeof date, "  %02d:%02d:%02d UT %02d-%02d-%d ", wallClock.tm_hour,
                      wallClock.tm_min, wallClock.tm_sec, wallClock.tm_mday, wallClock.tm_mon + 1,
                      wallClock.tm_year + 1900);
        line += date;
    }
    return line;
}

void StampLabel(FrameStore& frames, std::string_view line) {
    uint16_t* image = frames.ImageFrame();
    const int32_t width = frames.Geometry.Width;
    std::fill_n(image, kLabelClearedSamples, uint16_t{0});
    for (std::size_t k = 0; k < line.size(); ++k) {
        const LabelGlyph* glyph = LabelGlyphFor(line[k]);
        // A character the font lacks still takes its cell, so it leaves a blank gap. The loop
        // stops at the first cell that would pass the right edge: 174 cells at full width, 87
        // binned.
        const int32_t left = static_cast<int32_t>(k) * kLabelCellWidth;
        if (glyph == nullptr)
            continue;
        if (left + kLabelCellWidth > width)
            break;
        for (int32_t row = 0; row < kLabelRows; ++row) {
            uint16_t* cell = image + static_cast<std::size_t>(row) * width + left;
            for (int32_t col = 0; col < kLabelCellWidth; ++col)
                cell[col] = ((*glyph)[row] >> (7 - col)) & 1 ? 65535 : 0;
        }
    }
    // The mark that tells every later filter to leave the band alone.
    std::fill_n(image, 6, uint16_t{17});
}

std::vector<DialogField> LabelDialog::Fields() const {
    DialogField text{
        CommandName(kTextCaption), std::string(kTextCaption), DialogField::Kind::Text, {}};
    text.maxLength = kLabelMaxLength;
    DialogField date{
        CommandName(kDateCaption), std::string(kDateCaption), DialogField::Kind::Check, {}};
    return {text, date};
}

// Returns the dialog's pending text rather than LabelText, which only Accept updates.
std::string LabelDialog::Get(std::string_view name) const {
    const auto fields = Fields();
    if (name == fields[0].name)
        return text_;
    if (name == fields[1].name)
        return label_.LabelWithDate ? "1" : "0";
    return {};
}

bool LabelDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const auto fields = Fields();
    if (name == fields[0].name) {
        if (!CheckTextField(fields[0], value, error))
            return false;
        text_ = value;
        return true;
    }
    if (name == fields[1].name) {
        const auto on = ParseCheckField(fields[1], value, error);
        if (!on)
            return false;
        // Written straight into the state, so the box takes effect while the dialog is open;
        // Reject restores the value it opened with.
        label_.LabelWithDate = *on ? 1 : 0;
        return true;
    }
    error = "no field \"" + std::string(name) + "\"";
    return false;
}

bool LabelDialog::Accept() {
    // Only the text needs storing here, because the date box has already written its value.
    label_.LabelText = text_;
    return true;
}

}  // namespace qdm
