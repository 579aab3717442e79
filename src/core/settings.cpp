#include "core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/host.h"
#include "core/messages.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

constexpr std::size_t kCardSize = 80;
constexpr std::size_t kCardKeywordSize = 11;
// A history or comment card carries 68 characters of the text between its quotes.
constexpr std::size_t kCardPieceSize = 68;
constexpr std::size_t kAutoSaveDirFieldSize = 100;
constexpr std::size_t kFilterNameSlotSize = 10;

constexpr const char* kObjectKeyword = "OBJECT  = '";
constexpr const char* kTelescopeKeyword = "TELESCOP= '";
constexpr const char* kInstrumentKeyword = "INSTRUME= '";
constexpr const char* kObserverKeyword = "OBSERVER= '";
constexpr const char* kOriginKeyword = "ORIGIN  = '";
constexpr const char* kHistoryKeyword = "HISTORY = '";
constexpr const char* kCommentKeyword = "COMMENT = '";
constexpr const char* kFilterKeyword = "FILTER  = '";

// Guide rates and most backlash and hysteresis values of 50 or more are stored as 10; the two
// Dec backlash values as 0.
int16_t StoredRate(int16_t v) {
    return v >= 50 ? int16_t{10} : v;
}
int16_t StoredDecBacklash(int16_t v) {
    return v >= 50 ? int16_t{0} : v;
}

int16_t StoredAngle(float angle) {
    const long rounded = std::lround(angle);
    if (rounded > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    if (rounded < std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(rounded);
}

class Encoder {
  public:
    Encoder() { bytes_.reserve(kSettingsFileSize); }

    void U16(uint16_t v) {
        bytes_.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes_.push_back(static_cast<unsigned char>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void Char(char c) { bytes_.push_back(static_cast<unsigned char>(c)); }
    void Flag10(int32_t v) { Char(v != 0 ? '1' : '0'); }
    void YesNo(int32_t v) { Char(v != 0 ? 'y' : 'n'); }
    void Letters(const std::array<char, 4>& letters) {
        for (char c : letters)
            Char(c);
    }
    void Double(double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    // Keyword, value, closing quote, blanks to 80; a long value pushes the quote off the end.
    void Card(const char* keyword, const std::string& value) {
        std::string card = std::string(keyword) + value + "'";
        card.resize(kCardSize, ' ');
        Raw(card);
    }
    // A long text in four cards of 68 characters each, every card closed by a quote.
    void FourCards(const char* keyword, const std::string& text) {
        const std::string cut = text.substr(0, kCardTextMaxLength);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t from = k * kCardPieceSize;
            std::string piece = from < cut.size() ? cut.substr(from, kCardPieceSize) : "";
            piece.resize(kCardPieceSize, ' ');
            Raw(std::string(keyword) + piece + "'");
        }
    }
    // The text, a NUL, then `pad` up to `size` bytes.
    void Text(const std::string& text, std::size_t size, char pad) {
        std::string field = text.substr(0, std::min(text.size(), size - 1));
        field.push_back('\0');
        field.resize(size, pad);
        Raw(field);
    }

    const std::vector<unsigned char>& bytes() const { return bytes_; }

  private:
    void Raw(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> EncodeSettings(const ProgramSettings& s, const FitsDetails& fits) {
    Encoder e;
    e.U16(s.AutosaveCounter);
    e.I16(fits.UtOffsetHours);
    e.Char(s.SerialRoute);
    e.I16(s.Reserved1);
    e.I16(s.GuideMaskRadius);
    e.I16(s.Reserved2);
    e.Char(s.WindowBackground);
    e.Flag10(s.FocusDelay);
    e.I16(StoredRate(s.MainRaRate));
    e.I16(StoredRate(s.MainDecRate));
    e.I16(StoredRate(s.MainRaBacklash));
    e.I16(StoredDecBacklash(s.MainDecBacklash));
    e.Flag10(s.IgnoreDrift);
    e.Char(s.TelescopeInterface);
    e.Flag10(s.DisableInterrupts);
    e.I16(StoredRate(s.MainHysteresisRa));
    e.I16(StoredRate(s.MainHysteresisDec));
    e.Letters(s.MountDirections);
    e.YesNo(s.AutoWeakStretch);
    e.YesNo(s.AutoStrongStretch);
    e.YesNo(s.AutoUserStretch);
    e.I16(s.UserStretchPower);
    e.YesNo(s.HighPassAfter);
    e.YesNo(s.UnsharpAfter);
    e.I16(s.UnsharpAfterDiameter);
    e.I16(s.UnsharpAfterPower);
    e.YesNo(s.RemoveBackground);
    e.YesNo(s.Reserved3);
    e.Card(kObjectKeyword, fits.Object);
    e.Card(kTelescopeKeyword, fits.Telescope);
    e.Card(kInstrumentKeyword, fits.Instrument);
    e.Card(kObserverKeyword, fits.Observer);
    e.Card(kOriginKeyword, fits.Origin);
    e.FourCards(kHistoryKeyword, fits.HistoryText);
    e.FourCards(kCommentKeyword, fits.CommentText);
    e.Card(kFilterKeyword, fits.Filter);
    e.Double(fits.Aperture);
    e.Double(fits.FocalLength);
    e.YesNo(0);  // the unsigned-data flag is never stored as set
    e.YesNo(s.ShowInterfaceDetails);
    e.Text(s.AutoSaveDir, kAutoSaveDirFieldSize, ' ');
    e.I16(StoredRate(s.DefaultRaRate));
    e.I16(StoredRate(s.DefaultDecRate));
    e.I16(StoredRate(s.DefaultRaBacklash));
    e.I16(StoredDecBacklash(s.DefaultDecBacklash));
    e.I16(StoredRate(s.GuiderHysteresisRa));
    e.I16(StoredRate(s.GuiderHysteresisDec));
    e.YesNo(s.IgnoreBacklash);
    e.YesNo(s.FilterWheel);
    e.I16(StoredAngle(s.DefaultAngle));
    e.YesNo(s.IgnoreRaAngle);
    e.I16(s.FilterCount);
    for (const auto& name : s.FilterNames)
        e.Text(name.substr(0, kFilterNameMaxLength), kFilterNameSlotSize, '\0');
    e.YesNo(s.LineOffset);
    e.YesNo(s.PixelOffset);
    e.YesNo(s.ColourSmoothing);
    // The auto-processing choices appear a second time; readers keep this copy.
    e.YesNo(s.AutoWeakStretch);
    e.YesNo(s.AutoStrongStretch);
    e.YesNo(s.IrFilterUsed);
    e.I16(s.ColourSaturation);
    e.YesNo(s.AutoUserStretch);
    e.I16(s.UserStretchPower);
    e.YesNo(s.HighPassAfter);
    e.YesNo(s.UnsharpAfter);
    e.I16(s.UnsharpAfterDiameter);
    e.I16(s.UnsharpAfterPower);
    e.YesNo(s.RemoveBackground);
    e.YesNo(s.AntiAliasAfter);
    e.YesNo(s.IgnoreVidPid);
    e.I16(StoredRate(s.AoDefaultUpDown));
    e.I16(StoredRate(s.AoDefaultLeftRight));
    e.I16(StoredRate(s.AoLatestUpDown));
    e.I16(StoredRate(s.AoLatestLeftRight));
    e.YesNo(s.AoBitMode);
    e.I16(s.AoPort);
    e.Char(s.GuidingMode);
    e.Letters(s.AoTiltDirections);
    e.YesNo(s.AoUnitAvailable);
    e.YesNo(s.AoHalfRate);
    e.I16(s.PcComPort);
    e.Letters(s.AoMountDirections);
    e.YesNo(s.UsePcPort);
    e.YesNo(s.GuiderBin2x2);
    e.YesNo(s.GuiderClearCamera);
    e.YesNo(s.NoNorthCorrections);
    e.YesNo(s.NoSouthCorrections);
    e.I16(s.DriftThreshold);
    e.YesNo(s.SixteenBitTiff);
    return e.bytes();
}

// Walks the bytes of the file field by field; a field that does not fit whole is a short read.
class Decoder {
  public:
    explicit Decoder(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    bool Take(std::size_t n, const unsigned char*& out) {
        if (bytes_.size() - pos_ < n)
            return false;
        out = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    bool U16(uint16_t& v) {
        const unsigned char* p = nullptr;
        if (!Take(2, p))
            return false;
        v = static_cast<uint16_t>(p[0] | p[1] << 8);
        return true;
    }
    bool I16(int16_t& v) {
        uint16_t u = 0;
        if (!U16(u))
            return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool Char(char& c) {
        const unsigned char* p = nullptr;
        if (!Take(1, p))
            return false;
        c = static_cast<char>(p[0]);
        return true;
    }
    bool Letters(std::array<char, 4>& letters) {
        const unsigned char* p = nullptr;
        if (!Take(4, p))
            return false;
        for (std::size_t i = 0; i < 4; ++i)
            letters[i] = static_cast<char>(p[i]);
        return true;
    }
    bool Double(double& d) {
        const unsigned char* p = nullptr;
        if (!Take(8, p))
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(p[i]) << (8 * i);
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }

  private:
    const std::vector<unsigned char>& bytes_;
    std::size_t pos_ = 0;
};

// The value of a card: its characters 11 to 79 up to the first quote, at most `limit` of them.
// A NUL ends it too: a damaged file must not put NULs into header texts that go into every FITS
// file and onto the screen.
std::string CardValue(const unsigned char* card, std::size_t limit = kCardSize) {
    std::string value;
    for (std::size_t i = kCardKeywordSize; i < kCardSize && value.size() < limit; ++i) {
        if (card[i] == '\'' || card[i] == '\0')
            break;
        value.push_back(static_cast<char>(card[i]));
    }
    return value;
}

// Text up to the first of the given stop characters, or the whole slot.
std::string SlotText(const unsigned char* p, std::size_t size, bool stopAtQuote) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (p[i] == '\0' || (stopAtQuote && p[i] == '\''))
            break;
        text.push_back(static_cast<char>(p[i]));
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.assign(kSettingsFileSize, 0);
    std::size_t got = 0;
    bool ok = true;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return ok;
}

bool IsYesNo(char c) {
    return c == 'y' || c == 'n';
}
bool IsOneZero(char c) {
    return c == '1' || c == '0';
}
bool InRange(int16_t v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// What a short read of a field means.
enum class WhenShort {
    Fail,     // status 2
    Rewrite,  // write the file afresh from memory
    Warn,     // the warning box, then status 2
};

}  // namespace

bool SetWindowBackground(ProgramSettings& s, char letter) {
    switch (letter) {
        case 'l':
            s.BackgroundRed = 192, s.BackgroundGreen = 192, s.BackgroundBlue = 192;
            break;
        case 'g':
            s.BackgroundRed = 90, s.BackgroundGreen = 90, s.BackgroundBlue = 90;
            break;
        case 'r':
            s.BackgroundRed = 120, s.BackgroundGreen = 40, s.BackgroundBlue = 40;
            break;
        default:
            return false;
    }
    s.WindowBackground = letter;
    return true;
}

int16_t SaveSettings(const std::string& path, const ProgramSettings& settings,
                     const FitsDetails& fits) {
    MakeDirectories(ParentOf(path));
    const std::vector<unsigned char> bytes = EncodeSettings(settings, fits);
    SafeFile file;
    if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return 3;
    return 0;
}

int16_t LoadSettings(const std::string& path, ProgramSettings& s, FitsDetails& fits, Host& host) {
    // A missing directory means a first run: start the file from the values in memory.
    const std::string dir = ParentOf(path);
    if (!IsDirectory(dir) && MakeDirectories(dir))
        return SaveSettings(path, s, fits);

    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes))
        return 2;
    Decoder in(bytes);

    // An invalid value is not taken: the file is written again from what memory holds.
    auto rewrite = [&] { return SaveSettings(path, s, fits); };
    auto shortRead = [&](WhenShort rule) -> int16_t {
        switch (rule) {
            case WhenShort::Rewrite:
                return rewrite();
            case WhenShort::Warn:
                host.ShowMessageBox("", MessageText(kMsgNoSettingsFile));
                return 2;
            case WhenShort::Fail:
                break;
        }
        return 2;
    };
    int16_t v = 0;
    char c = 0;
    const unsigned char* p = nullptr;

    if (!in.U16(s.AutosaveCounter))
        return shortRead(WhenShort::Fail);
    if (!in.I16(fits.UtOffsetHours))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    if (c == '1' || c == '2') {
        s.SerialRoute = c;
    } else {
        s.SerialRoute = '3';
        s.UsePcPort = 1;
    }
    if (!in.I16(s.Reserved1) || !in.I16(s.GuideMaskRadius) || !in.I16(s.Reserved2))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    if (!SetWindowBackground(s, c))
        return rewrite();
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.FocusDelay = c == '1';
    if (!in.I16(s.MainRaRate) || !in.I16(s.MainDecRate))
        return shortRead(WhenShort::Fail);
    if (!in.I16(v))
        return shortRead(WhenShort::Fail);
    if (!InRange(v, 0, 30))
        return rewrite();
    s.MainRaBacklash = v;
    if (!in.I16(v))
        return shortRead(WhenShort::Fail);
    if (!InRange(v, 0, 30))
        return rewrite();
    s.MainDecBacklash = v;
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    if (!IsOneZero(c))
        return rewrite();
    s.IgnoreDrift = c == '1';
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    if (c != 'l' && c != 'n' && c != 'b') {
        s.TelescopeInterface = 'n';
        return rewrite();
    }
    s.TelescopeInterface = c;
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    if (!IsOneZero(c))
        return rewrite();
    s.DisableInterrupts = c == '1';
    if (!in.I16(s.MainHysteresisRa) || !in.I16(s.MainHysteresisDec))
        return shortRead(WhenShort::Fail);
    std::array<char, 4> letters{};
    if (!in.Letters(letters))
        return shortRead(WhenShort::Fail);
    auto isEastWest = [](char l) { return l == 'e' || l == 'w'; };
    if (!isEastWest(letters[2]) && !isEastWest(letters[3]))
        return rewrite();
    s.MountDirections = letters;
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.AutoWeakStretch = c == 'y';
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.AutoStrongStretch = c == 'y';
    if (!in.Char(c))
        return shortRead(WhenShort::Rewrite);
    s.AutoUserStretch = c == 'y';

    // The auto-processing values below come again near the end of the file, checked the same.
    auto readPower = [&](int16_t& field, int lo, int hi, WhenShort rule, int16_t& status) {
        if (!in.I16(v)) {
            status = shortRead(rule);
            return false;
        }
        if (!InRange(v, lo, hi)) {
            status = rewrite();
            return false;
        }
        field = v;
        return true;
    };
    auto readChoice = [&](int32_t& field, WhenShort rule, int16_t& status) {
        if (!in.Char(c)) {
            status = shortRead(rule);
            return false;
        }
        if (!IsYesNo(c)) {
            status = rewrite();
            return false;
        }
        field = c == 'y';
        return true;
    };
    int16_t status = 0;
    if (!readPower(s.UserStretchPower, 1, 36, WhenShort::Fail, status) ||
        !readChoice(s.HighPassAfter, WhenShort::Fail, status) ||
        !readChoice(s.UnsharpAfter, WhenShort::Fail, status) ||
        !readPower(s.UnsharpAfterDiameter, 1, 6, WhenShort::Fail, status) ||
        !readPower(s.UnsharpAfterPower, 1, 6, WhenShort::Fail, status) ||
        !readChoice(s.RemoveBackground, WhenShort::Fail, status))
        return status;

    // Files of the older layout have no Reserved3: its byte is the first of the OBJECT card.
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    std::array<unsigned char, kCardSize> card{};
    if (IsYesNo(c)) {
        s.Reserved3 = c == 'y';
        if (!in.Take(kCardSize, p))
            return shortRead(WhenShort::Fail);
        std::memcpy(card.data(), p, kCardSize);
    } else {
        s.Reserved3 = 0;
        if (!in.Take(kCardSize - 1, p))
            return shortRead(WhenShort::Fail);
        card[0] = static_cast<unsigned char>(c);
        std::memcpy(card.data() + 1, p, kCardSize - 1);
    }
    fits.Object = CardValue(card.data());
    for (std::string* text : {&fits.Telescope, &fits.Instrument, &fits.Observer, &fits.Origin}) {
        if (!in.Take(kCardSize, p))
            return shortRead(WhenShort::Fail);
        *text = CardValue(p);
    }
    for (std::string* text : {&fits.HistoryText, &fits.CommentText}) {
        std::string joined;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!in.Take(kCardSize, p))
                return shortRead(WhenShort::Fail);
            joined +=
                CardValue(p, k < 3 ? kCardPieceSize : kCardTextMaxLength - 3 * kCardPieceSize);
        }
        // The blanks that pad the cards are not part of the text.
        joined.erase(joined.find_last_not_of(' ') + 1);
        *text = joined;
    }
    if (!in.Take(kCardSize, p))
        return shortRead(WhenShort::Fail);
    fits.Filter = CardValue(p);
    if (!in.Double(fits.Aperture) || !in.Double(fits.FocalLength))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    fits.UnsignedFits = 0;
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.ShowInterfaceDetails = c == 'y';
    if (!in.Take(kAutoSaveDirFieldSize, p))
        return shortRead(WhenShort::Fail);
    s.AutoSaveDir = SlotText(p, kAutoSaveDirFieldSize, true);
    if (!in.I16(s.DefaultRaRate) || !in.I16(s.DefaultDecRate))
        return shortRead(WhenShort::Fail);
    for (int16_t* backlash : {&s.DefaultRaBacklash, &s.DefaultDecBacklash}) {
        if (!in.I16(v))
            return shortRead(WhenShort::Fail);
        if (!InRange(v, 0, 30))
            return rewrite();
        *backlash = v;
    }
    if (!in.I16(s.GuiderHysteresisRa) || !in.I16(s.GuiderHysteresisDec))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.IgnoreBacklash = c == 'y';
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.FilterWheel = c == 'y';
    if (!in.I16(v))
        return shortRead(WhenShort::Fail);
    s.DefaultAngle = static_cast<float>(v);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.IgnoreRaAngle = c == 'y';
    if (!in.I16(v))
        return shortRead(WhenShort::Fail);
    // The camera panel indexes the eight names by this count.
    s.FilterCount = InRange(v, 1, kFilterSlots) ? v : int16_t{7};
    for (auto& name : s.FilterNames) {
        if (!in.Take(kFilterNameSlotSize, p))
            return shortRead(WhenShort::Fail);
        name = SlotText(p, kFilterNameMaxLength, false);
    }
    for (int32_t* flag : {&s.LineOffset, &s.PixelOffset, &s.ColourSmoothing}) {
        if (!in.Char(c))
            return shortRead(WhenShort::Fail);
        *flag = c == 'y';
    }
    // A file that ends in this stretch was cut off: the person is told to set the defaults again.
    for (int32_t* flag : {&s.AutoWeakStretch, &s.AutoStrongStretch, &s.IrFilterUsed}) {
        if (!in.Char(c))
            return shortRead(WhenShort::Warn);
        *flag = c == 'y';
    }
    if (!in.I16(v))
        return shortRead(WhenShort::Warn);
    s.ColourSaturation = InRange(v, 1, 9) ? v : int16_t{3};
    if (!in.Char(c))
        return shortRead(WhenShort::Warn);
    s.AutoUserStretch = c == 'y';
    if (!readPower(s.UserStretchPower, 1, 36, WhenShort::Warn, status) ||
        !readChoice(s.HighPassAfter, WhenShort::Warn, status) ||
        !readChoice(s.UnsharpAfter, WhenShort::Warn, status) ||
        !readPower(s.UnsharpAfterDiameter, 1, 6, WhenShort::Warn, status) ||
        !readPower(s.UnsharpAfterPower, 1, 6, WhenShort::Warn, status) ||
        !readChoice(s.RemoveBackground, WhenShort::Fail, status))
        return status;
    for (int32_t* flag : {&s.AntiAliasAfter, &s.IgnoreVidPid}) {
        if (!in.Char(c))
            return shortRead(WhenShort::Fail);
        *flag = c == 'y';
    }
    if (!in.I16(s.AoDefaultUpDown) || !in.I16(s.AoDefaultLeftRight) || !in.I16(s.AoLatestUpDown) ||
        !in.I16(s.AoLatestLeftRight))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.AoBitMode = c == 'y';
    if (!in.I16(s.AoPort) || !in.Char(s.GuidingMode) || !in.Letters(s.AoTiltDirections))
        return shortRead(WhenShort::Fail);
    for (int32_t* flag : {&s.AoUnitAvailable, &s.AoHalfRate}) {
        if (!in.Char(c))
            return shortRead(WhenShort::Fail);
        *flag = c == 'y';
    }
    if (!in.I16(s.PcComPort) || !in.Letters(s.AoMountDirections))
        return shortRead(WhenShort::Fail);
    for (int32_t* flag : {&s.UsePcPort, &s.GuiderBin2x2, &s.GuiderClearCamera,
                          &s.NoNorthCorrections, &s.NoSouthCorrections}) {
        if (!in.Char(c))
            return shortRead(WhenShort::Fail);
        *flag = c == 'y';
    }
    if (!in.I16(s.DriftThreshold))
        return shortRead(WhenShort::Fail);
    if (!in.Char(c))
        return shortRead(WhenShort::Fail);
    s.SixteenBitTiff = c == 'y';
    return 0;
}

uint16_t NextAutosaveNumber(uint16_t counter) {
    return counter >= 65530 ? uint16_t{1} : static_cast<uint16_t>(counter + 1);
}

std::vector<std::pair<std::string, std::string>> StoredSettingValues(const ProgramSettings& s,
                                                                     const FitsDetails& fits) {
    std::vector<std::pair<std::string, std::string>> out;
    auto number = [&](const char* name, long long v) { out.emplace_back(name, std::to_string(v)); };
    auto letter = [&](const char* name, char c) { out.emplace_back(name, std::string(1, c)); };
    auto letters = [&](const char* name, const std::array<char, 4>& l) {
        out.emplace_back(name, std::string(l.begin(), l.end()));
    };
    auto text = [&](const char* name, const std::string& t) { out.emplace_back(name, t); };
    auto real = [&](const char* name, double d) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        out.emplace_back(name, std::string(buf, r.ptr));
    };
    number("AutosaveCounter", s.AutosaveCounter);
    number("UtOffsetHours", fits.UtOffsetHours);
    letter("SerialRoute", s.SerialRoute);
    number("Reserved1", s.Reserved1);
    number("GuideMaskRadius", s.GuideMaskRadius);
    number("Reserved2", s.Reserved2);
    letter("WindowBackground", s.WindowBackground);
    number("FocusDelay", s.FocusDelay);
    number("MainRaRate", s.MainRaRate);
    number("MainDecRate", s.MainDecRate);
    number("MainRaBacklash", s.MainRaBacklash);
    number("MainDecBacklash", s.MainDecBacklash);
    number("IgnoreDrift", s.IgnoreDrift);
    letter("TelescopeInterface", s.TelescopeInterface);
    number("DisableInterrupts", s.DisableInterrupts);
    number("MainHysteresisRa", s.MainHysteresisRa);
    number("MainHysteresisDec", s.MainHysteresisDec);
    letters("MountDirections", s.MountDirections);
    number("AutoWeakStretch", s.AutoWeakStretch);
    number("AutoStrongStretch", s.AutoStrongStretch);
    number("AutoUserStretch", s.AutoUserStretch);
    number("UserStretchPower", s.UserStretchPower);
    number("HighPassAfter", s.HighPassAfter);
    number("UnsharpAfter", s.UnsharpAfter);
    number("UnsharpAfterDiameter", s.UnsharpAfterDiameter);
    number("UnsharpAfterPower", s.UnsharpAfterPower);
    number("RemoveBackground", s.RemoveBackground);
    number("Reserved3", s.Reserved3);
    text("Object", fits.Object);
    text("Telescope", fits.Telescope);
    text("Instrument", fits.Instrument);
    text("Observer", fits.Observer);
    text("Origin", fits.Origin);
    text("HistoryText", fits.HistoryText);
    text("CommentText", fits.CommentText);
    text("Filter", fits.Filter);
    real("Aperture", fits.Aperture);
    real("FocalLength", fits.FocalLength);
    number("UnsignedFits", fits.UnsignedFits);
    number("ShowInterfaceDetails", s.ShowInterfaceDetails);
    text("AutoSaveDir", s.AutoSaveDir);
    number("DefaultRaRate", s.DefaultRaRate);
    number("DefaultDecRate", s.DefaultDecRate);
    number("DefaultRaBacklash", s.DefaultRaBacklash);
    number("DefaultDecBacklash", s.DefaultDecBacklash);
    number("GuiderHysteresisRa", s.GuiderHysteresisRa);
    number("GuiderHysteresisDec", s.GuiderHysteresisDec);
    number("IgnoreBacklash", s.IgnoreBacklash);
    number("FilterWheel", s.FilterWheel);
    real("DefaultAngle", s.DefaultAngle);
    number("IgnoreRaAngle", s.IgnoreRaAngle);
    number("FilterCount", s.FilterCount);
    for (std::size_t i = 0; i < s.FilterNames.size(); ++i)
        out.emplace_back("FilterNames[" + std::to_string(i + 1) + "]", s.FilterNames[i]);
    number("LineOffset", s.LineOffset);
    number("PixelOffset", s.PixelOffset);
    number("ColourSmoothing", s.ColourSmoothing);
    number("IrFilterUsed", s.IrFilterUsed);
    number("ColourSaturation", s.ColourSaturation);
    number("AntiAliasAfter", s.AntiAliasAfter);
    number("IgnoreVidPid", s.IgnoreVidPid);
    number("AoDefaultUpDown", s.AoDefaultUpDown);
    number("AoDefaultLeftRight", s.AoDefaultLeftRight);
    number("AoLatestUpDown", s.AoLatestUpDown);
    number("AoLatestLeftRight", s.AoLatestLeftRight);
    number("AoBitMode", s.AoBitMode);
    number("AoPort", s.AoPort);
    letter("GuidingMode", s.GuidingMode);
    letters("AoTiltDirections", s.AoTiltDirections);
    number("AoUnitAvailable", s.AoUnitAvailable);
    number("AoHalfRate", s.AoHalfRate);
    number("PcComPort", s.PcComPort);
    letters("AoMountDirections", s.AoMountDirections);
    number("UsePcPort", s.UsePcPort);
    number("GuiderBin2x2", s.GuiderBin2x2);
    number("GuiderClearCamera", s.GuiderClearCamera);
    number("NoNorthCorrections", s.NoNorthCorrections);
    number("NoSouthCorrections", s.NoSouthCorrections);
    number("DriftThreshold", s.DriftThreshold);
    number("SixteenBitTiff", s.SixteenBitTiff);
    return out;
}

}  // namespace qdm
