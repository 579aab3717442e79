#include "core/messages.h"

#include <cstdio>
#include <string>

#include "core/host.h"

namespace qdm {
namespace {

struct Entry {
    int16_t code;
    std::string_view text;
};

constexpr Entry kCatalogue[] = {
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

constexpr std::size_t kMaxText = 255;

}  // namespace

std::string_view MessageText(int16_t code) {
    for (const auto& entry : kCatalogue) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

int ShowMessage(Host& host, int16_t code, std::string_view text) {
    std::string_view shown = code == kOwnTextMessage ? text : MessageText(code);
    // No caller produces a longer text; a runaway one is cut rather than shown whole.
    if (shown.size() > kMaxText)
        shown = shown.substr(0, kMaxText);
    host.ShowMessageBox(kMessageCaption, shown);
    return 1;
}

int32_t CheckResult(Host& host, int32_t value) {
    if (value >= 0)
        return value;
    char text[32];
    std::snprintf(text, sizeof text, "ERROR %d ", value);
    ShowMessage(host, kOwnTextMessage, text);
    return -1;
}

}  // namespace qdm
