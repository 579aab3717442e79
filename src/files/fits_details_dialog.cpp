#include "files/fits_details_dialog.h"

#include <cstddef>

#include "core/command_rows.h"
#include "core/field_parse.h"
#include "core/fits_details.h"
#include "files/fits.h"
#include "files/number_text.h"

namespace qdm {
namespace {

struct Entry {
    const char* caption;
    std::size_t limit;
    std::string FitsDetails::*text;  // a text field, or
    double FitsDetails::*number;     // a number field shown with "%f"
    // A text written as a quoted string value, whose card doubles its quotes; the history and
    // comment texts are commentary and go in as typed.
    HeaderQuotes quotes = HeaderQuotes::Doubled;
};

constexpr std::size_t kNumberLimit = 19;

// The edit boxes in the dialog's order, with the number of characters each accepts.
constexpr Entry kEntries[] = {
    {"Object:", 67, &FitsDetails::Object, nullptr},
    {"Observer:", 67, &FitsDetails::Observer, nullptr},
    {"Origin:", 67, &FitsDetails::Origin, nullptr},
    {"Telescope:", 67, &FitsDetails::Telescope, nullptr},
    {"Focal Len (ins):", kNumberLimit, nullptr, &FitsDetails::FocalLength},
    {"Aperture (Sq. ins):", kNumberLimit, nullptr, &FitsDetails::Aperture},
    {"Filter:", 67, &FitsDetails::Filter, nullptr},
    {"Instrumentation:", 67, &FitsDetails::Instrument, nullptr},
    {"History:", 254, &FitsDetails::HistoryText, nullptr, HeaderQuotes::AsTyped},
    {"Comments:", 254, &FitsDetails::CommentText, nullptr, HeaderQuotes::AsTyped},
    {"Date:", 10, &FitsDetails::DateObs, nullptr},
    {"Time:", 11, &FitsDetails::TimeObs, nullptr},
    {"Exposure (secs):", kNumberLimit, nullptr, &FitsDetails::ExposureSeconds},
};
constexpr std::size_t kEntryCount = std::size(kEntries);

constexpr const char* kUtOffsetCaption = "Time Difference to UT in Hrs:";
constexpr const char* kEightBitCaption = "8 bit integer (16 bit default)";
constexpr const char* kFrameTypeCaption = "Frame Type";
const std::vector<std::string> kFrameTypes = {"Light", "Dark", "Flat"};
constexpr const char* kExactOldCaption = "Exact older file layout (lengths, no extra cards)";
// The controls after the edit boxes, by their place after kEntries.
enum Extra : std::size_t { kUtOffset, kEightBit, kFrameType, kExactOld, kExtraCount };
constexpr int kUtOffsetMin = -11;
constexpr int kUtOffsetMax = 11;

// Which control a batch-tool name stands for: an index into kEntries, kEntryCount + an Extra, or
// -1.
int IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        if (CommandName(kEntries[i].caption) == name)
            return static_cast<int>(i);
    }
    const char* extras[kExtraCount] = {kUtOffsetCaption, kEightBitCaption, kFrameTypeCaption,
                                       kExactOldCaption};
    for (std::size_t i = 0; i < kExtraCount; ++i) {
        if (CommandName(extras[i]) == name)
            return static_cast<int>(kEntryCount + i);
    }
    return -1;
}

constexpr std::size_t kDateEntry = 10;
static_assert(kEntries[kDateEntry].text == &FitsDetails::DateObs);

}  // namespace

FitsDetailsDialog::FitsDetailsDialog(FitsDetails& fits) : fits_(fits) {
    texts_.reserve(kEntryCount);
    for (const Entry& e : kEntries)
        texts_.push_back(e.text != nullptr ? fits.*e.text : PrintFixed(fits.*e.number));
    const int offset = fits.UtOffsetHours;
    utOffset_ = offset < kUtOffsetMin || offset > kUtOffsetMax ? 0 : offset;
    eightBit_ = fits.EightBitFits != 0;
    frameType_ = static_cast<std::size_t>(fits.ImageType);
    exactOld_ = fits.ExactOldFiles != 0;
}

std::vector<DialogField> FitsDetailsDialog::Fields() const {
    std::vector<DialogField> fields;
    for (const Entry& e : kEntries) {
        const auto kind = e.text != nullptr ? DialogField::Kind::Text : DialogField::Kind::Number;
        DialogField f{CommandName(e.caption), e.caption, kind, {}};
        f.maxLength = e.limit;
        fields.push_back(std::move(f));
    }
    DialogField offset{
        CommandName(kUtOffsetCaption), kUtOffsetCaption, DialogField::Kind::Number, {}};
    offset.min = kUtOffsetMin;
    offset.max = kUtOffsetMax;
    fields.push_back(std::move(offset));
    fields.push_back(
        {CommandName(kEightBitCaption), kEightBitCaption, DialogField::Kind::Check, {}});
    DialogField type{CommandName(kFrameTypeCaption), kFrameTypeCaption, DialogField::Kind::Choice,
                     kFrameTypes};
    type.columns = 3;
    fields.push_back(std::move(type));
    fields.push_back(
        {CommandName(kExactOldCaption), kExactOldCaption, DialogField::Kind::Check, {}});
    return fields;
}

std::string FitsDetailsDialog::Get(std::string_view name) const {
    const int index = IndexOf(name);
    if (index < 0)
        return {};
    const auto i = static_cast<std::size_t>(index);
    if (i < kEntryCount)
        return texts_[i];
    switch (i - kEntryCount) {
        case kUtOffset:
            return std::to_string(utOffset_);
        case kEightBit:
            return eightBit_ ? "1" : "0";
        case kFrameType:
            return kFrameTypes[frameType_];
        default:
            return exactOld_ ? "1" : "0";
    }
}

bool FitsDetailsDialog::Set(std::string_view name, std::string_view value, std::string& error) {
    const int index = IndexOf(name);
    if (index < 0) {
        error = "no field \"" + std::string(name) + "\"";
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    const DialogField field = Fields()[i];
    if (i < kEntryCount) {
        // What a header cannot hold is refused here, where the person can still correct it,
        // rather than changed or dropped when the file is written.
        const Entry& e = kEntries[i];
        const bool taken = e.text != nullptr ? CheckHeaderTextField(field, value, e.quotes, error)
                                             : ParseRealField(field, value, error).has_value();
        if (!taken)
            return false;
        // Other FITS readers refuse a file whose DATE-OBS is no date.
        if (i == kDateEntry && !value.empty() && !IsFitsDate(value)) {
            error = "Date: give the date as YYYY-MM-DD";
            return false;
        }
        texts_[i] = value;
        return true;
    }
    if (i == kEntryCount + kUtOffset) {
        const auto hours = ParseNumberField(field, value, error);
        if (!hours)
            return false;
        utOffset_ = static_cast<int>(*hours);
        return true;
    }
    if (i == kEntryCount + kFrameType) {
        const auto type = ParseChoiceField(field, value, error);
        if (!type)
            return false;
        frameType_ = *type;
        return true;
    }
    const auto checked = ParseCheckField(field, value, error);
    if (!checked)
        return false;
    (i == kEntryCount + kEightBit ? eightBit_ : exactOld_) = *checked;
    return true;
}

bool FitsDetailsDialog::Accept() {
    // A date typed over the one shown replaces the exposure's own start time in DATE-OBS.
    if (texts_[kDateEntry] != fits_.DateObs)
        fits_.ExposureStart.clear();
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        const Entry& e = kEntries[i];
        if (e.text != nullptr)
            fits_.*e.text = texts_[i];
        else
            ScanDouble(texts_[i], fits_.*e.number);  // Set took numbers only; the rest as shown
    }
    fits_.UtOffsetHours = static_cast<int16_t>(utOffset_);
    fits_.EightBitFits = eightBit_ ? 1 : 0;
    fits_.ImageType = static_cast<FrameType>(frameType_);
    fits_.ExactOldFiles = exactOld_ ? 1 : 0;
    return true;
}

}  // namespace qdm
