#include "files/foreign_fits.h"

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/fits.h"
#include "platform/input_file.h"

namespace qdm {
namespace {

// The dialog's capacities: the details never hold more than the dialog would accept.
constexpr std::size_t kTextCapacity = 67;
constexpr std::size_t kDateCapacity = 10;
constexpr std::size_t kTimeCapacity = 11;
constexpr std::size_t kHistoryCapacity = 254;

// The planes of a cube in file order (red, green, blue) and where each is held.
constexpr std::size_t kHeldPlane[3] = {0, 2, 1};

// Samples converted through doubles this many at a time: a buffer on the stack, never a frame.
constexpr std::size_t kChunk = 4096;

// The program reads the structural cards of the headers itself before CFITSIO sees the file, and
// hands it only a plain FITS file whose image (the primary one, or the first extension after an
// empty primary header) has a size the camera makes. So CFITSIO never inflates a compressed file
// (a few megabytes of gzip can inflate to gigabytes), never parses a table or a tile-compressed
// image, and never walks past the image it is to read.
constexpr std::size_t kBlockBytes = 2880;
constexpr std::size_t kCardBytes = 80;
// Headers longer than this (over 3,600 cards) are not images another program wrote for us.
constexpr std::size_t kMostHeaderBlocks = 100;
constexpr std::size_t kMostHeaderBytes = kMostHeaderBlocks * kBlockBytes;
constexpr int kMostAxes = 9;

std::string_view CardKeyword(std::string_view card) {
    std::string_view keyword = card.substr(0, 8);
    keyword = keyword.substr(0, keyword.find_last_not_of(' ') + 1);
    return keyword;
}

// The value field of a "KEYWORD = value / comment" card, without the comment and the blanks
// around it; nothing when the card has no value indicator.
std::optional<std::string_view> CardValue(std::string_view card) {
    if (card.substr(8, 2) != "= ")
        return std::nullopt;
    std::string_view value = card.substr(10);
    if (const auto first = value.find_first_not_of(' '); first != std::string_view::npos)
        value = value.substr(first);
    else
        return std::string_view{};
    if (value.front() != '\'') {
        value = value.substr(0, value.find('/'));
        value = value.substr(0, value.find_last_not_of(' ') + 1);
    }
    return value;
}

// A plain integer value: optional sign and up to 18 digits, nothing else.
std::optional<long long> IntegerValue(std::string_view card) {
    const auto value = CardValue(card);
    if (!value || value->empty())
        return std::nullopt;
    std::string_view digits = *value;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

// A real value as FITS writes it (digits, sign, point, exponent with E or D).
bool RealValue(std::string_view card) {
    const auto value = CardValue(card);
    if (!value || value->empty())
        return false;
    bool digit = false;
    for (char c : *value) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (std::string_view("+-.EeDd").find(c) == std::string_view::npos)
            return false;
    }
    return digit;
}

// The string value of a card, without its quotes and trailing blanks.
std::optional<std::string_view> StringValue(std::string_view card) {
    const auto value = CardValue(card);
    if (!value || value->size() < 2 || value->front() != '\'')
        return std::nullopt;
    const auto close = value->find('\'', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view text = value->substr(1, close - 1);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct CheckedHeader {
    std::size_t bytes = 0;      // the header's blocks
    std::size_t dataBytes = 0;  // its data, to the end of the last block
    int naxis = 0;
    bool image = false;  // an image of the camera's size
};

// The header at the start of `bytes`: the structural cards in their order (SIMPLE or XTENSION,
// BITPIX, NAXIS, NAXISn, and for an extension PCOUNT and GCOUNT), the scaling cards CFITSIO reads
// with them, and an END card within kMostHeaderBlocks.
std::optional<CheckedHeader> CheckHeader(std::string_view bytes, bool primary) {
    auto card = [&](std::size_t i) { return bytes.substr(i * kCardBytes, kCardBytes); };
    const std::size_t cards = std::min(bytes.size(), kMostHeaderBytes) / kCardBytes;
    if (cards < 4)
        return std::nullopt;
    std::size_t next = 0;
    auto keywordIs = [&](std::size_t i, std::string_view keyword) {
        return i < cards && CardKeyword(card(i)) == keyword;
    };
    if (primary) {
        const auto simple = CardValue(card(0));
        if (!keywordIs(0, "SIMPLE") || !simple || *simple != "T")
            return std::nullopt;
    } else if (!keywordIs(0, "XTENSION") || StringValue(card(0)) != "IMAGE") {
        return std::nullopt;
    }
    next = 1;
    const auto bitpix = keywordIs(next, "BITPIX") ? IntegerValue(card(next)) : std::nullopt;
    if (!bitpix || (*bitpix != 8 && *bitpix != 16 && *bitpix != 32 && *bitpix != 64 &&
                    *bitpix != -32 && *bitpix != -64))
        return std::nullopt;
    ++next;
    const auto naxis = keywordIs(next, "NAXIS") ? IntegerValue(card(next)) : std::nullopt;
    if (!naxis || *naxis < 0 || *naxis > kMostAxes)
        return std::nullopt;
    ++next;
    CheckedHeader header;
    header.naxis = static_cast<int>(*naxis);
    std::array<long long, kMostAxes> axes{};
    for (int a = 0; a < header.naxis; ++a, ++next) {
        const std::string keyword = "NAXIS" + std::to_string(a + 1);
        const auto length = keywordIs(next, keyword) ? IntegerValue(card(next)) : std::nullopt;
        if (!length || *length < 0)
            return std::nullopt;
        axes[static_cast<std::size_t>(a)] = *length;
    }
    if (!primary) {
        if (!keywordIs(next, "PCOUNT") || IntegerValue(card(next)) != 0)
            return std::nullopt;
        ++next;
        if (!keywordIs(next, "GCOUNT") || IntegerValue(card(next)) != 1)
            return std::nullopt;
        ++next;
    }
    bool ended = false;
    for (; next < cards && !ended; ++next) {
        const std::string_view keyword = CardKeyword(card(next));
        if (keyword == "END")
            ended = true;
        else if ((keyword == "BSCALE" || keyword == "BZERO") && !RealValue(card(next)))
            return std::nullopt;
        else if (keyword == "BLANK" && !IntegerValue(card(next)))
            return std::nullopt;
        else if (keyword == "GROUPS" || keyword == "ZIMAGE")
            return std::nullopt;
    }
    if (!ended)
        return std::nullopt;
    header.bytes = (next * kCardBytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;

    // An image the loader takes: the camera's full or binned size, one or three planes, every
    // further axis 1. Anything else is only acceptable as an empty primary header.
    if (header.naxis == 0)
        return primary ? std::optional<CheckedHeader>(header) : std::nullopt;
    const bool size = header.naxis >= 2 && ((axes[0] == kFullWidth && axes[1] == kFullHeight) ||
                                            (axes[0] == kBinnedWidth && axes[1] == kBinnedHeight));
    bool planes = true;
    for (int a = 2; a < header.naxis; ++a)
        planes = planes && (axes[static_cast<std::size_t>(a)] == 1 ||
                            (a == 2 && axes[static_cast<std::size_t>(a)] == 3));
    if (!size || !planes)
        return std::nullopt;
    const auto samples = static_cast<std::size_t>(axes[0] * axes[1] * (axes[2] == 3 ? 3 : 1));
    const std::size_t data = samples * static_cast<std::size_t>(std::abs(*bitpix) / 8);
    header.dataBytes = (data + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    header.image = true;
    return header;
}

// True when the file is one CFITSIO may be given: see above. The data need not be complete (a
// short file is refused when its samples are read).
bool AcceptableLayout(const std::string& path) {
    InputFile file(path);
    const long long length = file.ok() ? file.Length() : -1;
    if (length < static_cast<long long>(kBlockBytes))
        return false;
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(length), 2 * kMostHeaderBytes);
    std::string bytes(wanted, '\0');
    if (!file.Read(bytes.data(), wanted))
        return false;
    const auto primary = CheckHeader(bytes, true);
    if (!primary)
        return false;
    if (primary->image)
        return true;
    // An empty primary header: the first extension must be the image.
    if (primary->bytes >= bytes.size())
        return false;
    const auto extension = CheckHeader(std::string_view(bytes).substr(primary->bytes), false);
    return extension && extension->image;
}

class FitsFile {
  public:
    ~FitsFile() {
        if (file_ != nullptr) {
            int status = 0;
            fits_close_file(file_, &status);
        }
        // A refused file leaves CFITSIO's messages behind; nobody reads them.
        fits_clear_errmsg();
    }
    // The name as it is, without CFITSIO's extended syntax ("file.fit[1]" is a file name here).
    // A leading "~" would be taken for a home directory, so a relative name is made explicit.
    bool Open(const std::string& path) {
        const std::string name = !path.empty() && path[0] == '/' ? path : "./" + path;
        int status = 0;
        if (fits_open_diskfile(&file_, name.c_str(), READONLY, &status) != 0) {
            file_ = nullptr;
            return false;
        }
        return true;
    }
    fitsfile* get() const { return file_; }

  private:
    fitsfile* file_ = nullptr;
};

// A card's characters beyond printable ASCII become '?', as the writer would make them anyway.
std::string Printable(std::string text, std::size_t capacity) {
    if (text.size() > capacity)
        text.resize(capacity);
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F)
            c = '?';
    }
    return text;
}

std::optional<std::string> StringKey(fitsfile* f, const char* keyword, std::size_t capacity) {
    char value[FLEN_VALUE] = {};
    int status = 0;
    if (fits_read_key(f, TSTRING, keyword, value, nullptr, &status) != 0)
        return std::nullopt;
    std::string text(value);
    text.erase(text.find_last_not_of(' ') + 1);
    return Printable(std::move(text), capacity);
}

std::optional<double> NumberKey(fitsfile* f, const char* keyword) {
    double value = 0.0;
    int status = 0;
    if (fits_read_key(f, TDOUBLE, keyword, &value, nullptr, &status) != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The text of a HISTORY card: columns 9 to 80. The program's own files quote it ("= 'text'");
// their quotes are dropped as the program's own reader drops them.
std::string HistoryOf(std::string_view card) {
    std::string_view text = card.size() > 8 ? card.substr(8) : std::string_view{};
    if (text.substr(0, 3) == "= '") {
        text = text.substr(3);
        text = text.substr(0, text.rfind('\''));
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first);
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

// The fields of one header; a later header (the image extension's) overrides an earlier one (the
// primary's), and their HISTORY texts follow one another.
void ReadHeader(fitsfile* f, ForeignFitsHeader& header) {
    const std::pair<const char*, std::optional<std::string>*> texts[] = {
        {"OBJECT", &header.Object},     {"TELESCOP", &header.Telescope},
        {"OBSERVER", &header.Observer}, {"INSTRUME", &header.Instrument},
        {"FILTER", &header.Filter},
    };
    for (const auto& [keyword, field] : texts) {
        if (auto value = StringKey(f, keyword, kTextCapacity))
            *field = std::move(value);
    }
    // DATE-OBS is "YYYY-MM-DD", or "YYYY-MM-DDThh:mm:ss[.sss]" with the time in it; TIME-OBS,
    // when there is one, gives the time.
    if (auto date = StringKey(f, "DATE-OBS", FLEN_VALUE)) {
        const std::size_t t = date->find('T');
        if (t != std::string::npos)
            header.TimeObs = date->substr(t + 1, kTimeCapacity);
        header.DateObs = date->substr(0, std::min(t, kDateCapacity));
    }
    if (auto time = StringKey(f, "TIME-OBS", kTimeCapacity))
        header.TimeObs = std::move(time);
    if (auto exposure = NumberKey(f, "EXPTIME"))
        header.ExposureSeconds = exposure;
    else if (auto other = NumberKey(f, "EXPOSURE"))
        header.ExposureSeconds = other;

    int cards = 0;
    int status = 0;
    if (fits_get_hdrspace(f, &cards, nullptr, &status) != 0)
        return;
    std::string history = header.HistoryText.value_or(std::string{});
    for (int i = 1; i <= cards && history.size() < kHistoryCapacity; ++i) {
        char card[FLEN_CARD] = {};
        if (fits_read_record(f, i, card, &status) != 0)
            break;
        if (std::strncmp(card, "HISTORY ", 8) != 0)
            continue;
        const std::string text = HistoryOf(card);
        if (text.empty())
            continue;
        if (!history.empty())
            history += ' ';
        history += text;
    }
    if (!history.empty())
        header.HistoryText = Printable(std::move(history), kHistoryCapacity);
}

// How the stored values become samples.
enum class Conversion {
    Integer,  // physical values are whole numbers: CFITSIO converts them and holds them to 0..65535
    Bytes,    // 8-bit display levels, spread by 257
    Real,     // fractional values, normalised or ADU by the range
};

Conversion ConversionOf(int equivalentType) {
    switch (equivalentType) {
        case BYTE_IMG:
            return Conversion::Bytes;
        case FLOAT_IMG:
        case DOUBLE_IMG:
            return Conversion::Real;
        default:
            return Conversion::Integer;
    }
}

// Reads `count` samples from element `first` (1-based) as 16-bit values. CFITSIO holds values
// outside 0..65535 to the range and reports the overflow, which is what is wanted here.
bool ReadInteger(fitsfile* f, LONGLONG first, std::size_t count, uint16_t* out) {
    int status = 0;
    int anyNull = 0;
    fits_read_img(f, TUSHORT, first, static_cast<LONGLONG>(count), nullptr, out, &anyNull, &status);
    return status == 0 || status == NUM_OVERFLOW;
}

// Calls `perChunk(values, n, offset)` over the samples as doubles, in chunks.
template <typename PerChunk>
bool ForEachChunk(fitsfile* f, LONGLONG first, std::size_t count, PerChunk&& perChunk) {
    std::array<double, kChunk> values;
    for (std::size_t at = 0; at < count; at += kChunk) {
        const std::size_t n = std::min(kChunk, count - at);
        int status = 0;
        int anyNull = 0;
        if (fits_read_img(f, TDOUBLE, first + static_cast<LONGLONG>(at), static_cast<LONGLONG>(n),
                          nullptr, values.data(), &anyNull, &status) != 0)
            return false;
        perChunk(values.data(), n, at);
    }
    return true;
}

uint16_t RealSample(double v, double scale) {
    v *= scale;
    // Also a NaN, which fails every comparison.
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(v + 0.5);
}

// The luminance of a colour pixel as colour synthesis makes it from the sites of a colour cell,
// with the one green standing for both greens.
void BuildLuminance(const FrameStore& frames, std::size_t count) {
    const uint16_t* red = frames.ColourWorkPlanes()[0];
    const uint16_t* blue = frames.ColourWorkPlanes()[1];
    const uint16_t* green = frames.ColourWorkPlanes()[2];
    uint16_t* out = frames.WorkFrame();
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t sum = red[i] + blue[i] + (2u * green[i]) / 3u;
        const double l = (sum / 3u) * 1.2;
        out[i] = l >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(l);
    }
}

// The program's older RGB files hold the image bottom row first, unlike its other FITS files and
// unlike a cube another program makes from them; the three filter cards only its writer puts
// there name such a file, and the ROWORDER card that its newer files carry is missing.
bool OwnRgbFile(fitsfile* f) {
    return StringKey(f, "FILTER1", 3) == "RED" && StringKey(f, "FILTER2", 3) == "GRN" &&
           StringKey(f, "FILTER3", 3) == "BLU" && !StringKey(f, "ROWORDER", 16);
}

void ReverseRows(uint16_t* plane, std::size_t width, std::size_t height) {
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(plane + top * width, plane + (top + 1) * width, plane + bottom * width);
}

// Moves to the image: the primary one, or the first extension (checked to be the image) after
// an empty primary header, whose fields are read on the way.
bool FindImage(fitsfile* f, ForeignFitsHeader& header) {
    int status = 0;
    int naxis = 0;
    if (fits_get_img_dim(f, &naxis, &status) != 0)
        return false;
    if (naxis != 0)
        return true;
    ReadHeader(f, header);
    int type = 0;
    return fits_movrel_hdu(f, 1, &type, &status) == 0 && type == IMAGE_HDU;
}

}  // namespace

bool ReadForeignFits(const std::string& path, FrameStore& frames, ForeignFitsImage& image) {
    if (!AcceptableLayout(path))
        return false;
    FitsFile file;
    if (!file.Open(path))
        return false;
    fitsfile* f = file.get();

    ForeignFitsImage read;
    if (!FindImage(f, read.header))
        return false;
    int status = 0;
    int bitpix = 0;
    int naxis = 0;
    std::array<LONGLONG, 9> axes{};
    if (fits_get_img_paramll(f, static_cast<int>(axes.size()), &bitpix, &naxis, axes.data(),
                             &status) != 0 ||
        naxis < 2 || naxis > static_cast<int>(axes.size()))
        return false;
    // Trailing axes of length 1 add nothing: a mono image written as a cube of one plane.
    while (naxis > 2 && axes[static_cast<std::size_t>(naxis - 1)] == 1)
        --naxis;
    if (naxis > 3 || (naxis == 3 && axes[2] != 3))
        return false;
    if (axes[0] == kFullWidth && axes[1] == kFullHeight)
        read.binned = false;
    else if (axes[0] == kBinnedWidth && axes[1] == kBinnedHeight)
        read.binned = true;
    else
        return false;
    read.colour = naxis == 3;

    int equivalent = 0;
    if (fits_get_img_equivtype(f, &equivalent, &status) != 0)
        return false;
    const Conversion conversion = ConversionOf(equivalent);
    double zero = 0.0;
    if (fits_read_key(f, TDOUBLE, "BZERO", &zero, nullptr, &status) != 0) {
        status = 0;
        zero = 0.0;
    }
    read.unsignedZero = zero == 0.0;
    ReadHeader(f, read.header);

    const std::size_t samples = static_cast<std::size_t>(axes[0] * axes[1]);
    const std::size_t planes = read.colour ? 3 : 1;
    auto target = [&](std::size_t plane) {
        return read.colour ? frames.ColourWorkPlanes()[kHeldPlane[plane]] : frames.WorkFrame();
    };

    // A floating-point image is normalised or in ADU by the largest value of all its planes.
    double scale = 1.0;
    if (conversion == Conversion::Real) {
        double largest = -HUGE_VAL;
        const bool good =
            ForEachChunk(f, 1, samples * planes, [&](const double* v, std::size_t n, std::size_t) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (std::isfinite(v[i]))
                        largest = std::max(largest, v[i]);
                }
            });
        if (!good)
            return false;
        scale = largest <= kNormalisedLimit ? 65535.0 : 1.0;
    }

    for (std::size_t plane = 0; plane < planes; ++plane) {
        uint16_t* out = target(plane);
        const LONGLONG first = static_cast<LONGLONG>(plane * samples) + 1;
        bool good = true;
        switch (conversion) {
            case Conversion::Integer:
                good = ReadInteger(f, first, samples, out);
                break;
            case Conversion::Bytes:
                good = ReadInteger(f, first, samples, out);
                for (std::size_t i = 0; good && i < samples; ++i)
                    out[i] = static_cast<uint16_t>(out[i] * 257u);
                break;
            case Conversion::Real:
                good = ForEachChunk(f, first, samples,
                                    [&](const double* v, std::size_t n, std::size_t at) {
                                        for (std::size_t i = 0; i < n; ++i)
                                            out[at + i] = RealSample(v[i], scale);
                                    });
                break;
        }
        if (!good)
            return false;
    }
    if (read.colour) {
        if (OwnRgbFile(f)) {
            for (uint16_t* plane : frames.ColourWorkPlanes())
                ReverseRows(plane, static_cast<std::size_t>(axes[0]),
                            static_cast<std::size_t>(axes[1]));
        }
        BuildLuminance(frames, samples);
    }
    image = std::move(read);
    return true;
}

int LoadForeignFits(FileContext io, const std::string& path) {
    ForeignFitsImage image;
    if (!ReadForeignFits(path, io.frames, image))
        return 1;
    FrameStore& frames = io.frames;
    frames.ExchangeImageWithWork();
    if (image.colour) {
        for (std::size_t plane = 0; plane < 3; ++plane)
            frames.ExchangeColourPlaneWithWork(plane);
    }
    frames.ColourImage = image.colour ? 1 : 0;
    frames.BinnedMode = image.binned ? 1 : 0;
    frames.FrameMode = !image.binned ? 1 : image.colour ? 5 : 2;
    frames.ModeCharacter = static_cast<char>('0' + frames.FrameMode);

    FitsDetails& fits = io.fits;
    ResetFitsDetails(fits, frames);
    const ForeignFitsHeader& h = image.header;
    const std::pair<const std::optional<std::string>&, std::string&> texts[] = {
        {h.Object, fits.Object},     {h.Telescope, fits.Telescope},
        {h.Observer, fits.Observer}, {h.Instrument, fits.Instrument},
        {h.Filter, fits.Filter},     {h.DateObs, fits.DateObs},
        {h.TimeObs, fits.TimeObs},   {h.HistoryText, fits.HistoryText},
    };
    for (const auto& [from, to] : texts) {
        if (from)
            to = *from;
    }
    if (h.ExposureSeconds)
        fits.ExposureSeconds = *h.ExposureSeconds;
    fits.UnsignedFits = image.unsignedZero ? 1 : 0;
    SetGeometry(frames);
    return 0;
}

}  // namespace qdm
