#pragma once
// The text label stamped into the first ten rows of the image, and its dialog.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class FrameStore;

struct LabelState {
    std::string LabelText;
    int32_t LabelWithDate = 1;
};

constexpr std::size_t kLabelMaxLength = 30;
constexpr int32_t kLabelRows = 10;
constexpr int32_t kLabelCellWidth = 8;
// The samples cleared before stamping: the whole label band of a binned frame.
constexpr int32_t kLabelClearedSamples = 6600;

// One character cell: a word per row, the low 8 bits used, bit 7 the leftmost pixel.
using LabelGlyph = std::array<uint16_t, kLabelRows>;

// The glyph of a character, or nullptr for one the font does not have (its cell is left as it
// is). The font has A-Z, a-z, 0-9, '/', ' ', '-' and ':'.
const LabelGlyph* LabelGlyphFor(char c);

// The line stamped: centred on 64 characters (the date counting as 24), then the text, then the
// date and time read off `wallClock` when withDate is set.
std::string LabelLine(std::string_view text, bool withDate, const std::tm& wallClock);

// Clears the label band, stamps `line` into rows 0..9 (character k in columns 8k..8k+7; a set
// pixel 65535, a clear one 0) and sets the label mark (samples 0..5 = 17).
void StampLabel(FrameStore& frames, std::string_view line);

// "Label Current Image": the text (at most 30 characters) and "Auto Date". The check box changes
// LabelWithDate as it is clicked; Cancel puts it back. OK stores the text.
class LabelDialog final : public DialogModel {
  public:
    explicit LabelDialog(LabelState& label) : label_(label), openedWithDate_(label.LabelWithDate) {}

    std::string_view Caption() const override { return "Label Current Image"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override;
    void Reject() override { label_.LabelWithDate = openedWithDate_; }

  private:
    LabelState& label_;
    const int32_t openedWithDate_;
    std::string text_;
};

}  // namespace qdm
