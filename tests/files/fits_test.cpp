/*
 * Exercises the FITS writer and reader through a fixture that fills an application state with
 * known header details and pattern-filled frames. It writes them with WriteFits and checks the
 * bytes card by card and sample by sample, using encoders and decoders of its own. Loads go
 * through ReadFits with the file length the caller measured, often into a second AppState so that
 * restored values cannot come from the writer's state. Other tests change single bytes or whole
 * cards in a written file to check how odd text, quotes, NULs, non-finite numbers and malformed
 * headers are read, and that refused loads and failed saves change nothing. CFITSIO checks are
 * compiled only when QDM_HAVE_CFITSIO is defined.
 */
#include "files/fits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"

#ifdef QDM_HAVE_CFITSIO
#include <fitsio.h>
#endif

namespace qdm {
namespace {

using test::ReadBytes;

// Every header card is 80 bytes.
constexpr std::size_t kCard = 80;
// The writer's header is two 2880-byte blocks of 36 cards each, so sample data starts at this
// offset.
constexpr std::size_t kHeader = 5760;
// 1392 × 1040 = 1,447,680 samples per full-frame plane.
constexpr std::size_t kFullSamples = 1392 * 1040;
// 696 × 520 = 361,920 samples, a quarter of the full frame.
constexpr std::size_t kBinnedSamples = 696 * 520;

// The test's own card encoders, in the fixed format of the FITS standard.
std::string Fixed(std::string key, const std::string& value) {
    // Pads the keyword to 8 columns and right-justifies the value so that it ends in column 30,
    // followed by " /". The value must be at most 20 characters; "T", for example, gets 19 leading
    // blanks.
    key.resize(8, ' ');
    return key + "= " + std::string(20 - value.size(), ' ') + value + " /";
}
// The closing quote follows the value directly. Callers pad the card to 80 columns before
// comparing.
std::string Quoted(std::string key, const std::string& value) {
    key.resize(8, ' ');
    return key + "= '" + value + "'";
}
// Five blanks after "=" leave blank the sign column of the writer's "=   +" form. So
// "7.4000000000E-03" ends in column 29, like the signed BZERO card.
std::string Number(std::string key, const std::string& printed) {
    key.resize(8, ' ');
    return key + "=    " + printed;
}
// Fills the text with blanks to column 79 and puts the closing quote in column 80. A piece
// therefore holds at most 68 characters, columns 12 to 79.
std::string TextCard(std::string key, const std::string& piece) {
    key.resize(8, ' ');
    std::string card = key + "= '" + piece;
    card.resize(kCard - 1, ' ');
    return card + "'";
}

// Splits the first two header blocks into at most 72 cards of 80 characters, stopping early if the
// file is shorter.
std::vector<std::string> Cards(const std::vector<unsigned char>& file) {
    std::vector<std::string> cards;
    for (std::size_t i = 0; i < 72 && (i + 1) * kCard <= file.size(); ++i)
        cards.emplace_back(reinterpret_cast<const char*>(file.data()) + i * kCard, kCard);
    return cards;
}

// Sample i of a frame filled by Pattern: every value from 0 to 65535 appears.
uint16_t Pattern(std::size_t i, unsigned salt) {
    // The sum is truncated to 16 bits. For example, i = 1024 with salt 0 gives 7168 + 0 + 2 =
    // 7170, and salt 1 at i = 0 gives 1000, so planes with different salts differ at the same
    // index.
    return static_cast<uint16_t>(i * 7 + salt * 1000 + (i >> 9));
}

// Each test starts from a state whose FITS details hold fixed values and one processing history
// entry. The card expectations below rely on these exact strings and numbers.
class FitsTest : public test::StateFixture {
  protected:
    FitsTest() {
        auto& f = state->fits;
        f.Object = "M42";
        f.Telescope = "C8";
        f.Observer = "A. Observer";
        f.Origin = "Backyard";
        f.DateObs = "2024-03-05";
        f.TimeObs = "21:04:05";
        f.Filter = "Red";
        f.PixelWidth = 0.0074;
        f.PixelHeight = 0.0074;
        f.ExposureSeconds = 30.0;
        f.FocalLength = 80.0;
        f.Aperture = 12.5;
        f.CommentText = "seeing 3/5";
        AddHistory(state->frames, "Unsharp Mask : rad 3 ,power 2");
    }

    // Sets binned mode and geometry before writing samples, since the plane sizes follow the
    // geometry. The image plane gets salt 0, the colour planes salts 1 to 3 and the work planes
    // salts 4 to 6, so a decoded sample shows which plane it came from.
    void Fill(bool binned) {
        auto& fr = state->frames;
        fr.BinnedMode = binned ? 1 : 0;
        SetGeometry(fr);
        const std::size_t n = binned ? kBinnedSamples : kFullSamples;
        for (std::size_t i = 0; i < n; ++i) {
            fr.ImageFrame()[i] = Pattern(i, 0);
            for (unsigned p = 0; p < 3; ++p) {
                fr.ColourPlanes()[p][i] = Pattern(i, p + 1);
                fr.ColourWorkPlanes()[p][i] = Pattern(i, p + 4);
            }
        }
    }

    // Passes the frames' own FrameMode, so a test that changes FrameMode before calling this
    // changes what the writer is told.
    int Write(const std::string& to, bool eightBit = false, bool rgb = false) {
        return WriteFits(host, to, state->frames, state->fits, eightBit, rgb,
                         state->frames.FrameMode);
    }

    // Target file in the fixture's directory. Tests overwrite it repeatedly.
    std::string path = dir / "image.fit";
};

// One writer configuration and the file it must produce in each layout.
struct ShapeCase {
    const char* name;
    bool binned;
    bool colour;
    bool eightBit;
    bool rgb;
    int frameMode;
    std::size_t length;       // standard
    std::size_t exactLength;  // exact older layout
    std::size_t endCard;      // 1-based, exact older layout
};

// Every shape in both layouts: the card sequence built here card by card, the END position, the
// padding, the length, and every sample decoded by the test's own decoder. The standard layout
// differs from the older one only in SIMPLE of the four-plane file, a DATE-OBS with the start of
// the exposure, the cards before END, the colour planes of the cube (stored like the image
// plane), the RGB rows (top first) and the zeros after the data (up to the block's end).
TEST_F(FitsTest, EveryShapeHasItsHeaderLengthAndData) {
    // Standard lengths are header plus data, rounded up to whole 2880-byte blocks. A plain full
    // frame is 5760 + 2 × 1,447,680 = 2,901,120 bytes, rounded up to 1008 blocks = 2,903,040. RGB
    // data, 5760 + 6 × 1,447,680 = 8,691,840, already fills whole blocks, so both layouts share
    // that length. endCard is 46 for a plain file, one more for the four-plane NAXIS3, and four
    // more for RGB's NAXIS3 and FILTER1 to FILTER3.
    const ShapeCase cases[] = {
        {"plain full", false, false, false, false, 1, 2'903'040, 2'903'520, 46},
        {"plain binned", true, false, false, false, 2, 731'520, 732'000, 46},
        {"plain sub-frame", true, false, false, false, 5, 731'520, 732'000, 46},
        {"eight-bit full", false, false, true, false, 1, 1'454'400, 1'455'040, 46},
        {"eight-bit binned", true, false, true, false, 2, 368'640, 369'280, 46},
        {"eight-bit of a colour image", false, true, true, false, 1, 1'454'400, 1'455'040, 46},
        {"four-plane full", false, true, false, false, 1, 11'589'120, 11'589'600, 47},
        {"four-plane binned", true, true, false, false, 2, 2'903'040, 2'903'520, 47},
        {"rgb full", false, true, false, true, 1, 8'691'840, 8'691'840, 50},
        {"rgb binned", true, true, false, true, 5, 2'177'280, 2'177'280, 50},
        {"rgb ignores eight-bit", false, true, true, true, 1, 8'691'840, 8'691'840, 50},
    };
    // Each case refills the frames and sets every flag it depends on, so one case's settings do
    // not leak into the next.
    for (const bool exact : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (exact ? ", exact older layout" : ", standard"));
            Fill(c.binned);
            state->frames.ColourImage = c.colour ? 1 : 0;
            state->frames.FrameMode = c.frameMode;
            // Set to 1 before each write so that the check after it shows that writing clears the
            // flag.
            state->fits.UnsignedFits = 1;
            state->fits.ExactOldFiles = exact ? 1 : 0;
            // Gives the standard layout's DATE-OBS, matrix and IMAGETYP cards values to write. The
            // older layout writes DateObs as DATE-OBS instead.
            state->fits.ExposureStart = "2024-03-05T21:03:50.250";
            state->fits.MosaicPhase = 2;
            state->fits.ImageType = FrameType::Dark;
            ASSERT_EQ(Write(path, c.eightBit, c.rgb), 0);
            EXPECT_EQ(state->fits.UnsignedFits, 0);
            const auto file = ReadBytes(path);
            ASSERT_EQ(file.size(), exact ? c.exactLength : c.length);

            // RGB output overrides the eight-bit flag. A colour image written with neither flag
            // becomes the four-plane cube.
            const bool eight = c.eightBit && !c.rgb;
            const bool fourPlane = c.colour && !eight && !c.rgb;
            // SIMPLE is "F" only for the older four-plane file.
            std::vector<std::string> want = {
                Fixed("SIMPLE", fourPlane && exact ? "F" : "T"),
                Fixed("BITPIX", eight ? "8" : "16"),
                Fixed("NAXIS", fourPlane || c.rgb ? "3" : "2"),
                Fixed("NAXIS1", c.binned ? "696" : "1392"),
                Fixed("NAXIS2", c.binned ? "520" : "1040"),
            };
            if (fourPlane)
                want.push_back(Fixed("NAXIS3", "4"));
            if (c.rgb)
                want.push_back(Fixed("NAXIS3", "3"));
            for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                     {"OBJECT", "M42"},
                     {"TELESCOP", "C8"},
                     {"INSTRUME", "Vantorix CCD"},
                     {"OBSERVER", "A. Observer"},
                     {"ORIGIN", "Backyard"},
                     {"DATE-OBS", exact ? "2024-03-05" : "2024-03-05T21:03:50.250"},
                     {"TIME-OBS", "21:04:05"}})
                want.push_back(Quoted(k, v));
            // The geometry entry is compared as a raw prefix, doubled quote included, because it
            // is not built with Quoted. A binned frame in mode 5 is named a sub-frame.
            const char* geometry = !c.binned          ? "Fullframe Image''"
                                   : c.frameMode == 5 ? "Subframe Image ''"
                                                      : "Binned Image   ''";
            want.push_back("HISTORY = '" + std::string(geometry));
            want.push_back(Quoted("HISTORY", "Unsharp Mask : rad 3 ,power 2"));
            // Fourteen empty HISTORY cards follow the one processing entry. Then four 68-column
            // cards hold the history text and four more the comment text.
            for (int i = 1; i < 15; ++i)
                want.push_back("HISTORY = ''");
            for (int i = 0; i < 4; ++i)
                want.push_back(TextCard("HISTORY", ""));
            want.push_back(TextCard("COMMENT", "seeing 3/5"));
            for (int i = 1; i < 4; ++i)
                want.push_back(TextCard("COMMENT", ""));
            // Eight-bit samples are stored without offset, so BZERO is 0. 16-bit samples are
            // stored as v - 32768, hence 32768.
            want.push_back(eight ? "BZERO   =   +0.0000000000E+00"
                                 : "BZERO   =   +3.2768000000E+04");
            want.push_back("BSCALE  =   +1.0000000000E+00");
            want.push_back(Number("PIXWIDTH", "7.4000000000E-03"));
            want.push_back(Number("PIXHEIGH", "7.4000000000E-03"));
            want.push_back("SATURATE=                32768");
            want.push_back(Number("EXPTIME", "3.0000000000E+01"));
            want.push_back(Number("FOCALLEN", "8.0000000000E+01"));
            want.push_back(Number("APERTURE", "1.2500000000E+01"));
            want.push_back(Quoted("FILTER", "Red"));
            if (c.rgb) {
                want.push_back(Quoted("FILTER1", "RED"));
                want.push_back(Quoted("FILTER2", "GRN"));
                want.push_back(Quoted("FILTER3", "BLU"));
            }
            // Checked before the standard-only cards are appended, because endCard is END's
            // position in the older layout.
            ASSERT_EQ(want.size() + 1, c.endCard);
            if (!exact) {
                // A raw mosaic (not binned, not colour) names its matrix; binning 2 doubles the
                // pixel size.
                const bool raw = !c.colour && (!c.binned || c.frameMode == 5);
                // A sub-frame (mode 5) has binned plane sizes but keeps 1× binning. Its pixel size
                // is the 7.4 µm that follows from PixelWidth 0.0074 mm, while mode-2 binning
                // doubles both.
                const bool bin2 = c.binned && c.frameMode != 5;
                if (raw) {
                    want.push_back(
                        "BAYERPAT= 'GBRG    '           / colour matrix from the first "
                        "sample");
                    want.push_back("XBAYROFF=                    0 / matrix column offset");
                    want.push_back("YBAYROFF=                    0 / matrix row offset");
                }
                const std::string bin = bin2 ? "2" : "1";
                want.push_back(Fixed("XBINNING", bin) + " sensor pixels per image pixel across");
                want.push_back(Fixed("YBINNING", bin) + " sensor pixels per image pixel down");
                const std::string size = bin2 ? "14.8" : "7.4";
                want.push_back(Fixed("XPIXSZ", size) + " [um] image pixel size");
                want.push_back(Fixed("YPIXSZ", size) + " [um] image pixel size");
                // IMAGETYP follows the Dark type set above. ROWORDER states that rows run
                // top-down.
                want.push_back("IMAGETYP= 'Dark Frame'         / type of frame");
                want.push_back(
                    "ROWORDER= 'TOP-DOWN'           / first row is the top of the image");
                want.push_back("SWCREATE= 'QDM R4C 0.1'        / program that wrote the file");
            }
            want.push_back("END");
            // All 72 card slots are checked, so the blank cards after END are verified as well as
            // the cards themselves.
            const auto cards = Cards(file);
            for (std::size_t i = 0; i < 72; ++i) {
                std::string expected = i < want.size() ? want[i] : "";
                expected.resize(kCard, ' ');
                EXPECT_EQ(cards[i], expected) << "card " << i + 1;
            }

            const std::size_t n = c.binned ? kBinnedSamples : kFullSamples;
            const std::size_t width = c.binned ? 696 : 1392;
            // 1,447,680 / 1392 = 1040 rows, or 361,920 / 696 = 520.
            const std::size_t height = n / width;
            const unsigned char* data = file.data() + kHeader;
            std::size_t mismatches = 0;
            std::size_t end = 0;
            // Sample i of a plane stored as v - 32768, high byte first.
            auto signedAt = [&](const unsigned char* plane, std::size_t i, unsigned v) {
                v ^= 0x8000u;
                return (plane[2 * i] != v >> 8) + (plane[2 * i + 1] != (v & 0xFF));
            };
            if (eight) {
                // Eight-bit data keeps only each sample's high byte, one byte per sample.
                for (std::size_t i = 0; i < n; ++i)
                    mismatches += data[i] != Pattern(i, 0) >> 8;
                end = kHeader + n;
            } else if (c.rgb) {
                // Red (first work plane), green (third), blue (second); the standard file has the
                // planes' last row first.
                const unsigned salts[] = {4, 6, 5};
                // Plane p starts 2·p·n bytes into the data. In the standard file, sample i comes
                // from row height-1-row of the source. In a full frame, for example, i = 0 holds
                // source index 1039 × 1392.
                for (std::size_t p = 0; p < 3; ++p) {
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::size_t row = i / width;
                        const std::size_t from = exact ? i : (height - 1 - row) * width + i % width;
                        mismatches += signedAt(data + 2 * p * n, i, Pattern(from, salts[p]));
                    }
                }
                end = kHeader + 6 * n;
            } else {
                // The image plane comes first in every 16-bit shape.
                for (std::size_t i = 0; i < n; ++i)
                    mismatches += signedAt(data, i, Pattern(i, 0));
                end = kHeader + 2 * n;
                // The cube's three colour planes follow the image plane, 2·n bytes each.
                if (fourPlane) {
                    // Red, green, blue planes: planes one, three, two; raw little-endian in the
                    // older file.
                    const unsigned salts[] = {1, 3, 2};
                    for (std::size_t p = 0; p < 3; ++p) {
                        const unsigned char* plane = data + 2 * n * (p + 1);
                        for (std::size_t i = 0; i < n; ++i) {
                            const unsigned v = Pattern(i, salts[p]);
                            // The older layout stores these three planes low byte first with no
                            // offset, unlike its image plane.
                            if (exact)
                                mismatches +=
                                    (plane[2 * i] != (v & 0xFF)) + (plane[2 * i + 1] != v >> 8);
                            else
                                mismatches += signedAt(plane, i, v);
                        }
                    }
                    end = kHeader + 8 * n;
                }
            }
            EXPECT_EQ(mismatches, 0u);
            // Every byte from the end of the data to the end of the file must be zero, in both
            // layouts.
            for (std::size_t i = end; i < file.size(); ++i)
                ASSERT_EQ(file[i], 0) << "trailing byte " << i - end;
        }
    }
    // No write in any case may report a message to the host.
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(FitsTest, SampleEncodings) {
    // Only the first four image samples are replaced. The rest of the filled frame is written as
    // usual.
    Fill(false);
    const uint16_t samples[] = {0, 65535, 32768, 0x1234};
    std::memcpy(state->frames.ImageFrame(), samples, sizeof samples);
    ASSERT_EQ(Write(path), 0);
    const auto file = ReadBytes(path);
    const std::vector<unsigned char> got(file.begin() + kHeader, file.begin() + kHeader + 8);
    // Each sample is stored high byte first, minus 32768: 0 → 0x8000, 65535 → 0x7FFF, 32768 →
    // 0x0000, 0x1234 → 0x9234.
    EXPECT_EQ(got, (std::vector<unsigned char>{0x80, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x92, 0x34}));
}

TEST_F(FitsTest, LongTextsStayInsideTheirCards) {
    Fill(false);
    // A 75-character OBJECT is cut to the 68 characters a card holds, with its closing quote in
    // column 80. The next card must still start with its own keyword.
    state->fits.Object = std::string(75, 'x');
    ASSERT_EQ(Write(path), 0);
    const auto cards = Cards(ReadBytes(path));
    EXPECT_EQ(cards[5], "OBJECT  = '" + std::string(68, 'x') + "'");
    EXPECT_EQ(cards[6].substr(0, 11), "TELESCOP= '");
}

// A byte no card may hold, in a file from elsewhere, loads as the '?' a save would write, so the
// loaded image and its saved copy agree.
TEST_F(FitsTest, UnprintableHeaderBytesLoadAsTheyWouldBeSaved) {
    Fill(false);
    state->fits.HistoryText = "abc";
    ASSERT_EQ(Write(path), 0);
    auto bytes = ReadBytes(path);
    const auto place = [&](const std::string& text) {
        // Rebuilt on each call from the current bytes, then searched for the first occurrence of
        // the text in the 5760-byte header.
        const std::string header(bytes.begin(), bytes.begin() + 5760);
        const std::size_t at = header.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        return at;
    };
    // Each offset lands on one character inside a value: the 'h' of "Unsharp", the '4' of "M42"
    // and the 'b' of "abc".
    bytes[place("Unsharp Mask") + 3] = 0xE5;  // a processing entry
    bytes[place("'M42") + 2] = 0x07;          // OBJECT
    bytes[place("'abc") + 2] = 0x80;          // the history text
    test::WriteBytes(path, bytes);
    // The second argument is the file length as the loader measured it, here the standard
    // full-frame length.
    ASSERT_EQ(ReadFits(path, kFitsFullLength, state->frames, state->fits), 0);
    EXPECT_STREQ(state->frames.ProcessingHistory[0], "Uns?arp Mask : rad 3 ,power 2");
    EXPECT_EQ(state->fits.Object, "M?2");
    EXPECT_EQ(state->fits.HistoryText.substr(0, 3), "a?c");
    // Saving and loading again must give the same '?' texts, so a loaded image and its saved copy
    // agree.
    const std::string again = dir / "again.fit";
    ASSERT_EQ(Write(again), 0);
    ASSERT_EQ(ReadFits(again, kFitsFullLength, state->frames, state->fits), 0);
    EXPECT_STREQ(state->frames.ProcessingHistory[0], "Uns?arp Mask : rad 3 ,power 2");
    EXPECT_EQ(state->fits.Object, "M?2");
}

TEST_F(FitsTest, HistoryTextRoundTrip) {
    Fill(false);
    state->fits.HistoryText = "abc";
    ASSERT_EQ(Write(path), 0);
    const auto first = Cards(ReadBytes(path));
    // The history text's cards sit at indices 28 to 31. Before them come SIMPLE through TIME-OBS
    // (12 cards), the geometry entry, the processing entry and 14 empty HISTORY cards.
    EXPECT_EQ(first[28], TextCard("HISTORY", "abc"));
    for (int i = 29; i < 32; ++i)
        EXPECT_EQ(first[static_cast<std::size_t>(i)], TextCard("HISTORY", ""));

    ASSERT_EQ(ReadFits(path, kFitsFullLength, state->frames, state->fits), 0);
    // The loaded text is padded with blanks to 255 characters: 3 + 252.
    EXPECT_EQ(state->fits.HistoryText, "abc" + std::string(252, ' '));

    const std::string again = dir / "again.fit";
    ASSERT_EQ(Write(again), 0);
    const auto second = Cards(ReadBytes(again));
    // Writing the padded text again gives the same four cards, so the padding does not change what
    // is stored.
    for (int i = 28; i < 32; ++i)
        EXPECT_EQ(second[static_cast<std::size_t>(i)], first[static_cast<std::size_t>(i)]);
}

// A NUL inside a header text ends it, so that saving the image again writes clean cards.
TEST_F(FitsTest, ANulEndsAHeaderText) {
    state->fits.ExactOldFiles = 1;  // keeps DATE-OBS "2024", which a standard file leaves out
    Fill(false);
    state->fits.Object = "M 31 junk";
    state->fits.HistoryText = "dark frame";
    state->fits.Filter = "Ha";
    ASSERT_EQ(Write(path), 0);
    auto file = ReadBytes(path);
    // Column 11 is the first character after the opening quote, so column 11 + 4 cuts a value
    // after four characters.
    const auto poke = [&](std::size_t card, std::size_t column) {
        file[card * kCard + column] = 0;
    };
    // Card indices: 5 is OBJECT, 10 is DATE-OBS, 28 is the first history text card and 44 is
    // FILTER.
    poke(5, 11 + 4);   // OBJECT "M 31"
    poke(10, 11 + 4);  // DATE-OBS "2024"
    poke(28, 11 + 4);  // first HISTORY text card: "dark"
    poke(44, 11);      // FILTER: empty
    test::WriteBytes(path, file);

    // The older layout is read with its own measured length constant.
    ASSERT_EQ(ReadFits(path, kExactFitsFullLength, state->frames, state->fits), 0);
    EXPECT_EQ(state->fits.Object, "M 31");
    EXPECT_EQ(state->fits.DateObs, "2024");
    // The text is 255 characters less the 64 columns the NUL cut from the first card: 4 + 2 × 68 +
    // 51 = 191.
    EXPECT_EQ(state->fits.HistoryText, "dark" + std::string(2 * 68 + 51, ' '));
    EXPECT_EQ(state->fits.Filter, "");

    const std::string again = dir / "again.fit";
    ASSERT_EQ(Write(again), 0);
    const auto written = ReadBytes(again);
    // The saved header must contain no NUL byte anywhere.
    EXPECT_EQ(std::count(written.begin(), written.begin() + kHeader, 0), 0);
    const auto cards = Cards(written);
    std::string object = Quoted("OBJECT", "M 31");
    object.resize(kCard, ' ');
    EXPECT_EQ(cards[5], object);
    EXPECT_EQ(cards[28], TextCard("HISTORY", "dark"));
}

std::string Padded(std::string card) {
    card.resize(kCard, ' ');
    return card;
}

// A quote in a string value is written doubled, as the FITS standard writes it, and read back
// single, by this program and by CFITSIO. A value too long once doubled keeps its first
// characters whole: no quote pair is split, so the card still closes its string.
TEST_F(FitsTest, QuotesInStringValuesAreDoubled) {
    // Each case gives the typed text, what the card holds between its quotes, and what both
    // readers return.
    struct Case {
        std::string text;
        std::string inCard;  // between the card's quotes
        std::string readBack;
    };
    const std::string x66(66, 'x');
    const std::string x67(67, 'x');
    // The last three cases test the 68-column limit. One leading quote plus 66 x doubles to
    // exactly 68. With 67 x only one column is left, too few for a pair, so the quote is dropped.
    // 40 quotes would need 80 columns, so 34 pairs fit and 34 quotes read back.
    const Case cases[] = {
        {"it's M42", "it''s M42", "it's M42"},
        {"'", "''", "'"},
        {"''", "''''", "''"},
        {"O'Neil's 'scope'", "O''Neil''s ''scope''", "O'Neil's 'scope'"},
        {"'" + x66, "''" + x66, "'" + x66},  // 68 characters: the card is full
        {x67 + "'", x67, x67},               // the pair would need columns 79 to 81
        {std::string(40, '\''), std::string(68, '\''), std::string(34, '\'')},
    };
    Fill(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        state->fits.Object = c.text;
        state->fits.Filter = c.text;
        ASSERT_EQ(Write(path), 0);
        const auto cards = Cards(ReadBytes(path));
        // OBJECT is card index 5 and FILTER is card index 44 in the standard layout.
        EXPECT_EQ(cards[5], Padded(Quoted("OBJECT", c.inCard)));
        EXPECT_EQ(cards[44], Padded(Quoted("FILTER", c.inCard)));

#ifdef QDM_HAVE_CFITSIO
        fitsfile* f = nullptr;
        int status = 0;
        ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
        char text[FLEN_VALUE] = {};
        fits_read_key(f, TSTRING, "OBJECT", text, nullptr, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::string(text), c.readBack);
        fits_read_key(f, TSTRING, "FILTER", text, nullptr, &status);
        EXPECT_EQ(std::string(text), c.readBack);
        fits_close_file(f, &status);
#endif

        // A fresh AppState reads the file, so the values cannot come from the state that wrote it.
        AppState other(host, clock, DataRoot(dir.path()));
        ASSERT_EQ(ReadFits(path, kFitsFullLength, other.frames, other.fits), 0);
        EXPECT_EQ(other.fits.Object, c.readBack);
        EXPECT_EQ(other.fits.Filter, c.readBack);
    }
}

// String cards as other programs and older versions of this one wrote them.
TEST_F(FitsTest, ReaderTakesDoubledQuotesAndStopsAtALoneOne) {
    // Each card replaces card index 5 of a freshly written file and is paired with the OBJECT
    // expected after loading.
    const std::pair<std::string, std::string> cases[] = {
        {"OBJECT  = 'O''Neil'", "O'Neil"},
        {"OBJECT  = ''''", "'"},
        {"OBJECT  = ''", ""},
        {"OBJECT  = 'it's M42'", "it"},  // an older file's lone quote ends the value as it did
        {"OBJECT  = 'M42'''", "M42'"},   // unclosed: up to the card's end, blanks dropped
        {"OBJECT  = 'M42' / the Orion nebula", "M42"},
    };
    Fill(false);
    ASSERT_EQ(Write(path), 0);
    const auto written = ReadBytes(path);
    for (const auto& [card, object] : cases) {
        SCOPED_TRACE(card);
        // Each case starts from the unmodified written bytes.
        auto file = written;
        const std::string padded = Padded(card);
        std::copy(padded.begin(), padded.end(), file.begin() + 5 * kCard);
        test::WriteBytes(path, file);
        ASSERT_EQ(ReadFits(path, kFitsFullLength, state->frames, state->fits), 0);
        EXPECT_EQ(state->fits.Object, object);
    }
}

// HISTORY and COMMENT are commentary in FITS: their quotes mean nothing, so they are written as
// typed, and read back whole up to the quote that closes the card.
TEST_F(FitsTest, QuotesInHistoryAndCommentTextsAreKept) {
    Fill(false);
    // Clearing leaves a single processing entry. It is written at card index 13 with its lone
    // quote as typed.
    ClearHistory(state->frames);
    AddHistory(state->frames, "Tom's stretch");
    // The first 68 characters, the last of them a quote, fill the first text card, and "next
    // card'" goes to the second. A quote inside commentary therefore neither ends the text nor
    // gets doubled.
    const std::string history = "it's 'dark' " + std::string(55, 'h') + "'" + "next card'";
    state->fits.HistoryText = history;
    state->fits.CommentText = "'";
    ASSERT_EQ(Write(path), 0);
    const auto cards = Cards(ReadBytes(path));
    EXPECT_EQ(cards[13], Padded("HISTORY = 'Tom's stretch'"));
    EXPECT_EQ(cards[28], TextCard("HISTORY", history.substr(0, 68)));
    EXPECT_EQ(cards[29], TextCard("HISTORY", "next card'"));
    EXPECT_EQ(cards[32], TextCard("COMMENT", "'"));

#ifdef QDM_HAVE_CFITSIO
    fitsfile* f = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
    char card[FLEN_CARD] = {};
    // CFITSIO record numbers start at 1, so record 29 is card index 28.
    fits_read_record(f, 29, card, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(card), TextCard("HISTORY", history.substr(0, 68)));
    fits_close_file(f, &status);
#endif

    ASSERT_EQ(ReadFits(path, kFitsFullLength, state->frames, state->fits), 0);
    EXPECT_STREQ(state->frames.ProcessingHistory[0], "Tom's stretch");
    // Both texts load whole, quotes included, padded with blanks to 255 characters.
    EXPECT_EQ(state->fits.HistoryText, history + std::string(255 - history.size(), ' '));
    EXPECT_EQ(state->fits.CommentText, "'" + std::string(254, ' '));
}

// Texts and numbers that reach the writer without the dialog (a foreign file, an older settings
// file) still give cards every reader takes: a '?' for a byte a card cannot hold, an undefined
// value for a number FITS cannot write. "INF" and "NAN" of older files read as no value.
TEST_F(FitsTest, WhatACardCannotHoldIsNeverWritten) {
    Fill(false);
    state->fits.Object = "caf\xe9";
    // The length 5 keeps the embedded NUL in the string. On writing it becomes '?' like the
    // newline, unlike a NUL read from a file, which ends the text.
    state->fits.Observer = std::string("a\nb\0c", 5);
    state->fits.HistoryText = "x\ty\x7f";
    state->fits.ExposureSeconds = std::numeric_limits<double>::quiet_NaN();
    state->fits.FocalLength = std::numeric_limits<double>::infinity();
    state->fits.Aperture = -std::numeric_limits<double>::infinity();
    ASSERT_EQ(Write(path), 0);
    auto file = ReadBytes(path);
    const auto cards = Cards(file);
    EXPECT_EQ(cards[5], Padded("OBJECT  = 'caf?'"));
    EXPECT_EQ(cards[8], Padded("OBSERVER= 'a?b?c'"));
    EXPECT_EQ(cards[28], TextCard("HISTORY", "x?y?"));
    // A non-finite number leaves only the keyword and "=", the card of an undefined value.
    EXPECT_EQ(cards[41], Padded("EXPTIME ="));
    EXPECT_EQ(cards[42], Padded("FOCALLEN="));
    EXPECT_EQ(cards[43], Padded("APERTURE="));
    // Every header byte must be printable ASCII, 0x20 to 0x7E.
    EXPECT_EQ(std::count_if(file.begin(), file.begin() + kHeader,
                            [](unsigned char b) { return b < 0x20 || b > 0x7E; }),
              0);

#ifdef QDM_HAVE_CFITSIO
    fitsfile* f = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
    char text[FLEN_VALUE] = {};
    fits_read_key(f, TSTRING, "OBJECT", text, nullptr, &status);
    EXPECT_STREQ(text, "caf?");
    double exposure = 0.0;
    fits_read_key(f, TDOUBLE, "EXPTIME", &exposure, nullptr, &status);
    // EXPTIME has no value, so CFITSIO reports VALUE_UNDEFINED. Status is reset so that the close
    // still runs.
    EXPECT_EQ(status, VALUE_UNDEFINED);
    status = 0;
    fits_close_file(f, &status);
#endif

    // Cards at indices 41 to 43 are replaced with the text forms that older files held.
    const std::string older[] = {"EXPTIME =            NAN", "FOCALLEN=            INF",
                                 "APERTURE=           -INF"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string card = Padded(older[i]);
        std::copy(card.begin(), card.end(), file.begin() + (41 + i) * kCard);
    }
    test::WriteBytes(path, file);
    // Starting from 9.0 shows that the load sets each value to 0 rather than leaving it unchanged.
    state->fits.ExposureSeconds = state->fits.FocalLength = state->fits.Aperture = 9.0;
    ASSERT_EQ(ReadFits(path, kFitsFullLength, state->frames, state->fits), 0);
    EXPECT_EQ(state->fits.ExposureSeconds, 0.0);
    EXPECT_EQ(state->fits.FocalLength, 0.0);
    EXPECT_EQ(state->fits.Aperture, 0.0);
}

#ifdef QDM_HAVE_CFITSIO
// CFITSIO, an outside reader, sees the samples and header values the program meant.
TEST_F(FitsTest, CfitsioReadsWhatTheProgramWrote) {
    struct Case {
        const char* name;
        bool binned;
        bool eightBit;
        bool rgb;
    };
    for (const Case& c :
         {Case{"plain full", false, false, false}, Case{"plain binned", true, false, false},
          Case{"eight-bit", false, true, false}, Case{"rgb", true, false, true}}) {
        SCOPED_TRACE(c.name);
        Fill(c.binned);
        // Only the RGB case marks the image as colour. The eight-bit case stores the image plane's
        // high bytes.
        state->frames.ColourImage = c.rgb ? 1 : 0;
        ASSERT_EQ(Write(path, c.eightBit, c.rgb), 0);

        fitsfile* f = nullptr;
        int status = 0;
        ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
        int naxis = 0;
        long naxes[3] = {0, 0, 0};
        int bitpix = 0;
        // Reads at most three axes into naxes.
        fits_get_img_param(f, 3, &bitpix, &naxis, naxes, &status);
        ASSERT_EQ(status, 0);
        const long width = c.binned ? 696 : 1392;
        const long height = c.binned ? 520 : 1040;
        EXPECT_EQ(bitpix, c.eightBit ? 8 : 16);
        EXPECT_EQ(naxis, c.rgb ? 3 : 2);
        EXPECT_EQ(naxes[0], width);
        EXPECT_EQ(naxes[1], height);
        const std::size_t n = static_cast<std::size_t>(width * height);
        const std::size_t planes = c.rgb ? 3 : 1;
        std::vector<unsigned short> pixels(n * planes);
        int anyNull = 0;
        // With BZERO 32768, CFITSIO removes the offset, so TUSHORT values equal the original
        // samples. Eight-bit data is compared with the high byte.
        fits_read_img(f, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), nullptr, pixels.data(),
                      &anyNull, &status);
        ASSERT_EQ(status, 0);
        // Red, green and blue come from the work planes with salts 4, 6 and 5, as in the
        // byte-level test.
        const unsigned salts[] = {4, 6, 5};
        std::size_t mismatches = 0;
        for (std::size_t p = 0; p < planes; ++p) {
            for (std::size_t i = 0; i < n; ++i) {
                // An RGB file turns the planes' rows (bottom row first) the right way up.
                const std::size_t row = i / static_cast<std::size_t>(width);
                const std::size_t from =
                    (static_cast<std::size_t>(height) - 1 - row) * static_cast<std::size_t>(width) +
                    i % static_cast<std::size_t>(width);
                const unsigned v = c.rgb ? Pattern(from, salts[p]) : Pattern(i, 0);
                mismatches += pixels[p * n + i] != (c.eightBit ? v >> 8 : v);
            }
        }
        EXPECT_EQ(mismatches, 0u);

        char text[FLEN_VALUE] = {};
        fits_read_key(f, TSTRING, "OBJECT", text, nullptr, &status);
        EXPECT_STREQ(text, "M42");
        fits_read_key(f, TSTRING, "DATE-OBS", text, nullptr, &status);
        EXPECT_STREQ(text, "2024-03-05");
        // bzero starts at -1, so a read that leaves it untouched fails the comparison. The four
        // reads share status, and once it is set the later CFITSIO calls do nothing, so the single
        // check catches any failure.
        double exposure = 0, bzero = -1;
        fits_read_key(f, TDOUBLE, "EXPTIME", &exposure, nullptr, &status);
        fits_read_key(f, TDOUBLE, "BZERO", &bzero, nullptr, &status);
        EXPECT_EQ(status, 0);
        EXPECT_DOUBLE_EQ(exposure, 30.0);
        EXPECT_DOUBLE_EQ(bzero, c.eightBit ? 0.0 : 32768.0);
        fits_close_file(f, &status);
    }
}
#endif

// What a load restores, for every variant that can be loaded again, in both layouts.
TEST_F(FitsTest, ReadBackEveryLoadableShape) {
    struct Case {
        const char* name;
        bool binned;
        bool colour;
        int frameMode;
        long long length;
        bool exact;
    };
    for (const Case& c : {Case{"full", false, false, 1, 2'903'040, false},
                          Case{"binned", true, false, 2, 731'520, false},
                          Case{"sub-frame", true, false, 5, 731'520, false},
                          Case{"four-plane full", false, true, 1, 11'589'120, false},
                          Case{"four-plane binned", true, true, 5, 2'903'040, false},
                          Case{"older full", false, false, 1, 2'903'520, true},
                          Case{"older binned", true, false, 2, 732'000, true},
                          Case{"older sub-frame", true, false, 5, 732'000, true},
                          Case{"older four-plane full", false, true, 1, 11'589'600, true},
                          Case{"older four-plane binned", true, true, 5, 2'903'520, true}}) {
        state->fits.ExactOldFiles = c.exact ? 1 : 0;
        SCOPED_TRACE(c.name);
        Fill(c.binned);
        auto& fr = state->frames;
        fr.ColourImage = c.colour ? 1 : 0;
        fr.FrameMode = c.frameMode;
        // Set again on every iteration. A negative value checks that the sign survives the number
        // card.
        state->fits.PixelWidth = -0.25;  // a negative number reads back whole
        state->fits.ExposureStart = "2024-03-05T21:03:50.250";
        state->fits.MosaicPhase = 3;
        state->fits.ImageType = FrameType::Flat;
        ASSERT_EQ(Write(path), 0);

        // A different state to read into.
        AppState other(host, clock, DataRoot(dir.path()));
        other.fits.Origin = "kept only if the file says so";
        // Not stored in the file, so it must stay 3.
        other.fits.UtOffsetHours = 3;
        other.frames.ColourImage = c.colour ? 0 : 1;
        other.frames.BinnedMode = c.binned ? 0 : 1;
        ASSERT_EQ(ReadFits(path, c.length, other.frames, other.fits), 0);

        EXPECT_EQ(other.frames.BinnedMode, c.binned ? 1 : 0);
        EXPECT_EQ(other.frames.Geometry.Width, c.binned ? 696 : 1392);
        EXPECT_EQ(other.frames.FrameMode, c.frameMode);
        // The mode as a digit, for example '0' + 5 = '5'.
        EXPECT_EQ(other.frames.ModeCharacter, static_cast<char>('0' + c.frameMode));
        EXPECT_EQ(other.frames.ColourImage, c.colour ? 1 : 0);
        const std::size_t n = c.binned ? kBinnedSamples : kFullSamples;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            mismatches += other.frames.ImageFrame()[i] != fr.ImageFrame()[i];
            for (std::size_t p = 0; c.colour && p < 3; ++p)
                mismatches += other.frames.ColourPlanes()[p][i] != fr.ColourPlanes()[p][i];
        }
        EXPECT_EQ(mismatches, 0u);
        const auto& f = other.fits;
        EXPECT_EQ(f.Object, "M42");
        EXPECT_EQ(f.Telescope, "C8");
        EXPECT_EQ(f.Instrument, "Vantorix CCD");
        EXPECT_EQ(f.Observer, "A. Observer");
        EXPECT_EQ(f.Origin, "Backyard");
        EXPECT_EQ(f.DateObs, "2024-03-05");
        EXPECT_EQ(f.TimeObs, "21:04:05");
        EXPECT_EQ(f.Filter, "Red");
        // Loaded commentary is padded with blanks to 255 characters.
        EXPECT_EQ(f.CommentText, "seeing 3/5" + std::string(245, ' '));
        EXPECT_DOUBLE_EQ(f.PixelWidth, -0.25);
        EXPECT_DOUBLE_EQ(f.PixelHeight, 0.0074);
        EXPECT_DOUBLE_EQ(f.ExposureSeconds, 30.0);
        EXPECT_DOUBLE_EQ(f.FocalLength, 80.0);
        EXPECT_DOUBLE_EQ(f.Aperture, 12.5);
        EXPECT_EQ(f.UnsignedFits, 0);
        EXPECT_EQ(f.UtOffsetHours, 3);
        EXPECT_STREQ(other.frames.ProcessingHistory[0], "Unsharp Mask : rad 3 ,power 2");
        EXPECT_EQ(HistoryCount(other.frames), 1);
        // What only the standard file carries: the exposure's start, the matrix of a raw frame
        // (full or sub-frame) and the frame type.
        EXPECT_EQ(f.ExposureStart, c.exact ? "" : "2024-03-05T21:03:50.250");
        // A sub-frame counts as raw; only mode-2 binning and colour images drop the matrix.
        const bool raw = !c.exact && !c.colour && c.frameMode != 2;
        EXPECT_EQ(f.MosaicPhase, raw ? 3 : kNoMosaic);
        EXPECT_EQ(f.ImageType, c.exact ? FrameType::Light : FrameType::Flat);
        EXPECT_EQ(f.ExactOldFiles, 0);  // a preference, not part of the file
        state->fits.PixelWidth = 0.0074;
    }
}

// The older files: one 2,880-byte header block of 36 cards, then a full frame.
TEST_F(FitsTest, ReadsOlderSingleBlockFiles) {
    for (const bool unsignedData : {true, false}) {
        SCOPED_TRACE(unsignedData ? "unsigned" : "signed");
        // Ten cards padded to 36 fill one 2880-byte block. BZERO 0 marks samples stored as they
        // are, and BZERO 32768 marks samples stored minus 32768.
        std::vector<std::string> cards = {
            Fixed("SIMPLE", "T"),
            Fixed("BITPIX", "16"),
            Fixed("NAXIS", "2"),
            Fixed("NAXIS1", "1392"),
            Fixed("NAXIS2", "1040"),
            unsignedData ? "BZERO   =   +0.0000000000E+00" : "BZERO   =   +3.2768000000E+04",
            "BSCALE  =   +1.0000000000E+00",
            Quoted("OBJECT", "old"),
            Quoted("DATE", "1999-12-31"),
            "END"};
        std::vector<unsigned char> file;
        for (std::size_t i = 0; i < 36; ++i) {
            std::string card = i < cards.size() ? cards[i] : "";
            card.resize(kCard, ' ');
            file.insert(file.end(), card.begin(), card.end());
        }
        for (std::size_t i = 0; i < kFullSamples; ++i) {
            // Signed storage XORs 0x8000, the same as subtracting 32768 modulo 2^16.
            const unsigned stored = unsignedData ? Pattern(i, 0) : Pattern(i, 0) ^ 0x8000u;
            file.push_back(static_cast<unsigned char>(stored >> 8));
            file.push_back(static_cast<unsigned char>(stored & 0xFF));
        }
        // 2880 + 2 × 1,447,680 = 2,898,240: one block plus the data, with no padding.
        ASSERT_EQ(file.size(), 2'898'240u);
        test::WriteBytes(path, file);

        // Preset values the load must replace. The test expects binned mode back at full and
        // OBJECT empty despite this header's card.
        state->frames.BinnedMode = 1;
        state->fits.Object = "before";
        ASSERT_EQ(ReadFits(path, 2'898'240, state->frames, state->fits), 0);
        EXPECT_EQ(state->frames.BinnedMode, 0);
        EXPECT_EQ(state->frames.FrameMode, 1);
        // The older file's DATE card fills DateObs.
        EXPECT_EQ(state->fits.DateObs, "1999-12-31");
        EXPECT_EQ(state->fits.Object, "");
        EXPECT_EQ(state->fits.UnsignedFits, unsignedData ? 1 : 0);
        EXPECT_EQ(HistoryCount(state->frames), 0);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < kFullSamples; ++i)
            mismatches += state->frames.ImageFrame()[i] != Pattern(i, 0);
        EXPECT_EQ(mismatches, 0u);
    }
}

// A file that is not one of the program's own, or cannot be read, changes nothing at all.
TEST_F(FitsTest, RefusedFilesLeaveEverythingAsItWas) {
    state->fits.ExactOldFiles = 1;  // spoils cards where the older layout has them
    Fill(true);
    state->frames.FrameMode = 2;
    ASSERT_EQ(Write(path), 0);  // a good binned file to spoil
    const auto good = ReadBytes(path);

    // After writing, the state is turned into a full colour image, so any partial load would show
    // in the checks.
    Fill(false);
    auto& fr = state->frames;
    fr.ColourImage = 1;
    fr.FrameMode = 1;
    const auto fitsBefore = state->fits;
    std::vector<uint16_t> imageBefore(fr.ImageFrame(), fr.ImageFrame() + kFullSamples);
    std::vector<uint16_t> redBefore(fr.ColourPlanes()[0], fr.ColourPlanes()[0] + kFullSamples);

    // Copies text over a copy of the good file, starting at a 0-based column of the given card.
    auto spoil = [&](std::size_t card, std::size_t column, const std::string& text) {
        auto bytes = good;
        std::memcpy(bytes.data() + card * kCard + column, text.data(), text.size());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        long long length;  // as the loader measured it
        int result;
    };
    // The truncated copy is still given the full measured length, so the read runs short.
    auto truncated = good;
    truncated.resize(good.size() - 1000);
    auto padded = good;
    padded.resize(2'903'520, 0);
    // Result 2 marks a header the loader refuses and 1 a file it cannot read. The spoils replace
    // NAXIS1's "696" with "692", NAXIS2's " 520" with "1040", and blank END, which is card index
    // 45 in this older binned layout.
    const Case cases[] = {
        {"eight-bit BITPIX", spoil(1, 28, " 8"), 732'000, 2},
        {"NAXIS 4", spoil(2, 29, "4"), 732'000, 2},
        {"width 692", spoil(3, 27, "692"), 732'000, 2},
        {"height 1040 with width 696", spoil(4, 26, "1040"), 732'000, 2},
        {"full geometry card in a binned file", spoil(12, 11, "Fullframe Image'"), 732'000, 2},
        {"a card out of place", spoil(8, 0, "COMMENT = '"), 732'000, 2},
        {"no END", spoil(45, 0, "   "), 732'000, 2},
        {"binned 2-D header with a full-frame length", padded, 2'903'520, 2},
        {"file shorter than measured", truncated, 732'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(path, c.bytes);
        EXPECT_EQ(ReadFits(path, c.length, fr, state->fits), c.result);
        EXPECT_EQ(fr.BinnedMode, 0);
        EXPECT_EQ(fr.Geometry.Width, 1392);
        EXPECT_EQ(fr.ColourImage, 1);
        EXPECT_EQ(fr.FrameMode, 1);
        EXPECT_EQ(HistoryCount(fr), 1);
        EXPECT_EQ(state->fits.Object, fitsBefore.Object);
        EXPECT_EQ(state->fits.CommentText, fitsBefore.CommentText);
        EXPECT_TRUE(std::equal(imageBefore.begin(), imageBefore.end(), fr.ImageFrame()));
        EXPECT_TRUE(std::equal(redBefore.begin(), redBefore.end(), fr.ColourPlanes()[0]));
    }
    // The same binned file with its true length is good.
    test::WriteBytes(path, good);
    EXPECT_EQ(ReadFits(path, 732'000, fr, state->fits), 0);
    // A missing file returns 1, as an unreadable one does.
    EXPECT_EQ(ReadFits(dir / "missing.fit", 732'000, fr, state->fits), 1);
}

// A save that runs out of room keeps the file that was there and leaves no partial file.
TEST_F(FitsTest, FailedWriteKeepsThePreviousFile) {
    // The previous file's content, which a failed save must leave in place.
    const std::vector<unsigned char> previous(1000, 0x5A);
    struct Case {
        const char* name;
        bool colour;
        long long limit;
        bool planeMessage;
    };
    for (const Case& c : {Case{"in the image", false, 1'000'000, false},
                          Case{"in a colour plane", true, 4'000'000, true},
                          Case{"in the trailing bytes", true, 11'588'000, false}}) {
        SCOPED_TRACE(c.name);
        Fill(false);
        state->frames.ColourImage = c.colour ? 1 : 0;
        test::WriteBytes(path, previous);
        // Taken before the write and verified after it.
        const test::KeptFileCheck kept(path);
        host.ClearRecord();
        int result = 0;
        {
            // 1,000,000 bytes falls within the image data, which ends at 5760 + 2,895,360 =
            // 2,901,120, and 4,000,000 falls within the cube's colour planes. 11,588,000 lies past
            // the data's end at 5760 + 8 × 1,447,680 = 11,587,200 but below the 11,589,120-byte
            // file. The braces end the limit object's life before the checks run.
            test::FileSizeLimit limit(c.limit);
            result = Write(path);
        }
        EXPECT_EQ(result, 1);
        kept.Verify();
        const std::vector<std::string> plane = {"Unable to create/overwrite KD File"};
        // Only a failure inside a colour plane reports a message to the host.
        EXPECT_EQ(host.messages(), c.planeMessage ? plane : std::vector<std::string>{});
    }
}

TEST_F(FitsTest, ResetFitsDetails) {
    auto& f = state->fits;
    f.HistoryText = "h";
    f.Instrument = "other";
    f.PixelWidth = 0.01;
    f.UtOffsetHours = 4;
    f.EightBitFits = 1;
    ResetFitsDetails(f, state->frames);
    EXPECT_EQ(HistoryCount(state->frames), 0);
    for (const std::string* s : {&f.DateObs, &f.TimeObs, &f.Object, &f.Observer, &f.Telescope,
                                 &f.HistoryText, &f.CommentText})
        EXPECT_EQ(*s, "");
    // Instrument returns to the program's own name and Filter to "None".
    EXPECT_EQ(f.Instrument, "Vantorix CCD");
    EXPECT_EQ(f.Filter, "None");
    EXPECT_EQ(f.FocalLength, 0.0);
    EXPECT_EQ(f.Aperture, 0.0);
    EXPECT_EQ(f.ExposureSeconds, 0.0);
    // Not part of an image's details.
    EXPECT_EQ(f.Origin, "Backyard");
    EXPECT_EQ(f.PixelWidth, 0.01);
    EXPECT_EQ(f.UtOffsetHours, 4);
    EXPECT_EQ(f.EightBitFits, 1);
}

}  // namespace
}  // namespace qdm
