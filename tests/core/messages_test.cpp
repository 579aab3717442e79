#include "core/messages.h"

#include <gtest/gtest.h>

#include "cli/script_host.h"

namespace qdm {
namespace {

TEST(Messages, CatalogueTextsAreExact) {
    struct Case {
        int16_t code;
        const char* text;
    };
    const Case cases[] = {
        {1, "Warning!\nNo INI file found, please set defaults..."},
        {12, "You didn't choose a valid KD or suitable FITs File"},
        {22, "Sorry, chosen Darkframe is not an KD File"},
        {27, "Unable to load INI file, please delete and try again"},
        {33, "Sorry. Cannot Pick Star in ths display mode"},
        {40,
         "Sorry, you must first load an autosaved file to start the sequence, or there are no "
         "more files"},
        {72, "Sorry, you can only save a colour converted file as a RGB FITS file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageText(c.code), c.text) << c.code;
}

TEST(Messages, OwnTextOnlyForCodeFifty) {
    ScriptHost host;
    EXPECT_EQ(ShowMessage(host, 50, "Sorry, Camera not found"), 1);
    EXPECT_EQ(ShowMessage(host, 50, ""), 1);
    EXPECT_EQ(ShowMessage(host, 2, "ignored"), 1);
    EXPECT_EQ(ShowMessage(host, 0), 1);
    EXPECT_EQ(ShowMessage(host, 45, "ignored"), 1);
    ASSERT_EQ(host.messages().size(), 5u);
    EXPECT_EQ(host.messages()[0], "Sorry, Camera not found");
    EXPECT_EQ(host.messages()[1], "");
    EXPECT_EQ(host.messages()[2], "Sorry, outside Image area - try again");
    EXPECT_EQ(host.messages()[3], "");
    EXPECT_EQ(host.messages()[4], "");
}

TEST(Messages, CheckResultReportsNegativeValues) {
    ScriptHost host;
    EXPECT_EQ(CheckResult(host, 0), 0);
    EXPECT_EQ(CheckResult(host, 17), 17);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(CheckResult(host, -3), -1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "ERROR -3 ");
}

}  // namespace
}  // namespace qdm
