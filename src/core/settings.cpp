#include "core/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/host.h"
#include "core/messages.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

using PS = ProgramSettings;
using FD = FitsDetails;

constexpr std::size_t kCardSize = 80;
constexpr std::size_t kCardKeywordSize = 11;
// A history or comment card carries 68 characters of the text between its quotes.
constexpr std::size_t kCardPieceSize = 68;
constexpr std::size_t kCardPieces = 4;
constexpr std::size_t kAutoSaveDirFieldSize = 100;
constexpr std::size_t kFilterNameSlotSize = 10;

// What a short read of a field means.
enum class WhenShort : uint8_t {
    Fail,     // status 2
    Rewrite,  // write the file afresh from memory
    Warn,     // the warning box, then status 2
};

// How a stored number is bounded when written.
enum class StoredAs : uint8_t {
    Itself,
    TenWhenLarge,   // 50 or more is stored as 10
    ZeroWhenLarge,  // 50 or more is stored as 0
};

// What decoding one field found.
enum class FieldRead : uint8_t {
    Taken,
    Invalid,      // the stored value is not taken; the file is damaged and must be written again
    OlderLayout,  // this field is missing from the file: the fields after it sit one byte earlier
};

// The rule a stored value must follow to be taken.
enum class Check : uint8_t {
    Any,
    Range,             // lo..hi, else invalid
    RangeElseInitial,  // lo..hi, else the initial value, without a rewrite
    Letters,           // one of `letters`, else invalid
    FlagLetters,       // the on or the off letter, else invalid
    EastOrWestInPair,  // the +x or the -x letter is 'e' or 'w', else invalid
    Finite,            // not a NaN or an infinity, else invalid
};

struct Field;
using EncodeFn = void (*)(const Field&, const PS&, const FD&, unsigned char*);
using DecodeFn = FieldRead (*)(const Field&, const unsigned char*, PS&, FD&);
using ShowFn = std::string (*)(const PS&, const FD&);
using ResetFn = void (*)(PS&, FD&);

// One stored field: where it sits, how it is coded, what it must hold and what it starts as.
// Writing, reading and show-settings all walk the one table of these.
struct Field {
    const char* name;  // as show-settings prints it and as a damage report names it
    std::size_t offset;
    std::size_t size;
    EncodeFn encode;
    DecodeFn decode;
    ShowFn show;
    ResetFn reset;  // back to the initial value
    WhenShort whenShort = WhenShort::Fail;
    StoredAs storedAs = StoredAs::Itself;
    Check check = Check::Any;
    int16_t lo = 0;
    int16_t hi = 0;
    const char* letters = "";  // Check::Letters
    char on = '1';             // flags: the letter for on, and for off
    char off = '0';
    const char* keyword = "";  // cards
    bool listed = true;        // false for the second copies: show-settings lists the first
    bool hasGap = false;       // Check::Range: `gap` inside lo..hi is refused as well
    int16_t gap = 0;

    constexpr Field Within(int lo_, int hi_) const {
        Field f = *this;
        f.check = Check::Range;
        f.lo = static_cast<int16_t>(lo_);
        f.hi = static_cast<int16_t>(hi_);
        return f;
    }
    constexpr Field Except(int gap_) const {
        Field f = *this;
        f.hasGap = true;
        f.gap = static_cast<int16_t>(gap_);
        return f;
    }
    constexpr Field WithinElseInitial(int lo_, int hi_) const {
        Field f = Within(lo_, hi_);
        f.check = Check::RangeElseInitial;
        return f;
    }
    constexpr Field OneOf(const char* allowed) const {
        Field f = *this;
        f.check = Check::Letters;
        f.letters = allowed;
        return f;
    }
    constexpr Field Strict() const {
        Field f = *this;
        f.check = Check::FlagLetters;
        return f;
    }
    constexpr Field EastOrWest() const {
        Field f = *this;
        f.check = Check::EastOrWestInPair;
        return f;
    }
    constexpr Field MustBeFinite() const {
        Field f = *this;
        f.check = Check::Finite;
        return f;
    }
    constexpr Field Stored(StoredAs how) const {
        Field f = *this;
        f.storedAs = how;
        return f;
    }
    constexpr Field Short(WhenShort rule) const {
        Field f = *this;
        f.whenShort = rule;
        return f;
    }
    // The second copy of an auto-processing value: written again, kept when read, not listed.
    constexpr Field Copy() const {
        Field f = *this;
        f.listed = false;
        return f;
    }
};

// The member a field stands for, in the settings or in the FITS details.
template <typename>
struct MemberOf;
template <typename C, typename T>
struct MemberOf<T C::*> {
    using Owner = C;
    using Type = T;
};

template <auto M, typename S, typename F>
auto& Ref(S& s, F& f) {
    if constexpr (std::is_same_v<typename MemberOf<decltype(M)>::Owner, PS>)
        return s.*M;
    else
        return f.*M;
}

template <auto M>
void Reset(PS& s, FD& f) {
    using Owner = typename MemberOf<decltype(M)>::Owner;
    Ref<M>(s, f) = Owner{}.*M;
}

std::string ShowReal(double d) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

template <auto M>
std::string Show(const PS& s, const FD& f) {
    const auto& v = Ref<M>(s, f);
    using T = std::remove_cvref_t<decltype(v)>;
    if constexpr (std::is_same_v<T, char>)
        return std::string(1, v);
    else if constexpr (std::is_same_v<T, std::array<char, 4>>)
        return std::string(v.begin(), v.end());
    else if constexpr (std::is_same_v<T, std::string>)
        return v;
    else if constexpr (std::is_floating_point_v<T>)
        return ShowReal(v);
    else
        return std::to_string(static_cast<long long>(v));
}

uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void PutText(unsigned char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
}

// The value of a card: its characters 11 to 79 up to the first lone quote, a doubled quote
// standing for one, as EncodeCard stores a quote. Older versions stored it single: their files
// read as they always did, cut at it. A value that runs to the end of the card unclosed loses
// its trailing blanks. A NUL ends it too: a damaged file must not put NULs into header
// texts that go into every FITS file and onto the screen.
std::string CardValue(const unsigned char* card) {
    std::string value;
    for (std::size_t i = kCardKeywordSize; i < kCardSize && card[i] != '\0'; ++i) {
        if (card[i] == '\'') {
            if (i + 1 >= kCardSize || card[i + 1] != '\'')
                return value;
            ++i;
        }
        value.push_back(static_cast<char>(card[i]));
    }
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// A history or comment piece: characters 11 up to the card's last quote, which closes the piece;
// quotes inside it are the text's own. A NUL ends it. At most `limit` characters.
std::string PieceValue(const unsigned char* card, std::size_t limit) {
    std::size_t end = kCardSize;
    while (end > kCardKeywordSize && card[end - 1] != '\'')
        --end;
    if (end == kCardKeywordSize)
        end = kCardSize;  // no closing quote: the piece runs to the end of the card
    else
        --end;
    std::string value;
    for (std::size_t i = kCardKeywordSize; i < end && card[i] != '\0' && value.size() < limit; ++i)
        value.push_back(static_cast<char>(card[i]));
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

// The text, a NUL, then `pad` up to `size` bytes.
void PutSlot(unsigned char* out, const std::string& text, std::size_t size, char pad) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    std::memset(out + n + 1, pad, size - n - 1);
}

// Numbers.

template <auto M>
void EncodeNumber(const Field& f, const PS& s, const FD& d, unsigned char* out) {
    auto v = static_cast<int16_t>(Ref<M>(s, d));
    if (v >= 50 && f.storedAs == StoredAs::TenWhenLarge)
        v = 10;
    else if (v >= 50 && f.storedAs == StoredAs::ZeroWhenLarge)
        v = 0;
    PutU16(out, static_cast<uint16_t>(v));
}

template <auto M>
FieldRead DecodeNumber(const Field& f, const unsigned char* in, PS& s, FD& d) {
    using T = typename MemberOf<decltype(M)>::Type;
    const uint16_t raw = GetU16(in);
    const auto v = static_cast<int16_t>(raw);
    if ((f.check == Check::Range || f.check == Check::RangeElseInitial) && (v < f.lo || v > f.hi)) {
        if (f.check == Check::Range)
            return FieldRead::Invalid;
        f.reset(s, d);
        return FieldRead::Taken;
    }
    if (f.check == Check::Range && f.hasGap && v == f.gap)
        return FieldRead::Invalid;
    if constexpr (std::is_unsigned_v<T>)
        Ref<M>(s, d) = raw;
    else
        Ref<M>(s, d) = static_cast<T>(v);
    return FieldRead::Taken;
}

template <auto M>
constexpr Field Number(const char* name, std::size_t offset) {
    return {name, offset, 2, &EncodeNumber<M>, &DecodeNumber<M>, &Show<M>, &Reset<M>};
}

// The guider angle is a float in memory and a whole number in the file.
void EncodeAngle(const Field&, const PS& s, const FD&, unsigned char* out) {
    const long rounded = std::lround(s.DefaultAngle);
    const long bounded = std::clamp<long>(rounded, std::numeric_limits<int16_t>::min(),
                                          std::numeric_limits<int16_t>::max());
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(bounded)));
}
FieldRead DecodeAngle(const Field&, const unsigned char* in, PS& s, FD&) {
    s.DefaultAngle = static_cast<float>(static_cast<int16_t>(GetU16(in)));
    return FieldRead::Taken;
}
constexpr Field Angle(const char* name, std::size_t offset) {
    return {name,
            offset,
            2,
            &EncodeAngle,
            &DecodeAngle,
            &Show<&PS::DefaultAngle>,
            &Reset<&PS::DefaultAngle>};
}

template <auto M>
void EncodeDouble(const Field&, const PS& s, const FD& d, unsigned char* out) {
    const double v = Ref<M>(s, d);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}
template <auto M>
FieldRead DecodeDouble(const Field& f, const unsigned char* in, PS& s, FD& d) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof bits);
    if (f.check == Check::Finite && !std::isfinite(v))
        return FieldRead::Invalid;
    Ref<M>(s, d) = v;
    return FieldRead::Taken;
}
template <auto M>
constexpr Field Double(const char* name, std::size_t offset) {
    return {name, offset, 8, &EncodeDouble<M>, &DecodeDouble<M>, &Show<M>, &Reset<M>};
}

// Letters and flags.

template <auto M>
void EncodeLetter(const Field&, const PS& s, const FD& d, unsigned char* out) {
    out[0] = static_cast<unsigned char>(Ref<M>(s, d));
}
template <auto M>
FieldRead DecodeLetter(const Field& f, const unsigned char* in, PS& s, FD& d) {
    const char c = static_cast<char>(in[0]);
    if (f.check == Check::Letters && (c == '\0' || std::strchr(f.letters, c) == nullptr))
        return FieldRead::Invalid;
    Ref<M>(s, d) = c;
    return FieldRead::Taken;
}
template <auto M>
constexpr Field Letter(const char* name, std::size_t offset) {
    return {name, offset, 1, &EncodeLetter<M>, &DecodeLetter<M>, &Show<M>, &Reset<M>};
}

template <auto M>
void EncodeFlag(const Field& f, const PS& s, const FD& d, unsigned char* out) {
    out[0] = static_cast<unsigned char>(Ref<M>(s, d) != 0 ? f.on : f.off);
}
// Only the on letter means on.
template <auto M>
FieldRead DecodeFlag(const Field& f, const unsigned char* in, PS& s, FD& d) {
    const char c = static_cast<char>(in[0]);
    if (f.check == Check::FlagLetters && c != f.on && c != f.off)
        return FieldRead::Invalid;
    Ref<M>(s, d) = c == f.on ? 1 : 0;
    return FieldRead::Taken;
}
template <auto M>
constexpr Field OneZero(const char* name, std::size_t offset) {
    return {name, offset, 1, &EncodeFlag<M>, &DecodeFlag<M>, &Show<M>, &Reset<M>};
}
template <auto M>
constexpr Field YesNo(const char* name, std::size_t offset) {
    Field f = OneZero<M>(name, offset);
    f.on = 'y';
    f.off = 'n';
    return f;
}

template <auto M>
void EncodeLetters(const Field&, const PS& s, const FD& d, unsigned char* out) {
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(Ref<M>(s, d)[i]);
}
template <auto M>
FieldRead DecodeLetters(const Field& f, const unsigned char* in, PS& s, FD& d) {
    auto eastWest = [](unsigned char l) { return l == 'e' || l == 'w'; };
    if (f.check == Check::EastOrWestInPair && !eastWest(in[2]) && !eastWest(in[3]))
        return FieldRead::Invalid;
    for (std::size_t i = 0; i < 4; ++i)
        Ref<M>(s, d)[i] = static_cast<char>(in[i]);
    return FieldRead::Taken;
}
template <auto M>
constexpr Field Letters(const char* name, std::size_t offset) {
    return {name, offset, 4, &EncodeLetters<M>, &DecodeLetters<M>, &Show<M>, &Reset<M>};
}

// Any letter but '1' or '2' is the PC port, which turns that port on.
FieldRead DecodeSerialRoute(const Field&, const unsigned char* in, PS& s, FD&) {
    const char c = static_cast<char>(in[0]);
    if (c == '1' || c == '2') {
        s.SerialRoute = c;
    } else {
        s.SerialRoute = '3';
        s.UsePcPort = 1;
    }
    return FieldRead::Taken;
}
constexpr Field SerialRoute(const char* name, std::size_t offset) {
    Field f = Letter<&PS::SerialRoute>(name, offset);
    f.decode = &DecodeSerialRoute;
    return f;
}

// The background letter brings its colour with it.
FieldRead DecodeBackground(const Field& f, const unsigned char* in, PS& s, FD&) {
    const char c = static_cast<char>(in[0]);
    if (c == '\0' || std::strchr(f.letters, c) == nullptr)
        return FieldRead::Invalid;
    SetWindowBackground(s, c);
    return FieldRead::Taken;
}
void ResetBackground(PS& s, FD&) {
    SetWindowBackground(s, PS{}.WindowBackground);
}
constexpr Field Background(const char* name, std::size_t offset) {
    Field f = Letter<&PS::WindowBackground>(name, offset);
    f.decode = &DecodeBackground;
    f.reset = &ResetBackground;
    return f;
}

// Files of the older layout have no Reserved3: its byte is the first of the OBJECT card.
FieldRead DecodeReserved3(const Field& f, const unsigned char* in, PS& s, FD&) {
    const char c = static_cast<char>(in[0]);
    s.Reserved3 = c == f.on ? 1 : 0;
    return c == f.on || c == f.off ? FieldRead::Taken : FieldRead::OlderLayout;
}
constexpr Field Reserved3(const char* name, std::size_t offset) {
    Field f = YesNo<&PS::Reserved3>(name, offset);
    f.decode = &DecodeReserved3;
    return f;
}

// The unsigned-data flag is never stored as set, and reading the file clears it.
void EncodeUnsignedFits(const Field& f, const PS&, const FD&, unsigned char* out) {
    out[0] = static_cast<unsigned char>(f.off);
}
FieldRead DecodeUnsignedFits(const Field&, const unsigned char*, PS&, FD& d) {
    d.UnsignedFits = 0;
    return FieldRead::Taken;
}
constexpr Field UnsignedFits(const char* name, std::size_t offset) {
    Field f = YesNo<&FD::UnsignedFits>(name, offset);
    f.encode = &EncodeUnsignedFits;
    f.decode = &DecodeUnsignedFits;
    return f;
}

// Texts.

// Keyword, value with its quotes doubled, closing quote, blanks to 80; a long value pushes the
// quote off the end. A value too long for the card keeps its first characters whole, so that a
// quote pair is never split into a lone quote that would end the value early.
template <auto M>
void EncodeCard(const Field& f, const PS& s, const FD& d, unsigned char* out) {
    std::string card(f.keyword);
    for (char c : Ref<M>(s, d)) {
        const bool quote = c == '\'';
        if (card.size() + (quote ? 2 : 1) > kCardSize)
            break;
        card += quote ? std::string_view("''") : std::string_view(&c, 1);
    }
    card += "'";
    card.resize(kCardSize, ' ');
    PutText(out, card);
}
template <auto M>
FieldRead DecodeCard(const Field&, const unsigned char* in, PS& s, FD& d) {
    Ref<M>(s, d) = CardValue(in);
    return FieldRead::Taken;
}
template <auto M>
constexpr Field Card(const char* name, std::size_t offset, const char* keyword) {
    Field f{name, offset, kCardSize, &EncodeCard<M>, &DecodeCard<M>, &Show<M>, &Reset<M>};
    f.keyword = keyword;
    return f;
}

// A long text in four cards of 68 characters each, every card closed by a quote.
template <auto M>
void EncodeFourCards(const Field& f, const PS& s, const FD& d, unsigned char* out) {
    const std::string cut = Ref<M>(s, d).substr(0, kCardTextMaxLength);
    for (std::size_t k = 0; k < kCardPieces; ++k) {
        const std::size_t from = k * kCardPieceSize;
        std::string piece = from < cut.size() ? cut.substr(from, kCardPieceSize) : "";
        piece.resize(kCardPieceSize, ' ');
        PutText(out + k * kCardSize, std::string(f.keyword) + piece + "'");
    }
}
template <auto M>
FieldRead DecodeFourCards(const Field&, const unsigned char* in, PS& s, FD& d) {
    std::string joined;
    for (std::size_t k = 0; k < kCardPieces; ++k) {
        const std::size_t last = kCardTextMaxLength - (kCardPieces - 1) * kCardPieceSize;
        joined += PieceValue(in + k * kCardSize, k + 1 < kCardPieces ? kCardPieceSize : last);
    }
    // The blanks that pad the cards are not part of the text.
    joined.erase(joined.find_last_not_of(' ') + 1);
    Ref<M>(s, d) = joined;
    return FieldRead::Taken;
}
template <auto M>
constexpr Field FourCards(const char* name, std::size_t offset, const char* keyword) {
    Field f{name,     offset,   kCardPieces * kCardSize, &EncodeFourCards<M>, &DecodeFourCards<M>,
            &Show<M>, &Reset<M>};
    f.keyword = keyword;
    return f;
}

void EncodeAutoSaveDir(const Field& f, const PS& s, const FD&, unsigned char* out) {
    PutSlot(out, s.AutoSaveDir, f.size, ' ');
}
FieldRead DecodeAutoSaveDir(const Field& f, const unsigned char* in, PS& s, FD&) {
    s.AutoSaveDir = SlotText(in, f.size, true);
    return FieldRead::Taken;
}
constexpr Field AutoSaveDir(const char* name, std::size_t offset) {
    return {name,
            offset,
            kAutoSaveDirFieldSize,
            &EncodeAutoSaveDir,
            &DecodeAutoSaveDir,
            &Show<&PS::AutoSaveDir>,
            &Reset<&PS::AutoSaveDir>};
}

template <std::size_t I>
void EncodeFilterName(const Field& f, const PS& s, const FD&, unsigned char* out) {
    PutSlot(out, s.FilterNames[I].substr(0, kFilterNameMaxLength), f.size, '\0');
}
template <std::size_t I>
FieldRead DecodeFilterName(const Field&, const unsigned char* in, PS& s, FD&) {
    s.FilterNames[I] = SlotText(in, kFilterNameMaxLength, false);
    return FieldRead::Taken;
}
template <std::size_t I>
std::string ShowFilterName(const PS& s, const FD&) {
    return s.FilterNames[I];
}
template <std::size_t I>
void ResetFilterName(PS& s, FD&) {
    s.FilterNames[I] = PS{}.FilterNames[I];
}
template <std::size_t I>
constexpr Field FilterName(const char* name, std::size_t offset) {
    return {name,
            offset,
            kFilterNameSlotSize,
            &EncodeFilterName<I>,
            &DecodeFilterName<I>,
            &ShowFilterName<I>,
            &ResetFilterName<I>};
}

// Numbers that later code divides by, sizes boxes with, indexes with or adds to times and pulse
// lengths have a range; a value outside it is damage, not a setting. The ranges hold everything
// the dialogs let a person set and everything the writer stores.

// Guide pulse lengths are offsets divided by these, so 0 is refused; the writer stores 50 and more
// as 10, so a larger value never came from the program.
constexpr int kGuideRateMin = 1;
constexpr int kGuideRateMax = 49;
// Hundreds of milliseconds taken off every guide pulse; a negative one would lengthen each pulse
// (-32768 makes a slew of nearly an hour). The dialog stores at most 20.
constexpr int kHysteresisMax = 20;
// Adaptive-optics steps per pixel, multiplied into step counts that become tilt waits in
// milliseconds and five-digit commands; the writer stores 50 and more as 10.
constexpr int kAoRateMax = 49;

constexpr Field kFields[] = {
    Number<&PS::AutosaveCounter>("AutosaveCounter", 0),
    // The FITS details dialog offers -11..11 hours; the offset shifts every file's time stamp.
    Number<&FD::UtOffsetHours>("UtOffsetHours", 2).Within(-11, 11),
    SerialRoute("SerialRoute", 4),
    Number<&PS::Reserved1>("Reserved1", 5),
    // The half-size of the star box: the dialog's 7..15 pixels. A larger box runs off the frame.
    Number<&PS::GuideMaskRadius>("GuideMaskRadius", 7).Within(7, 15),
    Number<&PS::Reserved2>("Reserved2", 9),
    Background("WindowBackground", 11).OneOf("lgr"),
    OneZero<&PS::FocusDelay>("FocusDelay", 12),
    Number<&PS::MainRaRate>("MainRaRate", 13)
        .Within(kGuideRateMin, kGuideRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::MainDecRate>("MainDecRate", 15)
        .Within(kGuideRateMin, kGuideRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::MainRaBacklash>("MainRaBacklash", 17).Within(0, 30).Stored(StoredAs::TenWhenLarge),
    Number<&PS::MainDecBacklash>("MainDecBacklash", 19)
        .Within(0, 30)
        .Stored(StoredAs::ZeroWhenLarge),
    OneZero<&PS::IgnoreDrift>("IgnoreDrift", 21).Strict(),
    Letter<&PS::TelescopeInterface>("TelescopeInterface", 22).OneOf("lnb"),
    OneZero<&PS::DisableInterrupts>("DisableInterrupts", 23).Strict(),
    Number<&PS::MainHysteresisRa>("MainHysteresisRa", 24)
        .Within(0, kHysteresisMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::MainHysteresisDec>("MainHysteresisDec", 26)
        .Within(0, kHysteresisMax)
        .Stored(StoredAs::TenWhenLarge),
    Letters<&PS::MountDirections>("MountDirections", 28).EastOrWest(),
    YesNo<&PS::AutoWeakStretch>("AutoWeakStretch", 32),
    YesNo<&PS::AutoStrongStretch>("AutoStrongStretch", 33),
    YesNo<&PS::AutoUserStretch>("AutoUserStretch", 34).Short(WhenShort::Rewrite),
    Number<&PS::UserStretchPower>("UserStretchPower", 35).Within(1, 36),
    YesNo<&PS::HighPassAfter>("HighPassAfter", 37).Strict(),
    YesNo<&PS::UnsharpAfter>("UnsharpAfter", 38).Strict(),
    Number<&PS::UnsharpAfterDiameter>("UnsharpAfterDiameter", 39).Within(1, 6),
    Number<&PS::UnsharpAfterPower>("UnsharpAfterPower", 41).Within(1, 6),
    YesNo<&PS::RemoveBackground>("RemoveBackground", 43).Strict(),
    Reserved3("Reserved3", 44),
    Card<&FD::Object>("Object", 45, "OBJECT  = '"),
    Card<&FD::Telescope>("Telescope", 125, "TELESCOP= '"),
    Card<&FD::Instrument>("Instrument", 205, "INSTRUME= '"),
    Card<&FD::Observer>("Observer", 285, "OBSERVER= '"),
    Card<&FD::Origin>("Origin", 365, "ORIGIN  = '"),
    FourCards<&FD::HistoryText>("HistoryText", 445, "HISTORY = '"),
    FourCards<&FD::CommentText>("CommentText", 765, "COMMENT = '"),
    Card<&FD::Filter>("Filter", 1085, "FILTER  = '"),
    // Printed as numbers into every FITS header, where a NaN or an infinity is not a number.
    Double<&FD::Aperture>("Aperture", 1165).MustBeFinite(),
    Double<&FD::FocalLength>("FocalLength", 1173).MustBeFinite(),
    UnsignedFits("UnsignedFits", 1181),
    YesNo<&PS::ShowInterfaceDetails>("ShowInterfaceDetails", 1182),
    AutoSaveDir("AutoSaveDir", 1183),
    Number<&PS::DefaultRaRate>("DefaultRaRate", 1283)
        .Within(kGuideRateMin, kGuideRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::DefaultDecRate>("DefaultDecRate", 1285)
        .Within(kGuideRateMin, kGuideRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::DefaultRaBacklash>("DefaultRaBacklash", 1287)
        .Within(0, 30)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::DefaultDecBacklash>("DefaultDecBacklash", 1289)
        .Within(0, 30)
        .Stored(StoredAs::ZeroWhenLarge),
    Number<&PS::GuiderHysteresisRa>("GuiderHysteresisRa", 1291)
        .Within(0, kHysteresisMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::GuiderHysteresisDec>("GuiderHysteresisDec", 1293)
        .Within(0, kHysteresisMax)
        .Stored(StoredAs::TenWhenLarge),
    YesNo<&PS::IgnoreBacklash>("IgnoreBacklash", 1295),
    YesNo<&PS::FilterWheel>("FilterWheel", 1296),
    Angle("DefaultAngle", 1297),
    YesNo<&PS::IgnoreRaAngle>("IgnoreRaAngle", 1299),
    // The camera panel indexes the eight names by this count.
    Number<&PS::FilterCount>("FilterCount", 1300).Within(1, kFilterSlots),
    FilterName<0>("FilterNames[1]", 1302),
    FilterName<1>("FilterNames[2]", 1312),
    FilterName<2>("FilterNames[3]", 1322),
    FilterName<3>("FilterNames[4]", 1332),
    FilterName<4>("FilterNames[5]", 1342),
    FilterName<5>("FilterNames[6]", 1352),
    FilterName<6>("FilterNames[7]", 1362),
    FilterName<7>("FilterNames[8]", 1372),
    YesNo<&PS::LineOffset>("LineOffset", 1382),
    YesNo<&PS::PixelOffset>("PixelOffset", 1383),
    YesNo<&PS::ColourSmoothing>("ColourSmoothing", 1384),
    // A file that ends from here to the second UnsharpAfterPower was cut off: the person is told
    // to set the defaults again.
    YesNo<&PS::AutoWeakStretch>("AutoWeakStretch", 1385).Copy().Short(WhenShort::Warn),
    YesNo<&PS::AutoStrongStretch>("AutoStrongStretch", 1386).Copy().Short(WhenShort::Warn),
    YesNo<&PS::IrFilterUsed>("IrFilterUsed", 1387).Short(WhenShort::Warn),
    Number<&PS::ColourSaturation>("ColourSaturation", 1388)
        .WithinElseInitial(1, 9)
        .Short(WhenShort::Warn),
    YesNo<&PS::AutoUserStretch>("AutoUserStretch", 1390).Copy().Short(WhenShort::Warn),
    Number<&PS::UserStretchPower>("UserStretchPower", 1391)
        .Copy()
        .Within(1, 36)
        .Short(WhenShort::Warn),
    YesNo<&PS::HighPassAfter>("HighPassAfter", 1393).Copy().Strict().Short(WhenShort::Warn),
    YesNo<&PS::UnsharpAfter>("UnsharpAfter", 1394).Copy().Strict().Short(WhenShort::Warn),
    Number<&PS::UnsharpAfterDiameter>("UnsharpAfterDiameter", 1395)
        .Copy()
        .Within(1, 6)
        .Short(WhenShort::Warn),
    Number<&PS::UnsharpAfterPower>("UnsharpAfterPower", 1397)
        .Copy()
        .Within(1, 6)
        .Short(WhenShort::Warn),
    YesNo<&PS::RemoveBackground>("RemoveBackground", 1399).Copy().Strict(),
    YesNo<&PS::AntiAliasAfter>("AntiAliasAfter", 1400),
    YesNo<&PS::IgnoreVidPid>("IgnoreVidPid", 1401),
    Number<&PS::AoDefaultUpDown>("AoDefaultUpDown", 1402)
        .Within(0, kAoRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::AoDefaultLeftRight>("AoDefaultLeftRight", 1404)
        .Within(0, kAoRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::AoLatestUpDown>("AoLatestUpDown", 1406)
        .Within(0, kAoRateMax)
        .Stored(StoredAs::TenWhenLarge),
    Number<&PS::AoLatestLeftRight>("AoLatestLeftRight", 1408)
        .Within(0, kAoRateMax)
        .Stored(StoredAs::TenWhenLarge),
    YesNo<&PS::AoBitMode>("AoBitMode", 1410),
    // A camera serial port index (0, 1) or the PC port (3): the dialog stores nothing else, and
    // the camera has no port 2.
    Number<&PS::AoPort>("AoPort", 1411).Within(0, 3).Except(2),
    Letter<&PS::GuidingMode>("GuidingMode", 1413),
    Letters<&PS::AoTiltDirections>("AoTiltDirections", 1414),
    YesNo<&PS::AoUnitAvailable>("AoUnitAvailable", 1418),
    YesNo<&PS::AoHalfRate>("AoHalfRate", 1419),
    // COM1..COM7, the ports the dialog accepts; handed to the serial library as a port number.
    Number<&PS::PcComPort>("PcComPort", 1420).Within(0, 6),
    Letters<&PS::AoMountDirections>("AoMountDirections", 1422),
    YesNo<&PS::UsePcPort>("UsePcPort", 1426),
    YesNo<&PS::GuiderBin2x2>("GuiderBin2x2", 1427),
    YesNo<&PS::GuiderClearCamera>("GuiderClearCamera", 1428),
    YesNo<&PS::NoNorthCorrections>("NoNorthCorrections", 1429),
    YesNo<&PS::NoSouthCorrections>("NoSouthCorrections", 1430),
    // 0.2 to 1 pixel, the dialog's choices: below, guiding chases noise; above, it never corrects.
    Number<&PS::DriftThreshold>("DriftThreshold", 1431).Within(200, 1000),
    YesNo<&PS::SixteenBitTiff>("SixteenBitTiff", 1433),
};

// The fields follow one another without a gap and fill the record exactly.
constexpr bool FieldsTileTheRecord() {
    std::size_t next = 0;
    for (const Field& f : kFields) {
        if (f.offset != next)
            return false;
        next += f.size;
    }
    return next == kSettingsFileSize;
}
static_assert(FieldsTileTheRecord());

void EncodeSettings(const PS& s, const FD& fits,
                    std::array<unsigned char, kSettingsFileSize>& bytes) {
    bytes.fill(0);
    for (const Field& f : kFields)
        f.encode(f, s, fits, bytes.data() + f.offset);
}

// At most the record's length. A named pipe or a device at the path is refused by its length:
// waiting on it would hang the start-up.
bool ReadSettingsBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    InputFile in(path);
    const long long length = in.Length();
    if (!in.ok() || length < 0)
        return false;
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(length), kSettingsFileSize));
    return in.Read(bytes.data(), bytes.size());
}

// What reading found wrong with the stored values.
struct Damage {
    bool found = false;              // a value was refused: the file must be written again
    std::vector<const char*> reset;  // the settings that are now at their initial values

    void Refused(const Field& f, PS& s, FD& fits) {
        found = true;
        // A refused second copy leaves what its first copy gave, good or reset.
        if (!f.listed)
            return;
        f.reset(s, fits);
        reset.push_back(f.name);
    }
    // A good second copy brings back a value whose first copy was refused.
    void Taken(const Field& f) {
        if (!f.listed)
            std::erase_if(reset, [&](const char* name) { return std::strcmp(name, f.name) == 0; });
    }
};

enum class Repair : uint8_t { Done, CopyNotKept, NotWritten };

// One message within the catalogue's length: what was reset and where the damaged file is.
std::string DamageReport(const Damage& damage, const std::string& kept, Repair repair) {
    constexpr std::size_t kMaxMessageText = 255;
    const std::string head = "The settings file was damaged.";
    std::string tail;
    switch (repair) {
        case Repair::Done:
            tail = " The damaged file was kept as " + kept + ".";
            break;
        case Repair::NotWritten:
            tail = " The damaged file was kept as " + kept +
                   ", but the settings file could not be written again.";
            break;
        case Repair::CopyNotKept:
            tail = " The damaged file could not be kept as " + kept +
                   ", so it was left as it is and not repaired.";
            break;
    }
    if (damage.reset.empty())
        return head + " Every setting could still be read from it." + tail;

    const std::string lead = " These settings were reset to their initial values: ";
    const std::size_t room =
        kMaxMessageText - std::min(kMaxMessageText, head.size() + lead.size() + tail.size() + 1);
    std::string names;
    std::size_t listed = 0;
    for (const char* name : damage.reset) {
        const std::string next = (listed == 0 ? "" : ", ") + std::string(name);
        // Leave room to say how many more there are.
        const std::size_t after = damage.reset.size() - listed - 1;
        const std::size_t more =
            after == 0 ? 0 : (" and " + std::to_string(after) + " more").size();
        if (names.size() + next.size() + more > room)
            break;
        names += next;
        ++listed;
    }
    if (listed < damage.reset.size())
        names += (listed == 0 ? "" : " and ") + std::to_string(damage.reset.size() - listed) +
                 (listed == 0 ? " settings" : " more");
    return head + lead + names + "." + tail;
}

// Writes the file again from memory. A damaged file is first kept beside it, so that nothing the
// person stored is lost without a copy; when the copy cannot be kept the file is left alone.
// Either way the person is told once which settings were reset.
int16_t WriteAgain(const std::string& path, const std::vector<unsigned char>& read,
                   const Damage& damage, const PS& s, const FD& fits, Host& host) {
    if (!damage.found)
        return SaveSettings(path, s, fits);
    const std::string kept = path + kDamagedSettingsSuffix;
    Repair repair = Repair::Done;
    SafeFile copy;
    if (SettingsPathBlocked(kept) || !copy.Open(kept) || !copy.Write(read.data(), read.size()) ||
        !copy.Commit())
        repair = Repair::CopyNotKept;
    else if (SaveSettings(path, s, fits) != 0)
        repair = Repair::NotWritten;
    ShowMessage(host, kMsgOwnText, DamageReport(damage, kept, repair));
    return repair == Repair::Done ? 0 : 3;
}

}  // namespace

bool SettingsPathBlocked(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno != ENOENT;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return true;
    return !S_ISREG(st.st_mode);
}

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
    const FolderLock lock(ParentOf(path));
    return SaveSettingsLocked(lock, path, settings, fits);
}

int16_t SaveSettingsLocked(const FolderLock&, const std::string& path,
                           const ProgramSettings& settings, const FitsDetails& fits) {
    if (SettingsPathBlocked(path))
        return 3;
    MakeDirectories(ParentOf(path));
    // Saved after every autosaved frame: encoded on the stack, not in a fresh heap buffer.
    std::array<unsigned char, kSettingsFileSize> bytes;
    EncodeSettings(settings, fits, bytes);
    // Another program on the same data root may have numbered frames past this one's counter
    // since it was read: the stored counter never goes back.
    const uint16_t stored = StoredAutosaveCounter(path);
    if (AutosaveNumberAfter(stored, settings.AutosaveCounter))
        PutU16(bytes.data(), stored);
    SafeFile file;
    if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return 3;
    return 0;
}

uint16_t StoredAutosaveCounter(const std::string& path) {
    if (SettingsPathBlocked(path))
        return 0;
    InputFile in(path);
    unsigned char counter[2];
    if (!in.ok() || in.Length() < static_cast<long long>(sizeof counter) ||
        !in.Read(counter, sizeof counter))
        return 0;
    return GetU16(counter);
}

bool AutosaveNumberAfter(uint16_t a, uint16_t b) {
    constexpr int kCycle = 65530;
    if (a == 0 || a == b)
        return false;
    if (b == 0)
        return true;
    // A number past the last one is followed by 1, as the last one is.
    const int from = std::min<int>(b, kCycle);
    const int to = std::min<int>(a, kCycle);
    const int ahead = (to - from + kCycle) % kCycle;
    return ahead != 0 && ahead < kCycle / 2;
}

int16_t LoadSettings(const std::string& path, PS& s, FD& fits, Host& host) {
    // A missing directory means a first run: start the file from the values in memory.
    const std::string dir = ParentOf(path);
    if (!IsDirectory(dir) && MakeDirectories(dir))
        return SaveSettings(path, s, fits);

    // Not even opened: a named pipe would hang the start-up, and a device is no settings file.
    std::vector<unsigned char> bytes;
    if (SettingsPathBlocked(path) || !ReadSettingsBytes(path, bytes))
        return 2;

    // A refused value costs that setting alone: it takes its initial value and the reading goes
    // on, so that one bad byte does not throw away everything stored after it.
    Damage damage;
    // The older layout is one byte shorter; a whole record whose Reserved3 is neither letter is
    // the current layout with that byte damaged, and shifting every later field would wreck them.
    const bool wholeRecord = bytes.size() >= kSettingsFileSize;
    std::size_t shift = 0;
    for (const Field& f : kFields) {
        const std::size_t at = f.offset - shift;
        if (bytes.size() < at + f.size) {
            switch (f.whenShort) {
                case WhenShort::Rewrite:
                    return WriteAgain(path, bytes, damage, s, fits, host);
                case WhenShort::Warn:
                    host.ShowMessageBox("", MessageText(kMsgNoSettingsFile));
                    return 2;
                case WhenShort::Fail:
                    break;
            }
            return 2;
        }
        FieldRead read = f.decode(f, bytes.data() + at, s, fits);
        if (read == FieldRead::OlderLayout && wholeRecord)
            read = FieldRead::Invalid;
        switch (read) {
            case FieldRead::Taken:
                damage.Taken(f);
                break;
            case FieldRead::Invalid:
                damage.Refused(f, s, fits);
                break;
            case FieldRead::OlderLayout:
                shift = 1;
                break;
        }
    }
    return damage.found ? WriteAgain(path, bytes, damage, s, fits, host) : int16_t{0};
}

uint16_t NextAutosaveNumber(uint16_t counter) {
    return counter >= 65530 ? uint16_t{1} : static_cast<uint16_t>(counter + 1);
}

std::vector<std::pair<std::string, std::string>> StoredSettingValues(const PS& s, const FD& fits) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Field& f : kFields) {
        if (f.listed)
            out.emplace_back(f.name, f.show(s, fits));
    }
    return out;
}

}  // namespace qdm
