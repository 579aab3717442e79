/*
 * Checks the message catalogue. MessageText maps a code to its fixed text. ShowMessage shows that
 * text in a box with the program's fixed caption and returns 1. CheckResult passes a result of
 * zero or more through unchanged and reports a negative one. Code 50 is the only code whose text
 * comes from the caller. A code missing from the catalogue still shows a box, an empty one, rather
 * than nothing.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/script_host.h"

namespace qdm {
namespace {

// Records the caption of every box as well as its text.
class CaptionHost : public ScriptHost {
  public:
    // Records the caption, then hands on to ScriptHost so the message is still recorded there.
    int ShowMessageBox(std::string_view caption, std::string_view text) override {
        captions.emplace_back(caption);
        return ScriptHost::ShowMessageBox(caption, text);
    }
    std::vector<std::string> captions;
};

// The whole catalogue, as the program's users have always seen it.
const std::map<int, std::string> kCatalogue = {
    {1, "Warning!\nNo INI file found, please set defaults..."},
    {2, "Sorry, outside Image area - try again"},
    {4,
     "Sorry. Guide star lost.\n\nStar may have moved more than 10 pixels, or has different "
     "intensity to previous reading (+/-5%)"},
    {5, "Sorry. Cannot find suitable guide star\n\nStar must be at least +/-5% of next brightest."},
    {7, "Failed to Open Darkframe KD File"},
    {8, "Failed to create temp bitmap"},
    {9, "Unable to create temp bitmap file header"},
    {10, "Unable to create temp bitmap file"},
    {11, "Failed to Open KD File"},
    {12, "You didn't choose a valid KD or suitable FITs File"},
    {13, "Unable to load FITS file"},
    {14, "Unable to load FITS file, File was not saved by this program"},
    {16, "Sorry, you didn't choose a KD File"},
    {17, "Failed to Save KD File"},
    {18, "Unable to create/overwrite KD File"},
    {22, "Sorry, chosen Darkframe is not an KD File"},
    {23, "Unable to load INI file, please delete and try again"},
    {24, "Unable to save INI file, please check disk space"},
    {25, "Failed to Open Flatfield KD File"},
    {26, "Sorry, chosen Flatfield is not a KD File"},
    {27, "Unable to load INI file, please delete and try again"},
    {29, "Unable to create file, check disk space"},
    {30,
     "Sorry, Merging only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in VT geometry."},
    {31, "Sorry, you are already in Merging mode."},
    {32, "Cannot open bitmap file"},
    {33, "Sorry. Cannot Pick Star in ths display mode"},
    {34, "Sorry. No Connection to Telescope"},
    {35, "Sorry, you cannot run Photometry, Row Plot and Merging at the same time"},
    {36,
     "Sorry, Photometry only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in KD geometry."},
    {37,
     "Sorry, you are already in Photometry mode. Click left Mouse button when on object you wish "
     "to measure"},
    {38,
     "Sorry, Row Plot only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in KD geometry."},
    {40,
     "Sorry, you must first load an autosaved file to start the sequence, or there are no more "
     "files"},
    {51, "AutoGuiding Terminated"},
    {52, "Sorry, Invalid directory"},
    {53, "No guiding star selected"},
    {55, "Sorry, No guidance mode selected"},
    {59, "Sorry, already guiding with external camera"},
    {68, "Already Colour Converted"},
    {69, "Image Not Colour Converted"},
    {70, "Sorry, this is not a suitable Flat file"},
    {71, "Sorry, you can only save a colour converted file as a Flat file"},
    {72, "Sorry, you can only save a colour converted file as a RGB FITS file"},
};

// Walks codes -1 to 80 and skips 50, which has its own test. A code missing from kCatalogue, such
// as -1, 0, 3 or 80, must give empty text, and the caller's text is ignored for every code walked.
// Texts need not be unique: 23 and 27 share one. The record is cleared on each pass so
// messages()[0] is always this code's box.
TEST(Messages, EveryCodeShowsItsCatalogueText) {
    CaptionHost host;
    for (int code = -1; code <= 80; ++code) {
        if (code == 50)
            continue;
        const auto it = kCatalogue.find(code);
        const std::string expected = it != kCatalogue.end() ? it->second : std::string();
        EXPECT_EQ(MessageText(static_cast<int16_t>(code)), expected) << code;
        host.ClearRecord();
        host.captions.clear();
        EXPECT_EQ(ShowMessage(host, static_cast<int16_t>(code), "caller text"), 1) << code;
        ASSERT_EQ(host.messages().size(), 1u) << code;
        EXPECT_EQ(host.messages()[0], expected) << code;
        EXPECT_EQ(host.captions[0], "QDM_R4_USB") << code;
    }
}

// Code 50 shows the caller's text as given, even when it is empty. Any other code shows only its
// catalogue text, which for 0 and 45 is empty. The call for code 0 shows that the text argument
// may be left out.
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

// Zero and positive values come back unchanged and show nothing. A negative value shows "ERROR ",
// the value and a trailing space, and the call returns -1, here for an input of -3.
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
