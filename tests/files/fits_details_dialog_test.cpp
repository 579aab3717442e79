/*
 * Tests a dialog built over a FitsDetails record. Get returns the text a field shows. Set checks a
 * typed value and either takes it into the dialog or refuses it with a message in its error
 * argument. Accept writes the fields back into the record, and a dialog dropped without Accept
 * leaves the record as it was. Further tests run the batch tool, which takes the same fields as
 * "name=value" words, and compare the number text helpers with the C library's printf and scanf
 * formats.
 */
#include "files/fits_details_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "core/fits_details.h"
#include "files/number_text.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// Each field's name comes from its label, listed in the order shown; the batch tool addresses
// fields by these names.
TEST(FitsDetailsDialog, FieldsAreNamedFromTheirLabels) {
    FitsDetails fits;
    FitsDetailsDialog dialog(fits);
    EXPECT_EQ(dialog.Caption(), "FITS DETAILS");
    std::vector<std::string> names;
    for (const auto& f : dialog.Fields())
        names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "object", "observer", "origin", "telescope", "focal-len-ins", "aperture-sq-ins",
                  "filter", "instrumentation", "history", "comments", "date", "time",
                  "exposure-secs", "time-difference-to-ut-in-hrs", "8-bit-integer-16-bit-default",
                  "frame-type", "exact-older-file-layout-lengths-no-extra-cards"}));
}

TEST(FitsDetailsDialog, ShowsTheValues) {
    FitsDetails fits;
    fits.Object = "M31";
    fits.FocalLength = 80.0;
    fits.ExposureSeconds = 0.25;
    fits.EightBitFits = 1;
    // Offsets from -11 to 11 are shown as stored; a stored 12 or -20 lies outside that range and
    // is shown as "0".
    for (const auto& [offset, shown] :
         {std::pair{-5, "-5"}, {11, "11"}, {-11, "-11"}, {12, "0"}, {-20, "0"}}) {
        fits.UtOffsetHours = static_cast<int16_t>(offset);
        FitsDetailsDialog dialog(fits);
        EXPECT_EQ(dialog.Get("time-difference-to-ut-in-hrs"), shown) << offset;
        EXPECT_EQ(dialog.Get("object"), "M31");
        // A freshly built record shows this instrument text although the test never set it.
        EXPECT_EQ(dialog.Get("instrumentation"), "Vantorix CCD");
        // Numbers are shown in printf's "%f" form with six decimals, so 0.25 becomes "0.250000"
        // and an unset aperture "0.000000".
        EXPECT_EQ(dialog.Get("focal-len-ins"), "80.000000");
        EXPECT_EQ(dialog.Get("exposure-secs"), "0.250000");
        EXPECT_EQ(dialog.Get("aperture-sq-ins"), "0.000000");
        EXPECT_EQ(dialog.Get("8-bit-integer-16-bit-default"), "1");
    }
}

TEST(FitsDetailsDialog, RefusesWhatTheControlsCannotTake) {
    FitsDetails fits;
    FitsDetailsDialog dialog(fits);
    std::string error;
    // Each refused value lies one step past something taken below: 68 object characters against
    // 67, 255 history characters against 254, a three-digit day, an offset of ±12, a fraction or
    // nothing. An unknown field name is refused as well.
    const std::pair<const char*, std::string> refused[] = {
        {"object", std::string(68, 'x')},
        {"history", std::string(255, 'x')},
        {"date", "2024-03-055"},
        {"time", "123456789012"},
        {"exposure-secs", std::string(20, '1')},
        {"time-difference-to-ut-in-hrs", "12"},
        {"time-difference-to-ut-in-hrs", "-12"},
        {"time-difference-to-ut-in-hrs", "3.5"},
        {"time-difference-to-ut-in-hrs", ""},
        {"8-bit-integer-16-bit-default", "maybe"},
        {"8-bit-integer-16-bit-default", "checked"},
        {"8-bit-integer-16-bit-default", "true"},
        {"no-such-field", "1"},
    };
    for (const auto& [name, value] : refused) {
        // Clearing first means a message left by the previous case cannot satisfy the check that
        // this refusal wrote one.
        error.clear();
        EXPECT_FALSE(dialog.Set(name, value, error)) << name << "=" << value;
        EXPECT_FALSE(error.empty());
    }
    const std::pair<const char*, std::string> taken[] = {
        {"object", std::string(67, 'x')},
        {"history", std::string(254, 'x')},
        {"date", "2024-03-05"},
        {"time", "12:34:56.78"},
        {"time-difference-to-ut-in-hrs", "-11"},
        {"8-bit-integer-16-bit-default", "YES"},
        {"8-bit-integer-16-bit-default", "Off"},
    };
    // The yes/no field takes its words in any letter case, as "YES" and "Off" show.
    for (const auto& [name, value] : taken)
        EXPECT_TRUE(dialog.Set(name, value, error)) << name << ": " << error;
}

TEST(FitsDetailsDialog, ContinueWritesBackAndAbortLeavesAlone) {
    FitsDetails fits;
    fits.FocalLength = 80.0;
    fits.Aperture = 12.0;
    fits.ExposureSeconds = 5.0;
    // The same edits go to two dialogs over one record. Blanks around a number and a signed
    // exponent are taken: " 19.6 " gives 19.6, and "+1e2" gives 100.
    auto edit = [](FitsDetailsDialog& dialog) {
        std::string error;
        for (const auto& [name, value] : {std::pair{"object", "NGC 7000"},
                                          {"aperture-sq-ins", " 19.6 "},
                                          {"exposure-secs", "+1e2"},
                                          {"time-difference-to-ut-in-hrs", "-5"},
                                          {"8-bit-integer-16-bit-default", "1"}})
            ASSERT_TRUE(dialog.Set(name, value, error)) << error;
    };
    {
        FitsDetailsDialog dialog(fits);
        // Leaving this scope destroys the dialog without Accept, which must leave the record
        // untouched.
        edit(dialog);  // and "Abort": closed without Accept
    }
    EXPECT_EQ(fits.Object, "");
    EXPECT_EQ(fits.EightBitFits, 0);

    FitsDetailsDialog dialog(fits);
    edit(dialog);
    ASSERT_TRUE(dialog.Accept());
    EXPECT_EQ(fits.Object, "NGC 7000");
    // Focal length was never edited, so Accept carries back the 80 the dialog started with.
    EXPECT_EQ(fits.FocalLength, 80.0);
    EXPECT_EQ(fits.Aperture, 19.6);
    EXPECT_EQ(fits.ExposureSeconds, 100.0);
    EXPECT_EQ(fits.UtOffsetHours, -5);
    EXPECT_EQ(fits.EightBitFits, 1);
    // The record's Instrument started empty; Accept also writes fields that were only shown, never
    // edited.
    EXPECT_EQ(fits.Instrument, "Vantorix CCD");
}

// FITS cards hold printable ASCII only: whatever else is typed is refused with a reason that
// names the field and the character, and the field keeps what it showed.
TEST(FitsDetailsDialog, HeaderTextsTakePrintableAsciiOnly) {
    FitsDetails fits;
    fits.Object = "M42";
    fits.HistoryText = "dark subtracted";
    fits.TimeObs = "21:04:05";
    FitsDetailsDialog dialog(fits);
    struct Case {
        std::string value;
        const char* reason;  // expected in the message
    };
    const Case refused[] = {
        {"a\nb", "character 2 (0x0A) is a control character"},
        {"line\r\n", "character 5 (0x0D) is a control character"},
        {"tab\there", "character 4 (0x09) is a control character"},
        {std::string("nul\0x", 5), "character 4 (0x00) is a control character"},
        {"del\x7f", "character 4 (0x7F) is a control character"},
        {"caf\xc3\xa9", "character 4 (0xC3) is not ASCII"},
        {"\x80", "character 1 (0x80) is not ASCII"},
    };
    // All five text fields share one check. The message names the field, counts characters from 1,
    // and gives the byte in hex, so the newline in "a\nb" is character 2 (0x0A).
    for (const char* name : {"object", "history", "comments", "filter", "time"}) {
        const std::string before = dialog.Get(name);
        for (const Case& c : refused) {
            std::string error;
            EXPECT_FALSE(dialog.Set(name, c.value, error)) << name;
            EXPECT_EQ(error, std::string(name) + ": " + c.reason +
                                 "; a FITS header takes printable ASCII only");
            // A refused value leaves the field showing what it showed before.
            EXPECT_EQ(dialog.Get(name), before);
        }
        std::string error;
        // Space, '~' and both quote marks lie at the edges of printable ASCII and are taken.
        EXPECT_TRUE(dialog.Set(name, " !~'\"", error)) << name << ": " << error;
    }
}

// A quoted string value doubles its quotes in the card, so each quote takes two of the field's
// characters; history and comment texts go into their cards as typed.
// Other FITS readers refuse a DATE-OBS that is no date: the dialog takes dates only (or nothing).
// A new date replaces the exposure's start time; the frame type and the layout choice are kept.
TEST(FitsDetailsDialog, DatesFrameTypeAndLayout) {
    FitsDetails fits;
    fits.DateObs = "2024-03-05";
    fits.ExposureStart = "2024-03-05T21:03:50.250";
    // The first pass sets the same date again and the second a new one, so the clearing of the
    // start time can be told apart.
    for (const bool changeDate : {false, true}) {
        FitsDetailsDialog dialog(fits);
        std::string error;
        // An empty date and a "dd/mm/yy" form are taken; every refused form gets the same fixed
        // message.
        for (const char* good : {"", "2024-03-05", "05/03/24", "1999-12-31"})
            EXPECT_TRUE(dialog.Set("date", good, error)) << good;
        for (const char* bad : {"yesterday", "2024-13-01", "2024-03-5", "24-03-05"}) {
            EXPECT_FALSE(dialog.Set("date", bad, error)) << bad;
            EXPECT_EQ(error, "Date: give the date as YYYY-MM-DD");
        }
        ASSERT_TRUE(dialog.Set("date", changeDate ? "2024-03-06" : "2024-03-05", error));
        ASSERT_TRUE(dialog.Set("frame-type", "dark", error)) << error;
        ASSERT_TRUE(dialog.Set("exact-older-file-layout-lengths-no-extra-cards", "1", error));
        // "bias" is refused, so the "dark" set just before is what Accept stores.
        EXPECT_FALSE(dialog.Set("frame-type", "bias", error));
        ASSERT_TRUE(dialog.Accept());
        // The exposure start is cleared only when the date really changes.
        EXPECT_EQ(fits.ExposureStart, changeDate ? "" : "2024-03-05T21:03:50.250");
        EXPECT_EQ(fits.ImageType, FrameType::Dark);
        EXPECT_EQ(fits.ExactOldFiles, 1);
    }
}

TEST(FitsDetailsDialog, AQuoteCountsTwiceInAQuotedValue) {
    FitsDetails fits;
    FitsDetailsDialog dialog(fits);
    struct Case {
        const char* name;
        std::string value;
        bool taken;
    };
    // A quoted card value may hold 67 characters, with each quote counting twice: one quote and 65
    // x's make 67 and are taken, one more makes 68. The time field's limit is 10, so five quotes
    // (10) are taken and six (12) are not.
    const Case cases[] = {
        {"object", "'" + std::string(65, 'x'), true},            // 67 in the card
        {"object", "'" + std::string(66, 'x'), false},           // 68
        {"instrumentation", std::string(34, '\''), false},       // 68
        {"instrumentation", std::string(33, '\'') + "x", true},  // 67
        {"time", std::string(5, '\''), true},                    // 10
        {"time", std::string(6, '\''), false},                   // 12
        {"history", std::string(254, '\''), true},               // commentary: 254
        {"comments", std::string(255, '\''), false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(dialog.Set(c.name, c.value, error), c.taken) << c.name << " " << c.value.size();
        if (!c.taken) {
            // The comments value is refused for its length alone and is not quoted, so only the
            // other refusals mention quotes.
            const bool doubled = std::string(c.name) != "comments";
            EXPECT_EQ(error.find("a quote counts as two") != std::string::npos, doubled) << error;
        }
    }
}

// The number edits take one finite decimal number, blanks around it allowed; what a FITS
// header cannot hold is refused, not written as INF or NAN, and not dropped in silence.
TEST(FitsDetailsDialog, NumbersMustBeFinite) {
    // Every message has the form name: "value" reason, and the reason separates text that is no
    // number, NaN or infinity, and an overflowing exponent.
    const std::pair<const char*, const char*> refused[] = {
        {"abc", "is not a number"},
        {"", "is not a number"},
        {"30 s", "is not a number"},
        {"+-3", "is not a number"},
        {"0x10", "is not a number"},
        {"nan", "is not a finite number"},
        {"NaN", "is not a finite number"},
        {"inf", "is not a finite number"},
        {"-infinity", "is not a finite number"},
        {"1e999", "is out of range"},
        {"-1e999", "is out of range"},
    };
    const std::pair<const char*, double> taken[] = {
        {"30", 30.0}, {"0.5", 0.5}, {" 7 ", 7.0}, {"+1e2", 100.0}, {"-2.5", -2.5}, {"1e-3", 0.001},
    };
    for (const char* name : {"exposure-secs", "focal-len-ins", "aperture-sq-ins"}) {
        for (const auto& [value, reason] : refused) {
            FitsDetails fits;
            // All three fields start at 4.0, so a refused Set followed by Accept must leave each
            // of them at 4.0.
            fits.ExposureSeconds = fits.FocalLength = fits.Aperture = 4.0;
            FitsDetailsDialog dialog(fits);
            std::string error;
            EXPECT_FALSE(dialog.Set(name, value, error)) << name << "=" << value;
            EXPECT_EQ(error, std::string(name) + ": \"" + value + "\" " + reason);
            ASSERT_TRUE(dialog.Accept());
            EXPECT_EQ(fits.ExposureSeconds, 4.0);
            EXPECT_EQ(fits.FocalLength, 4.0);
            EXPECT_EQ(fits.Aperture, 4.0);
        }
        for (const auto& [value, expected] : taken) {
            FitsDetails fits;
            FitsDetailsDialog dialog(fits);
            std::string error;
            ASSERT_TRUE(dialog.Set(name, value, error)) << name << "=" << value << ": " << error;
            ASSERT_TRUE(dialog.Accept());
            // The sum checks the edited field without naming it; this holds only because the two
            // unedited fields stay zero in a fresh record.
            EXPECT_EQ(fits.ExposureSeconds + fits.FocalLength + fits.Aperture, expected) << value;
        }
    }
}

// In the batch tool a refused field is a mistake in the command line: status 2, the reason on
// standard error, and no file written.
TEST(FitsDetailsDialog, ARefusedFieldStopsTheBatchToolWithTwo) {
    // A refusal ends the batch run with status 2, a message prefixed with "FITS DETAILS: ", and no
    // file created.
    test::TempDir dir;
    const std::string path = dir / "out.fit";
    const std::pair<std::string, std::string> cases[] = {
        {"exposure-secs=abc", "FITS DETAILS: exposure-secs: \"abc\" is not a number"},
        {"exposure-secs=1e999", "FITS DETAILS: exposure-secs: \"1e999\" is out of range"},
        {"object=a\nb", "FITS DETAILS: object: character 2 (0x0A) is a control character"},
    };
    for (const auto& [field, message] : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", field, path}, out, err), 2)
            << field;
        EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
        EXPECT_FALSE(std::filesystem::exists(path)) << field;
    }
    std::ostringstream out, err;
    // A run that succeeds writes the quote doubled inside the card, and formats 0.5 as "%11.10E"
    // right-aligned in the value column.
    ASSERT_EQ(RunBatch({"--root", dir.path(), "save-as-fits-file", "object=it's M42",
                        "exposure-secs=0.5", path},
                       out, err),
              0)
        << err.str();
    const auto bytes = test::ReadBytes(path);
    // The header is read as its first 5760 bytes, two 2880-byte FITS blocks.
    const std::string header(bytes.begin(), bytes.begin() + 5760);
    EXPECT_NE(header.find("OBJECT  = 'it''s M42'   "), std::string::npos);
    EXPECT_NE(header.find("EXPTIME =    5.0000000000E-01"), std::string::npos);
}

// The C library's formats are the referee; the test process runs in the "C" locale.
TEST(NumberText, MatchesTheCLibrary) {
    // The values cover zero, negatives, a large exponent, a tiny one and a long mantissa, so any
    // rounding difference from printf would show.
    for (double v : {0.0074, 0.0, -1.0, 30.0, 1e100, -2.5e-7, 123456789.125, 65535.0}) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%11.10E", v);
        EXPECT_EQ(PrintExponent(v), expected);
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(PrintFixed(v), expected);
    }
    for (const char* text : {"12.5", "  7", "+3", "-0.25e1x", "1e2", ".5", "abc", "", " +-3", "--1",
                             "1e999", "nan?"}) {
        // The -42 sentinel shows that a failed parse leaves the output untouched.
        double expected = -42.0;
        double got = -42.0;
        // sscanf decides what counts as a number. "-0.25e1x" parses its leading -2.5, and "nan?"
        // can parse as NaN.
        const bool parsed = std::sscanf(text, "%lf", &expected) == 1;
        EXPECT_EQ(ScanDouble(text, got), parsed) << text;
        if (!parsed) {
            EXPECT_EQ(got, -42.0) << text;
        } else if (expected == expected) {
            EXPECT_EQ(got, expected) << text;
        }
    }
}

}  // namespace
}  // namespace qdm
