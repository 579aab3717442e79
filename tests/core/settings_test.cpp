/*
 * Tests SaveSettings and LoadSettings against the fixed 1434-byte settings file. The expected
 * bytes are built offset by offset with FileImage rather than by the program's writer. Expected
 * lays out every field, including the second copies of the auto-processing values near the end,
 * the clamping of large guide values and the FITS header cards. The tests cover an exact round
 * trip, the card and text rules, and recovery from damage: a refused value resets only its own
 * setting, the damaged file is kept as path plus ".damaged", the file is rewritten from memory,
 * and one message is shown. Short, older, unwritable and non-regular files and the autosave
 * counter come last.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/script_host.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<unsigned char>;

// Builds a settings file by offset, independently of the program's writer.
class FileImage {
  public:
    // Every byte starts as 0xEE, so a byte an expectation forgets to set shows up in the
    // comparison instead of passing as zero.
    FileImage() : bytes(1434, 0xEE) {}

    // Stored little-endian as the low 16 bits of two's complement, so -5 becomes FB FF. at()
    // throws on an offset past the end, so a wrong offset fails loudly.
    void I16(std::size_t at, int v) {
        bytes.at(at) = static_cast<unsigned char>(v & 0xFF);
        bytes.at(at + 1) = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void Ch(std::size_t at, char c) { bytes.at(at) = static_cast<unsigned char>(c); }
    // Flags are stored as the letters 'y' and 'n'.
    void YN(std::size_t at, int32_t flag) { Ch(at, flag ? 'y' : 'n'); }
    void Str(std::size_t at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            bytes.at(at + i) = static_cast<unsigned char>(s[i]);
    }
    // Writes the double's bit pattern, least significant byte first.
    void F64(std::size_t at, double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        for (std::size_t i = 0; i < 8; ++i)
            bytes.at(at + i) = static_cast<unsigned char>(bits >> (8 * i));
    }
    // Writes the keyword, the value and a closing quote, padded to 80 bytes. The 11-character
    // keywords leave 68 characters for the value. Worked: 75 characters give 11 + 75 + 1 = 87
    // bytes, cut to 80, so 69 value characters remain and the quote is lost.
    void Card(std::size_t at, const std::string& keyword, const std::string& value) {
        std::string card = keyword + value + "'";
        card.resize(80, ' ');
        Str(at, card);
    }
    // Splits the text into 68-character pieces over four 80-byte cards, so at most 272 characters
    // fit. A card past the end of the text holds only spaces between keyword and quote.
    void FourCards(std::size_t at, const std::string& keyword, const std::string& text) {
        for (std::size_t k = 0; k < 4; ++k) {
            std::string piece = k * 68 < text.size() ? text.substr(k * 68, 68) : "";
            piece.resize(68, ' ');
            Str(at + 80 * k, keyword + piece + "'");
        }
    }
    // Writes the folder NUL-terminated, then space-padded to 100 bytes.
    void AutoSaveDir(std::size_t at, const std::string& dir) {
        std::string field = dir + '\0';
        field.resize(100, ' ');
        Str(at, field);
    }
    // Writes ten bytes, NUL-padded, so a nine-character name keeps one NUL.
    void FilterName(std::size_t at, const std::string& name) {
        std::string slot = name;
        slot.resize(10, '\0');
        Str(at, slot);
    }

    Bytes bytes;
};

// Values of 50 and above are stored as 10; lower ones are stored as they are.
int Clamp10(int v) {
    return v >= 50 ? 10 : v;
}

// The file the program should write for these values.
Bytes Expected(const ProgramSettings& s, const FitsDetails& f) {
    // Writes fields in file order. The auto-processing values are written twice: first from offset
    // 32 and again from 1385.
    FileImage e;
    e.I16(0, s.AutosaveCounter);
    e.I16(2, f.UtOffsetHours);
    e.Ch(4, s.SerialRoute);
    e.I16(5, s.Reserved1);
    e.I16(7, s.GuideMaskRadius);
    e.I16(9, s.Reserved2);
    e.Ch(11, s.WindowBackground);
    e.Ch(12, s.FocusDelay ? '1' : '0');
    e.I16(13, Clamp10(s.MainRaRate));
    e.I16(15, Clamp10(s.MainDecRate));
    e.I16(17, Clamp10(s.MainRaBacklash));
    // A declination backlash of 50 or above is stored as 0 rather than 10.
    e.I16(19, s.MainDecBacklash >= 50 ? 0 : s.MainDecBacklash);
    e.Ch(21, s.IgnoreDrift ? '1' : '0');
    e.Ch(22, s.TelescopeInterface);
    e.Ch(23, s.DisableInterrupts ? '1' : '0');
    e.I16(24, Clamp10(s.MainHysteresisRa));
    e.I16(26, Clamp10(s.MainHysteresisDec));
    // The four direction letters are stored as four plain bytes.
    e.Str(28, std::string(s.MountDirections.begin(), s.MountDirections.end()));
    for (std::size_t at : {32u, 1385u})
        e.YN(at, s.AutoWeakStretch);
    for (std::size_t at : {33u, 1386u})
        e.YN(at, s.AutoStrongStretch);
    for (std::size_t at : {34u, 1390u})
        e.YN(at, s.AutoUserStretch);
    for (std::size_t at : {35u, 1391u})
        e.I16(at, s.UserStretchPower);
    for (std::size_t at : {37u, 1393u})
        e.YN(at, s.HighPassAfter);
    for (std::size_t at : {38u, 1394u})
        e.YN(at, s.UnsharpAfter);
    for (std::size_t at : {39u, 1395u})
        e.I16(at, s.UnsharpAfterDiameter);
    for (std::size_t at : {41u, 1397u})
        e.I16(at, s.UnsharpAfterPower);
    for (std::size_t at : {43u, 1399u})
        e.YN(at, s.RemoveBackground);
    e.YN(44, s.Reserved3);
    e.Card(45, "OBJECT  = '", f.Object);
    e.Card(125, "TELESCOP= '", f.Telescope);
    e.Card(205, "INSTRUME= '", f.Instrument);
    e.Card(285, "OBSERVER= '", f.Observer);
    e.Card(365, "ORIGIN  = '", f.Origin);
    e.FourCards(445, "HISTORY = '", f.HistoryText);
    e.FourCards(765, "COMMENT = '", f.CommentText);
    e.Card(1085, "FILTER  = '", f.Filter);
    e.F64(1165, f.Aperture);
    e.F64(1173, f.FocalLength);
    // Byte 1181 is always 'n' whatever UnsignedFits holds. The load tests show that reading clears
    // the flag.
    e.Ch(1181, 'n');
    e.YN(1182, s.ShowInterfaceDetails);
    e.AutoSaveDir(1183, s.AutoSaveDir);
    e.I16(1283, Clamp10(s.DefaultRaRate));
    e.I16(1285, Clamp10(s.DefaultDecRate));
    e.I16(1287, Clamp10(s.DefaultRaBacklash));
    e.I16(1289, s.DefaultDecBacklash >= 50 ? 0 : s.DefaultDecBacklash);
    e.I16(1291, Clamp10(s.GuiderHysteresisRa));
    e.I16(1293, Clamp10(s.GuiderHysteresisDec));
    e.YN(1295, s.IgnoreBacklash);
    e.YN(1296, s.FilterWheel);
    // The angle is stored truncated to a whole number.
    e.I16(1297, static_cast<int>(s.DefaultAngle));
    e.YN(1299, s.IgnoreRaAngle);
    e.I16(1300, s.FilterCount);
    for (std::size_t i = 0; i < 8; ++i)
        e.FilterName(1302 + 10 * i, s.FilterNames[i]);
    e.YN(1382, s.LineOffset);
    e.YN(1383, s.PixelOffset);
    e.YN(1384, s.ColourSmoothing);
    e.YN(1387, s.IrFilterUsed);
    e.I16(1388, s.ColourSaturation);
    e.YN(1400, s.AntiAliasAfter);
    e.YN(1401, s.IgnoreVidPid);
    e.I16(1402, Clamp10(s.AoDefaultUpDown));
    e.I16(1404, Clamp10(s.AoDefaultLeftRight));
    e.I16(1406, Clamp10(s.AoLatestUpDown));
    e.I16(1408, Clamp10(s.AoLatestLeftRight));
    e.YN(1410, s.AoBitMode);
    e.I16(1411, s.AoPort);
    e.Ch(1413, s.GuidingMode);
    e.Str(1414, std::string(s.AoTiltDirections.begin(), s.AoTiltDirections.end()));
    e.YN(1418, s.AoUnitAvailable);
    e.YN(1419, s.AoHalfRate);
    e.I16(1420, s.PcComPort);
    e.Str(1422, std::string(s.AoMountDirections.begin(), s.AoMountDirections.end()));
    e.YN(1426, s.UsePcPort);
    e.YN(1427, s.GuiderBin2x2);
    e.YN(1428, s.GuiderClearCamera);
    e.YN(1429, s.NoNorthCorrections);
    e.YN(1430, s.NoSouthCorrections);
    e.I16(1431, s.DriftThreshold);
    e.YN(1433, s.SixteenBitTiff);
    return e.bytes;
}

// Builds lowercase letters with a space at every eleventh place. Worked: index 10 is a space and
// index 11 is 'l', so long texts have spaces inside pieces as well as at card boundaries.
std::string Pattern(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(i % 11 == 10 ? ' ' : static_cast<char>('a' + i % 26));
    return text;
}

// A value other than the initial one in every stored field.
void NonDefault(ProgramSettings& s, FitsDetails& f) {
    // The guide values chosen stay under 50, so a write and a read give them back unclamped. Route
    // '3' is paired with UsePcPort 1, as a read of that route produces.
    s.AutosaveCounter = 65000;
    f.UtOffsetHours = -5;
    s.SerialRoute = '3';
    s.UsePcPort = 1;
    s.Reserved1 = -7;
    s.GuideMaskRadius = 13;
    s.Reserved2 = 300;
    SetWindowBackground(s, 'g');
    s.FocusDelay = 1;
    s.MainRaRate = 12;
    s.MainDecRate = 13;
    s.MainRaBacklash = 30;
    s.MainDecBacklash = 29;
    s.IgnoreDrift = 0;
    s.TelescopeInterface = 'b';
    s.DisableInterrupts = 0;
    s.MainHysteresisRa = 20;
    s.MainHysteresisDec = 19;
    s.MountDirections = {'s', 'n', 'w', 'e'};
    s.AutoWeakStretch = 1;
    s.AutoStrongStretch = 1;
    s.AutoUserStretch = 1;
    s.UserStretchPower = 36;
    s.HighPassAfter = 1;
    s.UnsharpAfter = 1;
    s.UnsharpAfterDiameter = 6;
    s.UnsharpAfterPower = 5;
    s.RemoveBackground = 1;
    s.Reserved3 = 1;
    f.Object = "M 31 Andromeda";
    f.Telescope = "Newtonian 8in";
    f.Instrument = "QDM R4C";
    f.Observer = "A. Observer";
    f.Origin = "Back garden";
    f.HistoryText = Pattern(200);
    f.CommentText = Pattern(255);
    f.Filter = "IR block";
    f.Aperture = 50.265;
    f.FocalLength = 47.25;
    f.UnsignedFits = 0;
    s.ShowInterfaceDetails = 0;
    s.AutoSaveDir = "d:\\images\\2024";
    s.DefaultRaRate = 7;
    s.DefaultDecRate = 8;
    s.DefaultRaBacklash = 3;
    s.DefaultDecBacklash = 4;
    s.GuiderHysteresisRa = 5;
    s.GuiderHysteresisDec = 6;
    s.IgnoreBacklash = 0;
    s.FilterWheel = 1;
    s.DefaultAngle = -12.0f;
    s.IgnoreRaAngle = 0;
    s.FilterCount = 5;
    s.FilterNames = {"Red", "Green", "Blue", "Lum", "Halpha", "OIII", "SII", "123456789"};
    s.LineOffset = 1;
    s.PixelOffset = 1;
    s.ColourSmoothing = 0;
    s.IrFilterUsed = 1;
    s.ColourSaturation = 9;
    s.AntiAliasAfter = 0;
    s.IgnoreVidPid = 1;
    s.AoDefaultUpDown = 3;
    s.AoDefaultLeftRight = 4;
    s.AoLatestUpDown = 5;
    s.AoLatestLeftRight = 7;
    s.AoBitMode = 1;
    s.AoPort = 3;
    s.GuidingMode = 'A';
    s.AoTiltDirections = {'s', 'n', 'w', 'e'};
    s.AoUnitAvailable = 1;
    s.AoHalfRate = 0;
    s.PcComPort = 6;
    s.AoMountDirections = {'S', 'N', 'W', 'T'};
    s.GuiderBin2x2 = 1;
    s.GuiderClearCamera = 1;
    s.NoNorthCorrections = 1;
    s.NoSouthCorrections = 1;
    s.DriftThreshold = 200;
    s.SixteenBitTiff = 1;
}

// Compares field by field, UnsignedFits included, so callers set the flag they expect before
// comparing.
void ExpectSameFitsTexts(const FitsDetails& a, const FitsDetails& b) {
    EXPECT_EQ(a.UtOffsetHours, b.UtOffsetHours);
    EXPECT_EQ(a.Object, b.Object);
    EXPECT_EQ(a.Telescope, b.Telescope);
    EXPECT_EQ(a.Instrument, b.Instrument);
    EXPECT_EQ(a.Observer, b.Observer);
    EXPECT_EQ(a.Origin, b.Origin);
    EXPECT_EQ(a.HistoryText, b.HistoryText);
    EXPECT_EQ(a.CommentText, b.CommentText);
    EXPECT_EQ(a.Filter, b.Filter);
    EXPECT_EQ(a.Aperture, b.Aperture);
    EXPECT_EQ(a.FocalLength, b.FocalLength);
    EXPECT_EQ(a.UnsignedFits, b.UnsignedFits);
}

// Records the caption of every box as well as its text.
class CaptionHost : public ScriptHost {
  public:
    // Keeps the caption, then hands on to ScriptHost so the text is still recorded in messages().
    int ShowMessageBox(std::string_view caption, std::string_view text) override {
        captions.emplace_back(caption);
        return ScriptHost::ShowMessageBox(caption, text);
    }
    std::vector<std::string> captions;
};

class SettingsFile : public ::testing::Test {
  protected:
    // The directory exists before each test, so loading a missing file reports status 2 without
    // writing one, unlike the first-run case.
    SettingsFile() : path(dir.path() + "/c/autosave/QDM_R4C.ini") {
        std::filesystem::create_directories(dir.path() + "/c/autosave");
    }

    test::TempDir dir;
    std::string path;
    CaptionHost host;
};

TEST_F(SettingsFile, FreshFileHoldsTheInitialValues) {
    // Default-constructed settings and details hold the initial values.
    ASSERT_EQ(SaveSettings(path, ProgramSettings{}, FitsDetails{}), 0);

    FileImage e;
    e.I16(0, 0);
    e.I16(2, 0);
    e.Ch(4, '1');
    e.I16(5, 0);
    e.I16(7, 8);
    e.I16(9, 1);
    // Str sets several one-byte fields at once: here the background letter 'l' and focus delay
    // '0'.
    e.Str(11, "l0");
    e.I16(13, 2);
    e.I16(15, 2);
    e.I16(17, 0);
    e.I16(19, 0);
    e.Str(21, "1n1");
    e.I16(24, 0);
    e.I16(26, 0);
    // Writes the four mount letters followed by three 'n' flags.
    e.Str(28, "nsewnnn");
    e.I16(35, 4);
    e.Str(37, "nn");
    e.I16(39, 3);
    e.I16(41, 1);
    e.Str(43, "nn");
    e.Card(45, "OBJECT  = '", "");
    e.Card(125, "TELESCOP= '", "");
    e.Card(205, "INSTRUME= '", "Vantorix CCD");
    e.Card(285, "OBSERVER= '", "");
    e.Card(365, "ORIGIN  = '", "");
    e.FourCards(445, "HISTORY = '", "");
    e.FourCards(765, "COMMENT = '", "");
    e.Card(1085, "FILTER  = '", "None");
    e.F64(1165, 0.0);
    e.F64(1173, 0.0);
    e.Str(1181, "ny");
    e.AutoSaveDir(1183, "");
    for (std::size_t at : {1283u, 1285u})
        e.I16(at, 6);
    for (std::size_t at : {1287u, 1289u, 1291u, 1293u})
        e.I16(at, 0);
    e.Str(1295, "yn");
    e.I16(1297, 0);
    e.Ch(1299, 'y');
    e.I16(1300, 7);
    const char* names[] = {"Blank",    "Filter 2", "Filter 3", "Filter 4",
                           "Filter 5", "Filter 6", "Filter 7", "Filter 8"};
    for (std::size_t i = 0; i < 8; ++i)
        e.FilterName(1302 + 10 * i, names[i]);
    e.Str(1382, "nnynnn");
    e.I16(1388, 3);
    e.Ch(1390, 'n');
    e.I16(1391, 4);
    e.Str(1393, "nn");
    e.I16(1395, 3);
    e.I16(1397, 1);
    e.Str(1399, "nyn");
    for (std::size_t at : {1402u, 1404u, 1406u, 1408u})
        e.I16(at, 6);
    e.Ch(1410, 'n');
    e.I16(1411, 0);
    e.Str(1413, "Tnsewny");
    e.I16(1420, 0);
    e.Str(1422, "NSTWnnnnn");
    e.I16(1431, 1000);
    e.Ch(1433, 'n');
    EXPECT_EQ(test::ReadBytes(path), e.bytes);

    // Reading it over other values restores every initial value.
    ProgramSettings s;
    FitsDetails f;
    NonDefault(s, f);
    // Reading over the NonDefault values replaces every field with the file's initial value.
    EXPECT_EQ(LoadSettings(path, s, f, host), 0);
    EXPECT_EQ(s, ProgramSettings{});
    FitsDetails initial;
    initial.UnsignedFits = 0;  // reading always clears it
    ExpectSameFitsTexts(f, initial);
    // An empty AutoSaveDir shows as c:\AUTOSAVE.
    EXPECT_EQ(s.AutoSaveDirectory(), "c:\\AUTOSAVE");
    EXPECT_TRUE(host.messages().empty());
}

// Runs a write, a read and a second write. The bytes match Expected and each other, and the
// settings read back compare equal.
TEST_F(SettingsFile, EveryFieldSurvivesAWriteAndARead) {
    ProgramSettings s;
    FitsDetails f;
    NonDefault(s, f);
    ASSERT_EQ(SaveSettings(path, s, f), 0);
    const Bytes written = test::ReadBytes(path);
    EXPECT_EQ(written, Expected(s, f));

    ProgramSettings back;
    FitsDetails fitsBack;
    ASSERT_EQ(LoadSettings(path, back, fitsBack, host), 0);
    EXPECT_EQ(back, s);
    // The grey background set by NonDefault gives 90 in each channel, with red in the low byte.
    EXPECT_EQ(back.BackgroundColour(), 90u | 90u << 8 | 90u << 16);
    ExpectSameFitsTexts(fitsBack, f);
    EXPECT_EQ(back.AutoSaveDirectory(), "d:\\images\\2024");

    ASSERT_EQ(SaveSettings(path, back, fitsBack), 0);
    EXPECT_EQ(test::ReadBytes(path), written);
}

// Worked: a field set to 75 or 50 is written as 10 (the declination backlashes as 0), and 49 is
// written as 49. UserStretchPower and DriftThreshold keep 75 and 50.
TEST_F(SettingsFile, LargeGuideValuesAreStoredAsTenOrZero) {
    struct Case {
        int16_t ProgramSettings::*field;
        std::size_t offset;
        int storedFor75;
    };
    const Case cases[] = {
        {&ProgramSettings::MainRaRate, 13, 10},
        {&ProgramSettings::MainDecRate, 15, 10},
        {&ProgramSettings::MainRaBacklash, 17, 10},
        {&ProgramSettings::MainDecBacklash, 19, 0},
        {&ProgramSettings::MainHysteresisRa, 24, 10},
        {&ProgramSettings::MainHysteresisDec, 26, 10},
        {&ProgramSettings::DefaultRaRate, 1283, 10},
        {&ProgramSettings::DefaultDecRate, 1285, 10},
        {&ProgramSettings::DefaultRaBacklash, 1287, 10},
        {&ProgramSettings::DefaultDecBacklash, 1289, 0},
        {&ProgramSettings::GuiderHysteresisRa, 1291, 10},
        {&ProgramSettings::GuiderHysteresisDec, 1293, 10},
        {&ProgramSettings::AoDefaultUpDown, 1402, 10},
        {&ProgramSettings::AoDefaultLeftRight, 1404, 10},
        {&ProgramSettings::AoLatestUpDown, 1406, 10},
        {&ProgramSettings::AoLatestLeftRight, 1408, 10},
        // Not clamped.
        {&ProgramSettings::UserStretchPower, 35, 75},
        {&ProgramSettings::DriftThreshold, 1431, 75},
    };
    for (const auto& c : cases) {
        // The middle pair expects 50 for the unclamped fields and the clamped value otherwise.
        for (const auto& [value, stored] :
             {std::pair{75, c.storedFor75}, std::pair{50, c.storedFor75 == 75 ? 50 : c.storedFor75},
              std::pair{49, 49}}) {
            ProgramSettings s;
            s.*c.field = static_cast<int16_t>(value);
            ASSERT_EQ(SaveSettings(path, s, FitsDetails{}), 0);
            const Bytes b = test::ReadBytes(path);
            // The two stored bytes are read back little-endian.
            EXPECT_EQ(b[c.offset] | b[c.offset + 1] << 8, stored)
                << "offset " << c.offset << " value " << value;
            // Saving leaves the value in memory unchanged; only the stored copy is clamped.
            EXPECT_EQ(s.*c.field, value);
        }
    }
}

TEST_F(SettingsFile, HistoryAndCommentTextsUseFourCards) {
    struct Case {
        std::string text;
        std::string readBack;
    };
    // 68 x's fill the first card and a space plus 67 y's fill the second, so the third card starts
    // with two spaces. All of it comes back unchanged.
    const std::string boundary = std::string(68, 'x') + " " + std::string(67, 'y') + "  z";
    const Case cases[] = {
        {"", ""},
        {"Guided on HIP 12345", "Guided on HIP 12345"},
        {boundary, boundary},
        {Pattern(255), Pattern(255)},
        {Pattern(300), Pattern(255)},
    };
    // The last case shows that a text over 255 characters is written and read back cut to 255.
    for (const auto& c : cases) {
        FitsDetails f;
        f.HistoryText = c.text;
        f.CommentText = c.text;
        ASSERT_EQ(SaveSettings(path, ProgramSettings{}, f), 0);
        FileImage e;
        e.FourCards(445, "HISTORY = '", c.readBack);
        e.FourCards(765, "COMMENT = '", c.readBack);
        const Bytes b = test::ReadBytes(path);
        // Only the two text regions, bytes 445 to 1084, are compared.
        EXPECT_TRUE(std::equal(b.begin() + 445, b.begin() + 1085, e.bytes.begin() + 445))
            << c.text.size();

        FitsDetails back;
        ProgramSettings s;
        ASSERT_EQ(LoadSettings(path, s, back, host), 0);
        EXPECT_EQ(back.HistoryText, c.readBack);
        EXPECT_EQ(back.CommentText, c.readBack);
    }
}

// Worked: 11 + 68 + 1 = 80, so the quote sits at byte 79 of the card. With 75 characters the card
// is cut at 80 bytes, and byte 79 holds a 't'.
TEST_F(SettingsFile, CardValuesAreCutAtTheirQuote) {
    FitsDetails f;
    f.Object = std::string(68, 'o');     // just fits with its quote
    f.Telescope = std::string(75, 't');  // loses the quote, cut to 69 characters
    ASSERT_EQ(SaveSettings(path, ProgramSettings{}, f), 0);
    const Bytes b = test::ReadBytes(path);
    EXPECT_EQ(b[45 + 79], '\'');
    EXPECT_EQ(b[125 + 79], 't');
    FitsDetails back;
    ProgramSettings s;
    ASSERT_EQ(LoadSettings(path, s, back, host), 0);
    EXPECT_EQ(back.Object, f.Object);
    // Without a quote, the read keeps all 69 value characters of the cut card.
    EXPECT_EQ(back.Telescope, std::string(69, 't'));
}

TEST_F(SettingsFile, ANulInAStoredTextEndsIt) {
    FileImage file;
    file.bytes = Expected(ProgramSettings{}, FitsDetails{});
    // "dark", a NUL and 63 z's fill exactly the first 68-character piece, so "next" opens the
    // second card.
    file.Card(45, "OBJECT  = '", std::string("M 31") + '\0' + "junk");
    file.FourCards(445, "HISTORY = '", std::string("dark") + '\0' + std::string(63, 'z') + "next");
    file.Card(1085, "FILTER  = '", std::string(1, '\0') + "Ha");
    test::WriteBytes(path, file.bytes);

    ProgramSettings s;
    FitsDetails f;
    ASSERT_EQ(LoadSettings(path, s, f, host), 0);
    EXPECT_EQ(f.Object, "M 31");
    // The NUL ends only its own card; the history text goes on with the next card.
    EXPECT_EQ(f.HistoryText, "darknext");
    EXPECT_EQ(f.Filter, "");

    // Saved again, no NUL reaches the cards.
    ASSERT_EQ(SaveSettings(path, s, f), 0);
    const Bytes b = test::ReadBytes(path);
    // Bytes 45 to 1164 cover every card, and none of them holds a zero after the resave.
    EXPECT_EQ(std::count(b.begin() + 45, b.begin() + 1165, 0), 0);
}

// The setting each stored field belongs to, by the offset it starts at; a second copy belongs to
// its first.
const std::pair<std::size_t, const char*> kOwners[] = {
    {0, "AutosaveCounter"},
    {2, "UtOffsetHours"},
    {4, "SerialRoute"},
    {5, "Reserved1"},
    {7, "GuideMaskRadius"},
    {9, "Reserved2"},
    {11, "WindowBackground"},
    {12, "FocusDelay"},
    {13, "MainRaRate"},
    {15, "MainDecRate"},
    {17, "MainRaBacklash"},
    {19, "MainDecBacklash"},
    {21, "IgnoreDrift"},
    {22, "TelescopeInterface"},
    {23, "DisableInterrupts"},
    {24, "MainHysteresisRa"},
    {26, "MainHysteresisDec"},
    {28, "MountDirections"},
    {32, "AutoWeakStretch"},
    {33, "AutoStrongStretch"},
    {34, "AutoUserStretch"},
    {35, "UserStretchPower"},
    {37, "HighPassAfter"},
    {38, "UnsharpAfter"},
    {39, "UnsharpAfterDiameter"},
    {41, "UnsharpAfterPower"},
    {43, "RemoveBackground"},
    {44, "Reserved3"},
    {45, "Object"},
    {125, "Telescope"},
    {205, "Instrument"},
    {285, "Observer"},
    {365, "Origin"},
    {445, "HistoryText"},
    {765, "CommentText"},
    {1085, "Filter"},
    {1165, "Aperture"},
    {1173, "FocalLength"},
    {1181, "UnsignedFits"},
    {1182, "ShowInterfaceDetails"},
    {1183, "AutoSaveDir"},
    {1283, "DefaultRaRate"},
    {1285, "DefaultDecRate"},
    {1287, "DefaultRaBacklash"},
    {1289, "DefaultDecBacklash"},
    {1291, "GuiderHysteresisRa"},
    {1293, "GuiderHysteresisDec"},
    {1295, "IgnoreBacklash"},
    {1296, "FilterWheel"},
    {1297, "DefaultAngle"},
    {1299, "IgnoreRaAngle"},
    {1300, "FilterCount"},
    {1302, "FilterNames[1]"},
    {1312, "FilterNames[2]"},
    {1322, "FilterNames[3]"},
    {1332, "FilterNames[4]"},
    {1342, "FilterNames[5]"},
    {1352, "FilterNames[6]"},
    {1362, "FilterNames[7]"},
    {1372, "FilterNames[8]"},
    {1382, "LineOffset"},
    {1383, "PixelOffset"},
    {1384, "ColourSmoothing"},
    {1385, "AutoWeakStretch"},
    {1386, "AutoStrongStretch"},
    {1387, "IrFilterUsed"},
    {1388, "ColourSaturation"},
    {1390, "AutoUserStretch"},
    {1391, "UserStretchPower"},
    {1393, "HighPassAfter"},
    {1394, "UnsharpAfter"},
    {1395, "UnsharpAfterDiameter"},
    {1397, "UnsharpAfterPower"},
    {1399, "RemoveBackground"},
    {1400, "AntiAliasAfter"},
    {1401, "IgnoreVidPid"},
    {1402, "AoDefaultUpDown"},
    {1404, "AoDefaultLeftRight"},
    {1406, "AoLatestUpDown"},
    {1408, "AoLatestLeftRight"},
    {1410, "AoBitMode"},
    {1411, "AoPort"},
    {1413, "GuidingMode"},
    {1414, "AoTiltDirections"},
    {1418, "AoUnitAvailable"},
    {1419, "AoHalfRate"},
    {1420, "PcComPort"},
    {1422, "AoMountDirections"},
    {1426, "UsePcPort"},
    {1427, "GuiderBin2x2"},
    {1428, "GuiderClearCamera"},
    {1429, "NoNorthCorrections"},
    {1430, "NoSouthCorrections"},
    {1431, "DriftThreshold"},
    {1433, "SixteenBitTiff"},
};

// The last entry starting at or before the offset owns it, so the table must stay in ascending
// order.
std::string OwnerOf(std::size_t offset) {
    const char* owner = "";
    for (const auto& [start, name] : kOwners) {
        if (start <= offset)
            owner = name;
    }
    return owner;
}

using Shown = std::map<std::string, std::string>;

// StoredSettingValues gives each stored setting's name and its value as text. The map allows
// lookup by name.
Shown ShownValues(const ProgramSettings& s, const FitsDetails& f) {
    Shown shown;
    for (const auto& [name, value] : StoredSettingValues(s, f))
        shown[name] = value;
    return shown;
}

// Builds the exact message for reset settings. The names arrive already joined with ", ".
std::string ResetMessage(const std::string& names, const std::string& kept) {
    return "The settings file was damaged. These settings were reset to their initial values: " +
           names + ". The damaged file was kept as " + kept + ".";
}
std::string RecoveredMessage(const std::string& kept) {
    return "The settings file was damaged. Every setting could still be read from it. The "
           "damaged file was kept as " +
           kept + ".";
}

// Takes the bytes by value and returns the patched copy, so the caller's image stays as it was.
Bytes Poked(Bytes bytes, std::size_t offset, const std::vector<unsigned char>& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}
Bytes I16Bytes(int v) {
    return {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF)};
}
// Reuses FileImage::F64 and keeps the first eight bytes.
Bytes F64Bytes(double d) {
    FileImage image;
    image.F64(0, d);
    return Bytes(image.bytes.begin(), image.bytes.begin() + 8);
}

class DamagedFile : public SettingsFile {
  protected:
    // The damaged file is expected beside the settings file, with ".damaged" appended.
    DamagedFile() : kept(path + ".damaged") {
        NonDefault(fileSettings, fileFits);
        // In memory before the read: neither the file's value nor the initial one.
        memory.TelescopeInterface = 'l';
        // These are computed once, so each case pokes a fresh copy of the same image.
        fileBytes = Expected(fileSettings, fileFits);
        fileShown = ShownValues(fileSettings, fileFits);
        initialShown = ShownValues(ProgramSettings{}, FitsDetails{});
    }

    struct Loaded {
        int16_t status;
        ProgramSettings s;
        FitsDetails f;
        std::vector<std::string> messages;
    };
    // Each load starts from memory, which holds the initial values except TelescopeInterface, and
    // captures only its own messages.
    Loaded Load() {
        host.ClearRecord();
        Loaded l{0, memory, memoryFits, {}};
        l.status = LoadSettings(path, l.s, l.f, host);
        l.messages = host.messages();
        return l;
    }

    // Loads `damaged`: the settings in `reset` are at their initial values and every other one as
    // the file held it; the damaged file is kept, the file repaired with what memory now holds,
    // one message names the reset settings, and a second read finds nothing more to say.
    void ExpectRepaired(const Bytes& damaged, const std::vector<std::string>& reset) {
        test::WriteBytes(path, damaged);
        const Loaded first = Load();
        EXPECT_EQ(first.status, 0);
        std::string names;
        // Names are joined in the order given, which must be the order the loader reports them in.
        for (const auto& name : reset)
            names += (names.empty() ? "" : ", ") + name;
        EXPECT_EQ(first.messages,
                  std::vector<std::string>{reset.empty() ? RecoveredMessage(kept)
                                                         : ResetMessage(names, kept)});
        for (const auto& [name, value] : ShownValues(first.s, first.f)) {
            const bool wasReset = std::find(reset.begin(), reset.end(), name) != reset.end();
            EXPECT_EQ(value, wasReset ? initialShown[name] : fileShown[name]) << name;
        }
        EXPECT_EQ(test::ReadBytes(kept), damaged);
        // The rewrite holds what memory now holds, not the damaged bytes.
        EXPECT_EQ(test::ReadBytes(path), Expected(first.s, first.f));

        const Loaded second = Load();
        EXPECT_EQ(second.status, 0);
        EXPECT_TRUE(second.messages.empty());
        EXPECT_EQ(second.s, first.s);
    }

    std::string kept;
    ProgramSettings fileSettings;
    FitsDetails fileFits;
    ProgramSettings memory;
    FitsDetails memoryFits;
    Bytes fileBytes;
    Shown fileShown;
    Shown initialShown;
};

TEST_F(DamagedFile, ARefusedValueResetsThatSettingAlone) {
    using Pokes = std::vector<std::pair<std::size_t, Bytes>>;
    struct Case {
        Pokes pokes;
        std::vector<std::string> reset;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Worked: 32767 is past the UtOffsetHours range and 'x' is no background letter. Both settings
    // are reset and named in file order, and every other setting keeps the file's value.
    const Case cases[] = {
        {{{2, I16Bytes(32767)}, {11, {'x'}}}, {"UtOffsetHours", "WindowBackground"}},
        {{{21, {'y'}}}, {"IgnoreDrift"}},
        {{{22, {'q'}}}, {"TelescopeInterface"}},
        {{{23, {'2'}}}, {"DisableInterrupts"}},
        {{{28, {'n', 's', 'a', 'b'}}}, {"MountDirections"}},
        // A whole record whose Reserved3 is neither letter is not the older layout.
        {{{44, {'x'}}}, {"Reserved3"}},
        {{{44, {'O'}}}, {"Reserved3"}},
        // Inside 0..3, but no port: the AO unit is on camera port 0 or 1 or on the PC port (3).
        {{{1411, I16Bytes(2)}}, {"AoPort"}},
        {{{1165, F64Bytes(nan)}}, {"Aperture"}},
        {{{1173, F64Bytes(-inf)}}, {"FocalLength"}},
        // The second copy of an auto-processing value stands in for a refused first one, and a
        // refused second copy leaves the first one's value; only both refused lose it.
        {{{37, {'x'}}}, {}},
        {{{1393, {'x'}}}, {}},
        {{{35, I16Bytes(0)}}, {}},
        {{{1391, I16Bytes(37)}}, {}},
        {{{37, {'x'}}, {1393, {'x'}}}, {"HighPassAfter"}},
        {{{38, {'Y'}}, {1394, {'1'}}}, {"UnsharpAfter"}},
        {{{43, {'1'}}, {1399, {'x'}}}, {"RemoveBackground"}},
        {{{39, I16Bytes(7)}, {1395, I16Bytes(0)}}, {"UnsharpAfterDiameter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pokes.front().first);
        // Each case pokes a fresh copy of the unharmed file.
        Bytes damaged = fileBytes;
        for (const auto& [offset, bytes] : c.pokes)
            damaged = Poked(damaged, offset, bytes);
        ExpectRepaired(damaged, c.reset);
    }
}

// Resetting the letter to 'l' also resets the colour it selects, 192 in each channel.
TEST_F(DamagedFile, BackgroundColourFollowsTheResetLetter) {
    test::WriteBytes(path, Poked(fileBytes, 11, {'x'}));
    const Loaded l = Load();
    EXPECT_EQ(l.s.WindowBackground, 'l');
    EXPECT_EQ(l.s.BackgroundColour(), 192u | 192u << 8 | 192u << 16);
}

// Numbers that are sizes, divisors, indexes or offsets elsewhere: the ends of each range are taken
// as they are, one beyond them is refused.
TEST_F(DamagedFile, NumbersOutsideTheirRangeAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::size_t> offsets;  // both copies where there are two
        int lo;
        int hi;
    };
    const Case cases[] = {
        {"UtOffsetHours", {2}, -11, 11},
        {"GuideMaskRadius", {7}, 7, 15},
        {"MainRaRate", {13}, 1, 49},
        {"MainDecRate", {15}, 1, 49},
        {"MainRaBacklash", {17}, 0, 30},
        {"MainDecBacklash", {19}, 0, 30},
        {"MainHysteresisRa", {24}, 0, 20},
        {"MainHysteresisDec", {26}, 0, 20},
        {"UserStretchPower", {35, 1391}, 1, 36},
        {"UnsharpAfterDiameter", {39, 1395}, 1, 6},
        {"UnsharpAfterPower", {41, 1397}, 1, 6},
        {"DefaultRaRate", {1283}, 1, 49},
        {"DefaultDecRate", {1285}, 1, 49},
        {"DefaultRaBacklash", {1287}, 0, 30},
        {"DefaultDecBacklash", {1289}, 0, 30},
        {"GuiderHysteresisRa", {1291}, 0, 20},
        {"GuiderHysteresisDec", {1293}, 0, 20},
        {"FilterCount", {1300}, 1, 8},
        {"AoDefaultUpDown", {1402}, 0, 49},
        {"AoDefaultLeftRight", {1404}, 0, 49},
        {"AoLatestUpDown", {1406}, 0, 49},
        {"AoLatestLeftRight", {1408}, 0, 49},
        {"AoPort", {1411}, 0, 3},
        {"PcComPort", {1420}, 0, 6},
        {"DriftThreshold", {1431}, 200, 1000},
    };
    for (const auto& c : cases) {
        // Worked for GuideMaskRadius: 6 and 16 are reset, 7 and 15 are taken, and -32768 and 32767
        // are reset.
        for (const int v : {c.lo - 1, c.lo, c.hi, c.hi + 1, -32768, 32767}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(v));
            Bytes damaged = fileBytes;
            // Both copies get the same value, so a second copy cannot stand in for a refused
            // first.
            for (const std::size_t at : c.offsets)
                damaged = Poked(damaged, at, I16Bytes(v));
            // A copy kept by an earlier case is removed, so one found later must come from this
            // load.
            std::filesystem::remove(kept);
            if (v < c.lo || v > c.hi) {
                ExpectRepaired(damaged, {c.name});
                continue;
            }
            test::WriteBytes(path, damaged);
            const Loaded l = Load();
            EXPECT_EQ(l.status, 0);
            EXPECT_TRUE(l.messages.empty());
            // An in-range value shows as its decimal text. The file is not rewritten and no copy
            // is kept.
            EXPECT_EQ(ShownValues(l.s, l.f)[c.name], std::to_string(v));
            EXPECT_EQ(test::ReadBytes(path), damaged);
            EXPECT_FALSE(std::filesystem::exists(kept));
        }
    }
}

// Every byte of a file that holds a value other than the initial one in every field, set to 0xFF
// and to 0x00 in turn: only the setting that byte belongs to may change, and it is either taken
// as read (no word) or reset with one message and repaired.
TEST_F(DamagedFile, OneBadByteCostsAtMostItsOwnSetting) {
    std::vector<std::string> faults;
    int repaired = 0;
    // Faults are collected rather than asserted, so one run lists every bad offset. Only the first
    // 20 are printed.
    for (const unsigned char bad :
         {static_cast<unsigned char>(0xFF), static_cast<unsigned char>(0)}) {
        for (std::size_t at = 0; at < kSettingsFileSize; ++at) {
            // Bytes already holding the bad value are skipped, since poking them changes nothing.
            if (fileBytes[at] == bad)
                continue;
            const Bytes damaged = Poked(fileBytes, at, {bad});
            const std::string where = std::to_string(at) + "=" + std::to_string(bad) + ": ";
            auto fault = [&](const std::string& what) { faults.push_back(where + what); };
            std::filesystem::remove(kept);
            test::WriteBytes(path, damaged);
            const Loaded first = Load();
            const std::string owner = OwnerOf(at);
            if (first.status != 0)
                fault("status " + std::to_string(first.status));
            Shown after = ShownValues(first.s, first.f);
            for (const auto& [name, value] : after) {
                if (name != owner && value != fileShown[name])
                    fault(name + " became " + value);
            }
            // A load that says nothing must leave the file untouched and keep no copy.
            if (first.messages.empty()) {
                if (std::filesystem::exists(kept) || test::ReadBytes(path) != damaged)
                    fault("written without a word");
                continue;
            }
            ++repaired;
            // A reported load must either reset the owner to its initial value and name it, or
            // recover the owner's value from a second copy and give the recovered message.
            const bool reset = first.messages == std::vector{ResetMessage(owner, kept)} &&
                               after[owner] == initialShown[owner];
            const bool recovered = first.messages == std::vector{RecoveredMessage(kept)} &&
                                   after[owner] == fileShown[owner];
            if (!reset && !recovered)
                fault("told " + first.messages.front() + ", " + owner + " is " + after[owner]);
            if (test::ReadBytes(kept) != damaged)
                fault("the damaged file was not kept");
            if (test::ReadBytes(path) != Expected(first.s, first.f))
                fault("not repaired");
            const Loaded second = Load();
            if (!second.messages.empty() || second.s != first.s)
                fault("the second read differs");
        }
    }
    // At least one byte must have taken the reporting path, or the checks above tested nothing.
    EXPECT_GT(repaired, 0);
    EXPECT_EQ(faults.size(), 0u);
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 20); ++i)
        ADD_FAILURE() << faults[i];
}

TEST_F(DamagedFile, AnOlderCopyIsReplacedAndWithoutACopyNothingIsWritten) {
    // A stale file already at the copy's name is replaced by the damaged file.
    const Bytes damaged = Poked(fileBytes, 11, {'x'});
    test::WriteBytes(kept, {1, 2, 3});
    ExpectRepaired(damaged, {"WindowBackground"});

    // The copy cannot be kept: the damaged file stays as it is, and the person is told so.
    std::filesystem::remove(kept);
    // A directory at the copy's name cannot be replaced, so keeping the copy fails.
    std::filesystem::create_directory(kept);
    test::WriteBytes(path, damaged);
    const Loaded l = Load();
    // Status 3, with the values still reset in memory. The file and the directory are both left
    // alone.
    EXPECT_EQ(l.status, 3);
    EXPECT_EQ(l.messages,
              std::vector<std::string>{
                  "The settings file was damaged. These settings were reset to their initial "
                  "values: WindowBackground. The damaged file could not be kept as " +
                  kept + ", so it was left as it is and not repaired."});
    EXPECT_EQ(l.s.WindowBackground, 'l');
    EXPECT_EQ(l.s.GuideMaskRadius, fileSettings.GuideMaskRadius);
    EXPECT_EQ(test::ReadBytes(path), damaged);
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_TRUE(std::filesystem::is_empty(kept));
}

TEST_F(DamagedFile, ALongListIsCutToFitOneMessage) {
    Bytes damaged = fileBytes;
    // All 22 offsets get -32768, below every listed range, so 22 settings are reset.
    for (const std::size_t at : {2,    7,    13,   15,   17,   19,   24,   26,   1283, 1285, 1287,
                                 1289, 1291, 1293, 1300, 1402, 1404, 1406, 1408, 1411, 1420, 1431})
        damaged = Poked(damaged, at, I16Bytes(-32768));
    test::WriteBytes(path, damaged);
    const Loaded l = Load();
    ASSERT_EQ(l.messages.size(), 1u);
    const std::string& m = l.messages[0];
    // The message stays within 255 characters: the first names are listed and the rest are
    // counted.
    EXPECT_LE(m.size(), 255u);
    EXPECT_EQ(m.rfind("The settings file was damaged. These settings were reset to their initial "
                      "values: UtOffsetHours, GuideMaskRadius, ",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find(" more. The damaged file was kept as " + kept + "."), std::string::npos) << m;
    // DriftThreshold, last in the file, is still reset to 1000 whether or not the cut message
    // names it.
    EXPECT_EQ(l.s.DriftThreshold, 1000);
}

TEST_F(DamagedFile, ColourSaturationIsReplacedQuietlyAndOtherOddValuesAreTaken) {
    struct Case {
        std::size_t offset;
        Bytes bytes;
        std::function<bool(const ProgramSettings&, const FitsDetails&)> check;
    };
    // Worked: saturations 0 and 10 both read as 3 without a word. An odd third or fourth mount
    // letter is taken. 'x' as focus delay reads as 0, route '7' reads as '3', and 'y' at 1181
    // still leaves UnsignedFits clear.
    const Case cases[] = {
        {28, {'n', 's', 'x', 'e'}, [](auto& s, auto&) { return s.MountDirections[2] == 'x'; }},
        {28, {'n', 's', 'w', 'x'}, [](auto& s, auto&) { return s.MountDirections[3] == 'x'; }},
        {1388, {0, 0}, [](auto& s, auto&) { return s.ColourSaturation == 3; }},
        {1388, {10, 0}, [](auto& s, auto&) { return s.ColourSaturation == 3; }},
        {12, {'x'}, [](auto& s, auto&) { return s.FocusDelay == 0; }},
        {4, {'7'}, [](auto& s, auto&) { return s.SerialRoute == '3'; }},
        {1181, {'y'}, [](auto&, auto& f) { return f.UnsignedFits == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const Bytes poked = Poked(fileBytes, c.offset, c.bytes);
        test::WriteBytes(path, poked);
        // UnsignedFits is set in memory so the 1181 case can show that the read clears it.
        memoryFits.UnsignedFits = 1;
        const Loaded l = Load();
        EXPECT_EQ(l.status, 0);
        EXPECT_TRUE(l.messages.empty());
        EXPECT_TRUE(c.check(l.s, l.f));
        // None of these values rewrites the file or keeps a copy.
        EXPECT_EQ(test::ReadBytes(path), poked);
        EXPECT_FALSE(std::filesystem::exists(kept));
    }
}

// What a rewrite after stopping at `stop` should hold: the fields before it as read from `file`,
// the rest as they were in memory.
Bytes RewrittenFrom(const Bytes& file, const Bytes& memory, std::size_t stop) {
    // Starts from the memory image and overlays the file's first stop bytes. Worked for stop 34:
    // offsets 32 and 33 come from the file, so their second copies at 1385 and 1386 do too.
    Bytes out(memory);
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(stop), out.begin());
    // The second copies of the auto-processing values follow their first copies.
    const std::pair<std::size_t, std::size_t> copies[] = {
        {32, 1385}, {33, 1386}, {34, 1390}, {35, 1391}, {36, 1392}, {37, 1393},
        {38, 1394}, {39, 1395}, {40, 1396}, {41, 1397}, {42, 1398}, {43, 1399}};
    for (const auto& [first, second] : copies) {
        // When a first copy was read but its second copy lay past the stop, both are taken from
        // the file.
        if (first < stop && second >= stop)
            out[second] = file[second];
    }
    // The file's serial route '3' turned the PC port on.
    if (stop > 4)
        out[1426] = 'y';
    return out;
}

class InvalidValues : public SettingsFile {
  protected:
    // Uses the same file and memory as DamagedFile, kept as byte images for the short-file tests.
    InvalidValues() {
        NonDefault(fileSettings, fileFits);
        memory.TelescopeInterface = 'l';
        memoryBytes = Expected(memory, memoryFits);
        fileBytes = Expected(fileSettings, fileFits);
    }
    ProgramSettings fileSettings;
    FitsDetails fileFits;
    ProgramSettings memory;
    FitsDetails memoryFits;
    Bytes memoryBytes;
    Bytes fileBytes;
};

TEST_F(InvalidValues, ShortFiles) {
    struct Case {
        std::size_t length;
        int16_t status;
        bool warning;
        bool rewritten;
    };
    // Worked: only a 34-byte file is read as complete (status 0) and rewritten from its bytes plus
    // memory. Every other length reports 2 and leaves the file as cut. The lengths from 1385 to
    // 1398 also show the missing-file warning with an empty caption.
    const Case cases[] = {
        {0, 2, false, false},    {1, 2, false, false},    {33, 2, false, false},
        {34, 0, false, true},    {35, 2, false, false},   {44, 2, false, false},
        {1000, 2, false, false}, {1384, 2, false, false}, {1385, 2, true, false},
        {1386, 2, true, false},  {1389, 2, true, false},  {1390, 2, true, false},
        {1396, 2, true, false},  {1398, 2, true, false},  {1399, 2, false, false},
        {1400, 2, false, false}, {1433, 2, false, false},
    };
    for (const auto& c : cases) {
        host.ClearRecord();
        host.captions.clear();
        const Bytes cut(fileBytes.begin(),
                        fileBytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        test::WriteBytes(path, cut);
        // Each case starts from memory, so RewrittenFrom can predict the rewrite.
        ProgramSettings s = memory;
        FitsDetails f = memoryFits;
        EXPECT_EQ(LoadSettings(path, s, f, host), c.status) << c.length;
        if (c.warning) {
            ASSERT_EQ(host.messages().size(), 1u) << c.length;
            EXPECT_EQ(host.messages()[0], "Warning!\nNo INI file found, please set defaults...");
            EXPECT_EQ(host.captions[0], "");
        } else {
            EXPECT_TRUE(host.messages().empty()) << c.length;
        }
        EXPECT_EQ(test::ReadBytes(path),
                  c.rewritten ? RewrittenFrom(fileBytes, memoryBytes, 34) : cut)
            << c.length;
    }
}

TEST_F(InvalidValues, ValuesReadBeforeAShortReadStay) {
    // Cut at 1390: fields read by then, up to ColourSaturation at 1388, come from the file. Later
    // ones, such as AntiAliasAfter at 1400, keep memory's value.
    test::WriteBytes(path, Bytes(fileBytes.begin(), fileBytes.begin() + 1390));
    ProgramSettings s = memory;
    FitsDetails f = memoryFits;
    EXPECT_EQ(LoadSettings(path, s, f, host), 2);
    EXPECT_EQ(f.Object, fileFits.Object);
    EXPECT_EQ(s.AutoSaveDir, fileSettings.AutoSaveDir);
    EXPECT_EQ(s.ColourSaturation, fileSettings.ColourSaturation);
    EXPECT_EQ(s.AntiAliasAfter, memory.AntiAliasAfter);
    EXPECT_EQ(s.DriftThreshold, memory.DriftThreshold);
}

TEST_F(InvalidValues, OlderLayoutWithoutReserved3) {
    // Older files lack the byte at 44: the OBJECT card starts there and everything after it sits
    // one byte earlier.
    Bytes old = fileBytes;
    // This leaves 1433 bytes with the OBJECT card's 'O' at 44. ARefusedValueResetsThatSettingAlone
    // shows the same 'O' in a full 1434-byte file is refused instead.
    old.erase(old.begin() + 44);
    test::WriteBytes(path, old);
    ProgramSettings s = memory;
    // Reserved3 starts set in memory so the read can show it cleared.
    s.Reserved3 = 1;
    FitsDetails f = memoryFits;
    EXPECT_EQ(LoadSettings(path, s, f, host), 0);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(s.Reserved3, 0);
    EXPECT_EQ(f.Object, fileFits.Object);
    EXPECT_EQ(f.Telescope, fileFits.Telescope);
    EXPECT_EQ(f.HistoryText, fileFits.HistoryText);
    EXPECT_EQ(s.AutoSaveDir, fileSettings.AutoSaveDir);
    EXPECT_EQ(s.FilterNames, fileSettings.FilterNames);
    EXPECT_EQ(s.DriftThreshold, fileSettings.DriftThreshold);
    EXPECT_EQ(s.SixteenBitTiff, fileSettings.SixteenBitTiff);

    // Saved again, it has the current layout.
    ASSERT_EQ(SaveSettings(path, s, f), 0);
    const Bytes now = test::ReadBytes(path);
    ASSERT_EQ(now.size(), 1434u);
    // The rewrite puts 'n' at 44 for the cleared Reserved3.
    EXPECT_EQ(now[44], 'n');
    EXPECT_EQ(std::string(now.begin() + 45, now.begin() + 60), "OBJECT  = 'M 31");
}

TEST_F(SettingsFile, AFailedSaveKeepsThePreviousFile) {
    ProgramSettings before;
    before.GuideMaskRadius = 15;
    ASSERT_EQ(SaveSettings(path, before, FitsDetails{}), 0);
    // KeptFileCheck records the file as it is now, and Verify later checks it was not changed.
    const test::KeptFileCheck kept(path);

    ProgramSettings after;
    after.GuideMaskRadius = 7;
    {
        // A 1000-byte limit is below the 1434 bytes the save needs. The limit ends with the block.
        test::FileSizeLimit limit(1000);
        // The save reports status 3, and Verify below shows the previous file intact.
        EXPECT_EQ(SaveSettings(path, after, FitsDetails{}), 3);
    }
    kept.Verify();

    test::WriteBytes(dir / "plain", {1, 2, 3});
    // A path beneath a plain file cannot be written, which also gives status 3.
    EXPECT_EQ(SaveSettings(dir / "plain/QDM_R4C.ini", after, FitsDetails{}), 3);
}

TEST_F(SettingsFile, FirstRunCreatesTheDirectoryAndAFreshFile) {
    const std::string fresh = dir / "new/c/autosave/QDM_R4C.ini";
    ProgramSettings s;
    s.GuideMaskRadius = 11;
    FitsDetails f;
    // With its directory missing, the first load creates it, writes the memory values and reports
    // status 0.
    EXPECT_EQ(LoadSettings(fresh, s, f, host), 0);
    EXPECT_EQ(test::ReadBytes(fresh), Expected(s, f));
    EXPECT_EQ(s.GuideMaskRadius, 11);

    // With the directory there but no file, nothing is written.
    std::filesystem::remove(fresh);
    EXPECT_EQ(LoadSettings(fresh, s, f, host), 2);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(host.messages().empty());
}

// Something other than a regular file at the settings path reads as no file: status 2 and the
// values in memory, never a wait for a writer that does not come. Nothing is ever written over it.
TEST_F(SettingsFile, NotARegularFileIsNeitherReadNorReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::function<bool(const std::string&)> stillThere;
    };
    namespace fs = std::filesystem;
    // Makes a check that the path is still a symlink pointing at the given target.
    auto linkTo = [](const char* target) {
        return [target](const std::string& p) {
            return fs::is_symlink(p) && fs::read_symlink(p) == target;
        };
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::string& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        {"directory", [](const std::string& p) { fs::create_directory(p); },
         [](const std::string& p) {
             return fs::is_directory(fs::symlink_status(p)) && fs::is_empty(p);
         }},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         linkTo("/dev/zero")},
        {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         linkTo("/dev/null")},
        {"link to nothing", [](const std::string& p) { fs::create_symlink("/nonexistent/x", p); },
         linkTo("/nonexistent/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.make(path);

        // Should the read wait on the pipe, a writer that opens and closes it sets it free, so
        // that the test fails instead of hanging.
        std::mutex m;
        // The mutex, the condition variable and the flags let the watchdog tell a finished load
        // from a blocked one.
        std::condition_variable cv;
        bool loaded = false;
        bool freed = false;
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            // Returns at once when the load has finished. Otherwise, after 5 seconds, it marks
            // freed and opens the path for writing without blocking, which lets a reader stuck
            // opening a pipe go on.
            if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return loaded; }))
                return;
            freed = true;
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        ProgramSettings s;
        s.GuideMaskRadius = 13;
        FitsDetails f;
        const int16_t status = LoadSettings(path, s, f, host);
        {
            std::lock_guard lock(m);
            loaded = true;
        }
        cv.notify_one();
        watchdog.join();

        // The load must not have needed the watchdog.
        EXPECT_FALSE(freed);
        EXPECT_EQ(status, 2);
        ProgramSettings expected;
        expected.GuideMaskRadius = 13;
        EXPECT_EQ(s, expected);
        EXPECT_TRUE(host.messages().empty());
        // SettingsPathBlocked reports the same path as unusable.
        EXPECT_TRUE(SettingsPathBlocked(path));

        // The save refuses with status 3 and leaves the object in place.
        EXPECT_EQ(SaveSettings(path, s, f), 3);
        EXPECT_TRUE(c.stillThere(path));
        // Nothing was left beside it either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/c/autosave"),
                                fs::directory_iterator()),
                  1);
    }
    fs::remove_all(path);
}

// A link to a regular file is read through and may be saved to.
TEST_F(SettingsFile, ALinkToAFileIsFollowed) {
    ProgramSettings stored;
    stored.GuideMaskRadius = 15;
    const std::string real = dir / "elsewhere.ini";
    ASSERT_EQ(SaveSettings(real, stored, FitsDetails{}), 0);
    // The link takes the place of the settings file.
    std::filesystem::create_symlink(real, path);
    // A link to a regular file is not blocked.
    EXPECT_FALSE(SettingsPathBlocked(path));
    ProgramSettings s;
    FitsDetails f;
    EXPECT_EQ(LoadSettings(path, s, f, host), 0);
    EXPECT_EQ(s.GuideMaskRadius, 15);
    s.GuideMaskRadius = 7;
    // Saving through the link and reading it again gives the new value.
    EXPECT_EQ(SaveSettings(path, s, f), 0);
    EXPECT_EQ(LoadSettings(path, s, f, host), 0);
    EXPECT_EQ(s.GuideMaskRadius, 7);
}

TEST(AutosaveNumber, RunsFromOneTo65530) {
    // Worked: the next number after n is n + 1 up to 65530. From 65530 and above it starts again
    // at 1, and 0 also goes to 1.
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 1},         {1, 2},     {65528, 65529},
                                                   {65529, 65530}, {65530, 1}, {65535, 1}};
    for (const auto& [counter, next] : cases)
        EXPECT_EQ(NextAutosaveNumber(counter), next) << counter;
}

}  // namespace
}  // namespace qdm
