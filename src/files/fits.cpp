#include "files/fits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/about_dialog.h"
#include "core/fits_details.h"
#include "core/frame_store.h"
#include "core/host.h"
#include "core/messages.h"
#include "files/number_text.h"
#include "platform/byte_order.h"
#include "platform/input_file.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

constexpr std::size_t kCard = static_cast<std::size_t>(kFitsCardBytes);
constexpr std::size_t kHeader = static_cast<std::size_t>(kFitsHeaderBytes);
constexpr std::size_t kOldHeader = static_cast<std::size_t>(kOldFitsHeaderBytes);
// The longest quoted value that still leaves room for its closing quote in column 80.
constexpr std::size_t kQuotedValueMax = kCard - 12;
// The HISTORY and COMMENT texts are laid into four cards of this many characters.
constexpr std::size_t kTextPiece = 68;
constexpr std::size_t kTextPieces = 4;
// Of the fourth piece only this much is read back, so that a text is at most 255 characters.
constexpr std::size_t kLastPieceRead = 51;
// The zero bytes after the data of the exact older files.
constexpr std::size_t kTrailingBytes16 = 2400;
constexpr std::size_t kTrailingBytes8 = 1600;
constexpr std::size_t kFitsBlock = static_cast<std::size_t>(kFitsBlockBytes);
constexpr std::string_view kSoftwareName = "QDM R4C";

constexpr std::string_view kUnsignedZeroCard = "BZERO   =   +0.0000000000E+00";
constexpr std::string_view kSignedZeroCard = "BZERO   =   +3.2768000000E+04";

enum class Shape { Plain, EightBit, FourPlane, Rgb };

// A FITS card holds printable ASCII only. The dialog refuses anything else; a text that still
// carries such a byte (from a foreign file or an older settings file) gets a visible '?' in its
// place, so that the card stays one other readers take. The reader does the same, so that what a
// file loads as is what a save of it writes.
char HeaderCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F ? c : '?';
}
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = HeaderCharacter(c);
    return out;
}

// Header cards, one after another, each padded with spaces to 80 bytes.
class HeaderWriter {
  public:
    explicit HeaderWriter(uint8_t* out) : out_(out) {}

    uint8_t* Card(std::initializer_list<std::string_view> parts) {
        uint8_t* card = out_ + count_ * kCard;
        std::memset(card, ' ', kCard);
        std::size_t used = 0;
        for (std::string_view part : parts) {
            const std::size_t n = std::min(part.size(), kCard - used);
            if (n > 0)
                std::memcpy(card + used, part.data(), n);
            used += n;
        }
        ++count_;
        return card;
    }
    void Card(std::string_view text) { Card({text}); }
    // A string value: its quotes doubled, as the FITS standard writes them, and closed by a
    // quote no later than column 80. A value too long for the card keeps its first characters
    // whole: a quote pair is never split, which would end the string early.
    void Quoted(std::string_view prefix, std::string_view value) {
        std::string escaped;
        for (char c : value) {
            const bool quote = c == '\'';
            if (escaped.size() + (quote ? 2 : 1) > kQuotedValueMax)
                break;
            if (quote)
                escaped += "''";
            else
                escaped += HeaderCharacter(c);
        }
        Card({prefix, escaped, "'"});
    }
    // Commentary (HISTORY, COMMENT): FITS gives its quotes no meaning, so they go in as they are;
    // the reader takes the text up to the card's last quote.
    void Commentary(std::string_view prefix, std::string_view text) {
        Card({prefix, Printable(text.substr(0, kQuotedValueMax)), "'"});
    }
    // A text of up to 272 characters as four cards of 68 characters closed in column 80.
    void Text(std::string_view prefix, std::string_view text) {
        for (std::size_t k = 0; k < kTextPieces; ++k) {
            const std::size_t from = std::min(k * kTextPiece, text.size());
            uint8_t* card = Card({prefix, Printable(text.substr(from, kTextPiece))});
            card[kCard - 1] = '\'';
        }
    }
    // A number that FITS cannot write (infinite, not a number) is left undefined, a blank value,
    // which other readers take; "INF" or "NAN" would make them refuse the whole header.
    void Number(std::string_view keyword, double value) {
        if (!std::isfinite(value)) {
            Card(keyword);
            return;
        }
        const std::string printed = PrintExponent(value);
        Card({keyword, "    ", printed});
    }
    void PadToEnd() {
        while (count_ < static_cast<std::size_t>(kFitsHeaderCards))
            Card(std::string_view{});
    }

  private:
    uint8_t* out_;
    std::size_t count_ = 0;
};

std::string_view HistoryEntry(const char (&entry)[kHistoryEntrySize]) {
    return {entry, ::strnlen(entry, kHistoryEntrySize - 1)};
}

// A card of the cards other programs look for, in the standard's fixed format: the value right-
// aligned in column 30 (a string starts in column 11), then a comment.
std::string FixedCard(std::string_view keyword, std::string_view value, std::string_view comment) {
    char card[kCard + 1];
    std::snprintf(card, sizeof card, "%-8.8s= %20.*s / %.*s", std::string(keyword).c_str(),
                  static_cast<int>(value.size()), value.data(), static_cast<int>(comment.size()),
                  comment.data());
    return card;
}
std::string StringCard(std::string_view keyword, std::string_view value, std::string_view comment) {
    std::string quoted = "'" + std::string(value) + "'";
    // The standard's string values are at least eight characters between the quotes.
    if (quoted.size() < 10)
        quoted.insert(quoted.size() - 1, 10 - quoted.size(), ' ');
    std::string card = std::string(keyword);
    card.resize(8, ' ');
    card += "= " + quoted;
    if (card.size() < 30)
        card.resize(30, ' ');
    return card + " / " + std::string(comment);
}
std::string RealText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6G", value);
    return text;
}

const char* FrameTypeName(FrameType type) {
    switch (type) {
        case FrameType::Dark:
            return "Dark Frame";
        case FrameType::Flat:
            return "Flat Field";
        case FrameType::Light:
            break;
    }
    return "Light Frame";
}

// What a file carries beyond the older cards, and how its bytes are laid out.
struct Standard {
    bool on = false;  // the standard layout; off: the exact older file
    int32_t mosaic = kNoMosaic;
    int32_t binning = 1;  // sensor pixels per image pixel, across and down
};

void BuildHeader(uint8_t* out, const FrameStore& frames, FitsDetails& fits, Shape shape,
                 bool binned, int32_t frameMode, const Standard& standard) {
    HeaderWriter h(out);
    h.Card(shape == Shape::FourPlane && !standard.on ? "SIMPLE  =                    F /"
                                                     : "SIMPLE  =                    T /");
    h.Card(shape == Shape::EightBit ? "BITPIX  =                    8 /"
                                    : "BITPIX  =                   16 /");
    const bool threeAxes = shape == Shape::FourPlane || shape == Shape::Rgb;
    h.Card(threeAxes ? "NAXIS   =                    3 /" : "NAXIS   =                    2 /");
    h.Card(binned ? "NAXIS1  =                  696 /" : "NAXIS1  =                 1392 /");
    h.Card(binned ? "NAXIS2  =                  520 /" : "NAXIS2  =                 1040 /");
    if (shape == Shape::FourPlane)
        h.Card("NAXIS3  =                    4 /");
    if (shape == Shape::Rgb)
        h.Card("NAXIS3  =                    3 /");
    h.Quoted("OBJECT  = '", fits.Object);
    h.Quoted("TELESCOP= '", fits.Telescope);
    h.Quoted("INSTRUME= '", fits.Instrument);
    h.Quoted("OBSERVER= '", fits.Observer);
    h.Quoted("ORIGIN  = '", fits.Origin);
    // The start of the exposure as one date and time, which other programs read as the time of
    // the frame; TIME-OBS keeps the time the program has always stamped. Other readers refuse a
    // header whose DATE-OBS is no date, so a standard file leaves such a card out (the dialog
    // takes only dates; such a text can come only from an older or a foreign file).
    const std::string& date =
        standard.on && !fits.ExposureStart.empty() ? fits.ExposureStart : fits.DateObs;
    if (!standard.on || IsFitsDate(date))
        h.Quoted("DATE-OBS= '", date);
    h.Quoted("TIME-OBS= '", fits.TimeObs);
    // The geometry text carries its own closing quote, so this card ends with two.
    const char* geometry = !binned          ? "Fullframe Image'"
                           : frameMode == 5 ? "Subframe Image '"
                                            : "Binned Image   '";
    h.Commentary("HISTORY = '", geometry);
    for (const auto& entry : frames.ProcessingHistory)
        h.Commentary("HISTORY = '", HistoryEntry(entry));
    h.Text("HISTORY = '", fits.HistoryText);
    h.Text("COMMENT = '", fits.CommentText);
    fits.UnsignedFits = 0;
    // An 8-bit file holds the high bytes themselves; offsetting them by 32768 would make every
    // other FITS reader show values of 32768 and up.
    h.Card(shape == Shape::EightBit ? kUnsignedZeroCard : kSignedZeroCard);
    h.Card("BSCALE  =   +1.0000000000E+00");
    h.Number("PIXWIDTH=", fits.PixelWidth);
    h.Number("PIXHEIGH=", fits.PixelHeight);
    h.Card("SATURATE=                32768");
    h.Number("EXPTIME =", fits.ExposureSeconds);
    h.Number("FOCALLEN=", fits.FocalLength);
    h.Number("APERTURE=", fits.Aperture);
    h.Quoted("FILTER  = '", fits.Filter);
    if (shape == Shape::Rgb) {
        h.Card("FILTER1 = 'RED'");
        h.Card("FILTER2 = 'GRN'");
        h.Card("FILTER3 = 'BLU'");
    }
    if (standard.on) {
        // The cards capture programs write and processing programs look for.
        if (standard.mosaic != kNoMosaic) {
            // The pattern named is the one at the file's first sample, so the offsets are 0 for
            // readers that apply them and for readers that do not.
            h.Card(StringCard("BAYERPAT", kBayerPatterns[standard.mosaic],
                              "colour matrix from the first sample"));
            h.Card(FixedCard("XBAYROFF", "0", "matrix column offset"));
            h.Card(FixedCard("YBAYROFF", "0", "matrix row offset"));
        }
        const std::string bin = std::to_string(standard.binning);
        h.Card(FixedCard("XBINNING", bin, "sensor pixels per image pixel across"));
        h.Card(FixedCard("YBINNING", bin, "sensor pixels per image pixel down"));
        const std::pair<const char*, double> sizes[] = {{"XPIXSZ", fits.PixelWidth},
                                                        {"YPIXSZ", fits.PixelHeight}};
        for (const auto& [keyword, millimetres] : sizes) {
            // A size FITS cannot write is left out, as other readers would refuse it.
            const double um = millimetres * 1000.0 * standard.binning;
            if (std::isfinite(um))
                h.Card(FixedCard(keyword, RealText(um), "[um] image pixel size"));
        }
        h.Card(StringCard("IMAGETYP", FrameTypeName(fits.ImageType), "type of frame"));
        h.Card(StringCard("ROWORDER", "TOP-DOWN", "first row is the top of the image"));
        h.Card(StringCard("SWCREATE",
                          std::string(kSoftwareName) + " " + std::string(kProgramVersion),
                          "program that wrote the file"));
    }
    h.Card("END");
    h.PadToEnd();
}

// The sample v as the 16-bit two's-complement value v - 32768, high byte first.
inline void EncodeSignedSample(uint16_t sample, uint8_t* out) {
    auto v = static_cast<uint16_t>(sample ^ 0x8000u);
    if constexpr (std::endian::native == std::endian::little)
        v = static_cast<uint16_t>((v << 8) | (v >> 8));
    std::memcpy(out, &v, 2);
}

// Whole blocks of samples over buffers that cannot overlap, each sample one 16-bit store, so that
// the compiler turns the blocks into vector instructions as it does the reader's swap.
void EncodeSignedBigEndian(const uint16_t* __restrict in, uint8_t* __restrict out,
                           std::size_t count) {
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k)
            EncodeSignedSample(in[i + k], out + 2 * (i + k));
    }
    for (; i < count; ++i)
        EncodeSignedSample(in[i], out + 2 * i);
}

void EncodeHighBytes(const uint16_t* in, uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(in[i] >> 8);
}

// Samples read as bytes b0 b1 become offset + b0 * 256 + b1, modulo 65536, in place.
void DecodeBigEndian(uint16_t* samples, std::size_t count, uint16_t offset) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t v = samples[i];
            samples[i] = static_cast<uint16_t>(static_cast<uint16_t>((v << 8) | (v >> 8)) + offset);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<uint16_t>(samples[i] + offset);
    }
}

std::string_view CardAt(const char* header, std::size_t index) {
    return {header + index * kCard, kCard};
}

bool Starts(std::string_view card, std::string_view prefix) {
    return card.substr(0, prefix.size()) == prefix;
}

// A string value from column 12: a doubled quote stands for one quote, and a lone quote ends it.
// A value that runs to the end of the card unclosed loses its trailing blanks, which FITS does
// not count. A NUL ends it too, as in the settings file: kept, it would go into the next file
// written, whose readers refuse it.
std::string QuotedValue(std::string_view card) {
    std::string value;
    for (std::size_t i = 11; i < card.size() && card[i] != '\0'; ++i) {
        if (card[i] == '\'') {
            if (i + 1 >= card.size() || card[i + 1] != '\'')
                return value;
            ++i;
        }
        value += HeaderCharacter(card[i]);
    }
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// The text of a HISTORY or COMMENT card from column 12 up to the card's last quote, which the
// writer puts after it: quotes inside commentary are plain characters. A NUL ends it.
std::string_view CommentaryValue(std::string_view card) {
    std::string_view value = card.substr(11);
    const std::size_t closing = value.rfind('\'');
    value = value.substr(0, closing);
    return value.substr(0, value.find('\0'));
}

// The number of a value card: the value field from column 10 on, read as "%lf" reads it. An
// undefined (blank) value, and the "INF" or "NAN" that older versions wrote, keep the value.
void ReadNumber(std::string_view card, double& value) {
    double read = 0.0;
    if (ScanDouble(card.substr(9), read) && std::isfinite(read))
        value = read;
}

// What the first cards and the file length say about a file.
struct Layout {
    bool binned = false;
    bool fourPlane = false;
    bool older = false;
    bool standard = false;       // whole blocks, the colour planes like the image plane
    std::size_t naxisCards = 5;  // cards before OBJECT (or before BZERO in an older file)
};

// Checks the axis cards against the lengths this program writes. Returns false for a file
// that is not one of its own.
bool ReadLayout(const char* header, long long length, Layout& layout) {
    const std::string_view bitpix = CardAt(header, 1);
    if (!Starts(bitpix, "BITPIX  =") || bitpix.substr(26, 4) != "  16")
        return false;
    const std::string_view naxis = CardAt(header, 2);
    if (!Starts(naxis, "NAXIS   =") ||
        (naxis.substr(26, 4) != "   2" && naxis.substr(26, 4) != "   3"))
        return false;
    const bool threeAxes = naxis[29] == '3';
    const std::string_view width = CardAt(header, 3);
    const std::string_view height = CardAt(header, 4);
    if (!Starts(width, "NAXIS1  =") || !Starts(height, "NAXIS2  ="))
        return false;
    const std::string_view w = width.substr(26, 4);
    const std::string_view hgt = height.substr(26, 4);
    if (w == "1392" && hgt == "1040") {
        layout.binned = false;
    } else if (w == " 696" && hgt == " 520") {
        layout.binned = true;
    } else {
        return false;
    }
    if (threeAxes) {
        const std::string_view planes = CardAt(header, 5);
        if (!Starts(planes, "NAXIS3  =") || planes.substr(26, 4) != "   4")
            return false;
        layout.fourPlane = true;
        layout.naxisCards = 6;
    }
    layout.older = length == kOldFitsLength;
    const long long plane =
        layout.binned ? 2LL * kBinnedWidth * kBinnedHeight : 2LL * kFullWidth * kFullHeight;
    if (layout.older)
        return !layout.fourPlane && length == kOldFitsHeaderBytes + plane;
    const long long filled = kFitsHeaderBytes + (layout.fourPlane ? 4 : 1) * plane;
    layout.standard = length == (filled + kFitsBlockBytes - 1) / kFitsBlockBytes * kFitsBlockBytes;
    return layout.standard || length == filled + static_cast<long long>(kTrailingBytes16);
}

constexpr std::string_view kStringCards[] = {"OBJECT  = '", "TELESCOP= '", "INSTRUME= '",
                                             "OBSERVER= '", "ORIGIN  = '", "DATE-OBS= '",
                                             "TIME-OBS= '"};
constexpr std::string_view kNumberCards[] = {
    "BZERO   =", "BSCALE  =", "PIXWIDTH=", "PIXHEIGH=",  "SATURATE=",
    "EXPTIME =", "FOCALLEN=", "APERTURE=", "FILTER  = '"};

// The header of the current layout, card by card, into the staged details. False when a card is
// not where this program puts it.
bool ReadCards(const char* header, const Layout& layout, FitsDetails& details,
               char (&history)[kHistoryEntries][kHistoryEntrySize], int32_t& frameMode) {
    std::size_t next = layout.naxisCards;
    auto card = [&]() { return CardAt(header, next++); };

    if (layout.older) {
        details.UnsignedFits = Starts(card(), kUnsignedZeroCard) ? 1 : 0;
        next += 2;
        details.DateObs = QuotedValue(card());
        frameMode = 1;
        return true;
    }

    std::string* strings[] = {&details.Object,   &details.Telescope, &details.Instrument,
                              &details.Observer, &details.Origin,    &details.DateObs,
                              &details.TimeObs};
    for (std::size_t i = 0; i < std::size(kStringCards); ++i) {
        // A standard file has no DATE-OBS when the date was none.
        if (strings[i] == &details.DateObs && layout.standard &&
            !Starts(CardAt(header, next), kStringCards[i]))
            continue;
        const std::string_view c = card();
        if (!Starts(c, kStringCards[i]))
            return false;
        *strings[i] = QuotedValue(c);
    }
    // A date with the time of the exposure's start: the date goes to the dialog's Date.
    if (details.DateObs.size() > 10 && details.DateObs[10] == 'T') {
        details.ExposureStart = details.DateObs;
        details.DateObs.resize(10);
    }

    const std::string_view geometry = card();
    if (!Starts(geometry, "HISTORY = '"))
        return false;
    const char letter = geometry[11];
    frameMode = letter == 'F' ? 1 : letter == 'B' ? 2 : 5;
    if ((frameMode == 1) == layout.binned)
        return false;

    for (auto& entry : history) {
        const std::string_view c = card();
        if (!Starts(c, "HISTORY = '"))
            return false;
        const std::string value = Printable(CommentaryValue(c).substr(0, kHistoryEntrySize - 1));
        std::memset(entry, 0, kHistoryEntrySize);
        std::memcpy(entry, value.data(), value.size());
    }
    const std::pair<std::string_view, std::string*> texts[] = {
        {"HISTORY = '", &details.HistoryText}, {"COMMENT = '", &details.CommentText}};
    for (const auto& [prefix, text] : texts) {
        text->clear();
        for (std::size_t k = 0; k < kTextPieces; ++k) {
            const std::string_view c = card();
            if (!Starts(c, prefix))
                return false;
            const std::string value = Printable(CommentaryValue(c));
            *text += k + 1 < kTextPieces ? value : value.substr(0, kLastPieceRead);
        }
    }

    std::array<std::string_view, std::size(kNumberCards)> numbers;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = card();
        if (!Starts(numbers[i], kNumberCards[i]))
            return false;
    }
    details.UnsignedFits = Starts(numbers[0], kUnsignedZeroCard) ? 1 : 0;
    ReadNumber(numbers[2], details.PixelWidth);
    ReadNumber(numbers[3], details.PixelHeight);
    ReadNumber(numbers[5], details.ExposureSeconds);
    ReadNumber(numbers[6], details.FocalLength);
    ReadNumber(numbers[7], details.Aperture);
    details.Filter = QuotedValue(numbers[8]);

    // The cards for other programs, up to END; the older files have none.
    while (next < static_cast<std::size_t>(kFitsHeaderCards)) {
        const std::string_view c = card();
        if (c.substr(0, 4) == "END ")
            return true;
        if (Starts(c, "BAYERPAT= '")) {
            std::string name = QuotedValue(c);
            name.erase(name.find_last_not_of(' ') + 1);
            for (int32_t phase = 0; phase < 4; ++phase) {
                if (name == kBayerPatterns[phase])
                    details.MosaicPhase = phase;
            }
        } else if (Starts(c, "IMAGETYP= '")) {
            std::string type = QuotedValue(c);
            type.erase(type.find_last_not_of(' ') + 1);
            details.ImageType = type == "Dark Frame"   ? FrameType::Dark
                                : type == "Flat Field" ? FrameType::Flat
                                                       : FrameType::Light;
        }
    }
    return false;
}

void ResetDetails(FitsDetails& fits) {
    fits.DateObs.clear();
    fits.TimeObs.clear();
    fits.Object.clear();
    fits.Observer.clear();
    fits.Telescope.clear();
    fits.HistoryText.clear();
    fits.CommentText.clear();
    fits.Instrument = "Vantorix CCD";
    fits.Filter = "None";
    fits.FocalLength = 0.0;
    fits.Aperture = 0.0;
    fits.ExposureSeconds = 0.0;
    fits.ExposureStart.clear();
    fits.MosaicPhase = kNoMosaic;
    fits.ImageType = FrameType::Light;
}

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

int Number(std::string_view text, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

bool DayAndMonth(int day, int month) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool IsFitsDate(std::string_view t) {
    if (t.size() == 8 && Digits(t, 0, 2) && t[2] == '/' && Digits(t, 3, 2) && t[5] == '/' &&
        Digits(t, 6, 2))
        return DayAndMonth(Number(t, 0, 2), Number(t, 3, 2));
    if (t.size() < 10 || !Digits(t, 0, 4) || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
        !Digits(t, 8, 2) || !DayAndMonth(Number(t, 8, 2), Number(t, 5, 2)))
        return false;
    if (t.size() == 10)
        return true;
    if (t.size() < 19 || t[10] != 'T' || !Digits(t, 11, 2) || t[13] != ':' || !Digits(t, 14, 2) ||
        t[16] != ':' || !Digits(t, 17, 2) || Number(t, 11, 2) > 23 || Number(t, 14, 2) > 59 ||
        Number(t, 17, 2) > 60)
        return false;
    return t.size() == 19 || (t[19] == '.' && t.size() > 20 && Digits(t, 20, t.size() - 20));
}

int WriteFitsTo(Host& host, SafeFile& file, FrameStore& frames, FitsDetails& fits, bool eightBit,
                bool rgb, int32_t frameMode) {
    const Shape shape = rgb                  ? Shape::Rgb
                        : eightBit           ? Shape::EightBit
                        : frames.ColourImage ? Shape::FourPlane
                                             : Shape::Plain;
    const bool binned = frames.BinnedMode != 0;
    const std::size_t samples =
        binned ? static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight : kFrameSamples;
    const std::size_t planeBytes = 2 * samples;

    Standard standard;
    standard.on = fits.ExactOldFiles == 0;
    // A sub-frame is read at full resolution; every other binned image has two sensor pixels to
    // an image pixel (3 x 3 and 4 x 4 readouts are brought to the 2 x 2 grid).
    standard.binning = binned && frameMode != 5 ? 2 : 1;
    const bool rawMosaic = (shape == Shape::Plain || shape == Shape::EightBit) &&
                           !frames.ColourImage && (!binned || frameMode == 5);
    if (rawMosaic && fits.MosaicPhase >= 0 && fits.MosaicPhase <= 3)
        standard.mosaic = fits.MosaicPhase;

    // The header and the first plane are staged together and go out in one write.
    uint8_t* stage = frames.SaveBytes();
    BuildHeader(stage, frames, fits, shape, binned, frameMode, standard);

    // The standard file ends with its last block, padded with zeros; the older files had a fixed
    // run of zeros after the data (none after RGB planes).
    const std::size_t dataBytes = shape == Shape::EightBit ? samples
                                  : shape == Shape::Rgb    ? 3 * planeBytes
                                  : shape == Shape::Plain  ? planeBytes
                                                           : 4 * planeBytes;
    const std::size_t trailing =
        standard.on                ? (kFitsBlock - (kHeader + dataBytes) % kFitsBlock) % kFitsBlock
        : shape == Shape::Rgb      ? 0
        : shape == Shape::EightBit ? kTrailingBytes8
                                   : kTrailingBytes16;

    switch (shape) {
        case Shape::Plain:
            EncodeSignedBigEndian(frames.ImageFrame(), stage + kHeader, samples);
            std::memset(stage + kHeader + planeBytes, 0, trailing);
            return file.Write(stage, kHeader + planeBytes + trailing) ? 0 : 1;
        case Shape::EightBit:
            EncodeHighBytes(frames.ImageFrame(), stage + kHeader, samples);
            std::memset(stage + kHeader + samples, 0, trailing);
            return file.Write(stage, kHeader + samples + trailing) ? 0 : 1;
        case Shape::FourPlane:
            EncodeSignedBigEndian(frames.ImageFrame(), stage + kHeader, samples);
            if (!file.Write(stage, kHeader + planeBytes))
                return 1;
            // Red, green, blue: the first, third and second plane.
            for (const int plane : {0, 2, 1}) {
                // A standard cube holds every plane as the first; the older file held the colour
                // planes as the samples are held: 16-bit little-endian, no offset.
                const uint16_t* from = frames.ColourPlanes()[plane];
                const void* bytes = stage;
                if (standard.on)
                    EncodeSignedBigEndian(from, stage, samples);
                else
                    bytes = LittleEndianBytes(from, samples, stage);
                if (!file.Write(bytes, planeBytes)) {
                    ShowMessage(host, kMsgNativeCreateFailed);
                    return 1;
                }
            }
            break;
        case Shape::Rgb: {
            // The RGB output planes hold the image bottom row first: the standard file turns them
            // the right way up, the older one kept them so. Red first, then green (third plane),
            // then blue (second).
            const std::size_t width = binned ? kBinnedWidth : kFullWidth;
            const std::size_t height = samples / width;
            for (const int plane : {0, 2, 1}) {
                const uint16_t* from = frames.ColourWorkPlanes()[plane];
                uint8_t* to = plane == 0 ? stage + kHeader : stage;
                if (standard.on) {
                    for (std::size_t row = 0; row < height; ++row)
                        EncodeSignedBigEndian(from + (height - 1 - row) * width,
                                              to + 2 * row * width, width);
                } else {
                    EncodeSignedBigEndian(from, to, samples);
                }
                if (!file.Write(stage, (plane == 0 ? kHeader : 0) + planeBytes))
                    return 1;
            }
            break;
        }
    }
    if (trailing > 0) {
        std::memset(stage, 0, trailing);
        if (!file.Write(stage, trailing))
            return 1;
    }
    return 0;
}

int WriteFits(Host& host, const std::string& path, FrameStore& frames, FitsDetails& fits,
              bool eightBit, bool rgb, int32_t frameMode) {
    SafeFile file;
    if (!file.Open(path) || WriteFitsTo(host, file, frames, fits, eightBit, rgb, frameMode) != 0)
        return 1;
    return file.Commit() ? 0 : 1;
}

int ReadFits(const std::string& path, long long length, FrameStore& frames, FitsDetails& fits) {
    InputFile in(path);
    if (!in.ok() || in.Length() != length)
        return 1;
    char header[kHeader];
    if (!in.Read(header, kOldHeader))
        return 1;
    Layout layout;
    if (!ReadLayout(header, length, layout))
        return 2;
    if (!layout.older && !in.Read(header + kOldHeader, kHeader - kOldHeader))
        return 1;

    // Every change waits until the file has proved good: the details and history are staged
    // here, the samples in WorkFrame and ColourWorkPlanes.
    FitsDetails details = fits;
    ResetDetails(details);
    char history[kHistoryEntries][kHistoryEntrySize]{};
    int32_t frameMode = 1;
    if (!ReadCards(header, layout, details, history, frameMode))
        return 2;

    const std::size_t samples =
        layout.binned ? static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight : kFrameSamples;
    if (!in.Read(frames.WorkFrame(), 2 * samples))
        return 1;
    if (layout.fourPlane) {
        for (const int plane : {0, 2, 1}) {
            if (!in.Read(frames.ColourWorkPlanes()[plane], 2 * samples))
                return 1;
        }
    }

    const uint16_t offset = details.UnsignedFits ? 0 : 32768;
    DecodeBigEndian(frames.WorkFrame(), samples, offset);
    frames.ExchangeImageWithWork();
    if (layout.fourPlane) {
        for (std::size_t plane = 0; plane < 3; ++plane) {
            if (layout.standard)
                DecodeBigEndian(frames.ColourWorkPlanes()[plane], samples, offset);
            else
                LittleEndianToNative(frames.ColourWorkPlanes()[plane], samples);
            frames.ExchangeColourPlaneWithWork(plane);
        }
    }
    frames.ColourImage = layout.fourPlane ? 1 : 0;
    frames.BinnedMode = layout.binned ? 1 : 0;
    frames.FrameMode = frameMode;
    frames.ModeCharacter = static_cast<char>('0' + frameMode);
    std::memcpy(frames.ProcessingHistory, history, sizeof history);
    fits = std::move(details);
    SetGeometry(frames);
    return 0;
}

void ResetFitsDetails(FitsDetails& fits, FrameStore& frames) {
    ResetDetails(fits);
    ClearHistory(frames);
}

}  // namespace qdm
