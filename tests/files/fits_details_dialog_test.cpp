#include "files/fits_details_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fits_details.h"
#include "files/number_text.h"

namespace qdm {
namespace {

TEST(FitsDetailsDialog, FieldsAreNamedFromTheirLabels) {
    FitsDetails fits;
    FitsDetailsDialog dialog(fits);
    EXPECT_EQ(dialog.Caption(), "FITS DETAILS");
    std::vector<std::string> names;
    for (const auto& f : dialog.Fields())
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "object", "observer", "origin", "telescope", "focal-len-ins",
                         "aperture-sq-ins", "filter", "instrumentation", "history", "comments",
                         "date", "time", "exposure-secs", "time-difference-to-ut-in-hrs",
                         "8-bit-integer-16-bit-default"}));
}

TEST(FitsDetailsDialog, ShowsTheValues) {
    FitsDetails fits;
    fits.Object = "M31";
    fits.FocalLength = 80.0;
    fits.ExposureSeconds = 0.25;
    fits.EightBitFits = 1;
    for (const auto& [offset, shown] :
         {std::pair{-5, "-5"}, {11, "11"}, {-11, "-11"}, {12, "0"}, {-20, "0"}}) {
        fits.UtOffsetHours = static_cast<int16_t>(offset);
        FitsDetailsDialog dialog(fits);
        EXPECT_EQ(dialog.Get("time-difference-to-ut-in-hrs"), shown) << offset;
        EXPECT_EQ(dialog.Get("object"), "M31");
        EXPECT_EQ(dialog.Get("instrumentation"), "Vantorix CCD");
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
    for (const auto& [name, value] : taken)
        EXPECT_TRUE(dialog.Set(name, value, error)) << name << ": " << error;
}

TEST(FitsDetailsDialog, ContinueWritesBackAndAbortLeavesAlone) {
    FitsDetails fits;
    fits.FocalLength = 80.0;
    fits.Aperture = 12.0;
    fits.ExposureSeconds = 5.0;
    auto edit = [](FitsDetailsDialog& dialog) {
        std::string error;
        for (const auto& [name, value] : {std::pair{"object", "NGC 7000"},
                                          {"focal-len-ins", "not a number"},
                                          {"aperture-sq-ins", " 19.6 sq in"},
                                          {"exposure-secs", "+1e2"},
                                          {"time-difference-to-ut-in-hrs", "-5"},
                                          {"8-bit-integer-16-bit-default", "1"}})
            ASSERT_TRUE(dialog.Set(name, value, error)) << error;
    };
    {
        FitsDetailsDialog dialog(fits);
        edit(dialog);  // and "Abort": closed without Accept
    }
    EXPECT_EQ(fits.Object, "");
    EXPECT_EQ(fits.EightBitFits, 0);

    FitsDetailsDialog dialog(fits);
    edit(dialog);
    ASSERT_TRUE(dialog.Accept());
    EXPECT_EQ(fits.Object, "NGC 7000");
    EXPECT_EQ(fits.FocalLength, 80.0);
    EXPECT_EQ(fits.Aperture, 19.6);
    EXPECT_EQ(fits.ExposureSeconds, 100.0);
    EXPECT_EQ(fits.UtOffsetHours, -5);
    EXPECT_EQ(fits.EightBitFits, 1);
    EXPECT_EQ(fits.Instrument, "Vantorix CCD");
}

// The C library's formats are the referee; the test process runs in the "C" locale.
TEST(NumberText, MatchesTheCLibrary) {
    for (double v : {0.0074, 0.0, -1.0, 30.0, 1e100, -2.5e-7, 123456789.125, 65535.0}) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%11.10E", v);
        EXPECT_EQ(PrintExponent(v), expected);
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(PrintFixed(v), expected);
    }
    for (const char* text : {"12.5", "  7", "+3", "-0.25e1x", "1e2", ".5", "abc", "", " +-3", "--1",
                             "1e999", "nan?"}) {
        double expected = -42.0;
        double got = -42.0;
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
