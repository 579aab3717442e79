/*
 * Turns message codes into texts and shows them in the host's message box. MessageText looks a
 * code up in a fixed catalogue. ShowMessage uses that text, or the caller's own text for
 * kMsgOwnText, caps it at 1,023 characters and shows it under kMessageCaption. ShowClimbingFolder
 * and CheckResult compose texts of their own and pass them through ShowMessage.
 */
#include "core/messages.h"

#include <cstdio>
#include <string>

#include "core/host.h"

namespace qdm {
namespace {

struct Entry {
    MessageCode code;
    std::string_view text;
};

// The catalogue is searched front to back, so order matters only if a code appeared twice. The two
// settings-unreadable codes share a text but are separate entries.
constexpr Entry kCatalogue[] = {
    {kMsgNoSettingsFile, "Warning!\nNo INI file found, please set defaults..."},
    {kMsgOutsideImage, "Sorry, outside Image area - try again"},
    {kMsgGuideStarLost,
     "Sorry. Guide star lost.\n\nStar may have moved more than 10 pixels, or has different "
     "intensity to previous reading (+/-5%)"},
    {kMsgNoSuitableGuideStar,
     "Sorry. Cannot find suitable guide star\n\nStar must be at least +/-5% of next brightest."},
    {kMsgDarkFrameOpenFailed, "Failed to Open Darkframe KD File"},
    {kMsgTempBitmapFailed, "Failed to create temp bitmap"},
    {kMsgTempBitmapHeaderFailed, "Unable to create temp bitmap file header"},
    {kMsgTempBitmapFileFailed, "Unable to create temp bitmap file"},
    {kMsgNativeOpenFailed, "Failed to Open KD File"},
    {kMsgNotNativeOrFits, "You didn't choose a valid KD or suitable FITs File"},
    {kMsgFitsUnreadable, "Unable to load FITS file"},
    {kMsgFitsNotOurs, "Unable to load FITS file, File was not saved by this program"},
    {kMsgNoNativeChosen, "Sorry, you didn't choose a KD File"},
    {kMsgNativeSaveFailed, "Failed to Save KD File"},
    {kMsgNativeCreateFailed, "Unable to create/overwrite KD File"},
    {kMsgDarkFrameNotNative, "Sorry, chosen Darkframe is not an KD File"},
    {kMsgSettingsUnreadable, "Unable to load INI file, please delete and try again"},
    {kMsgSettingsUnsaved, "Unable to save INI file, please check disk space"},
    {kMsgFlatFieldOpenFailed, "Failed to Open Flatfield KD File"},
    {kMsgFlatFieldNotNative, "Sorry, chosen Flatfield is not a KD File"},
    {kMsgSettingsUnreadableForGuiding, "Unable to load INI file, please delete and try again"},
    {kMsgFileCreateFailed, "Unable to create file, check disk space"},
    {kMsgMergeNeedsStandardGeometry,
     "Sorry, Merging only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in VT geometry."},
    {kMsgAlreadyMerging, "Sorry, you are already in Merging mode."},
    {kMsgBitmapUnreadable, "Cannot open bitmap file"},
    {kMsgCannotPickStarInView, "Sorry. Cannot Pick Star in ths display mode"},
    {kMsgNoTelescopeConnection, "Sorry. No Connection to Telescope"},
    {kMsgMeasuringModesExclusive,
     "Sorry, you cannot run Photometry, Row Plot and Merging at the same time"},
    {kMsgPhotometryNeedsStandardGeometry,
     "Sorry, Photometry only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in KD geometry."},
    {kMsgAlreadyInPhotometry,
     "Sorry, you are already in Photometry mode. Click left Mouse button when on object you wish "
     "to measure"},
    {kMsgRowPlotNeedsStandardGeometry,
     "Sorry, Row Plot only available in standard Geometry. Ensure Image is not stretched to fit "
     "window or in KD geometry."},
    {kMsgNoNextAutosave,
     "Sorry, you must first load an autosaved file to start the sequence, or there are no more "
     "files"},
    {kMsgAutoGuidingTerminated, "AutoGuiding Terminated"},
    {kMsgInvalidDirectory, "Sorry, Invalid directory"},
    {kMsgNoGuideStarSelected, "No guiding star selected"},
    {kMsgNoGuidanceMode, "Sorry, No guidance mode selected"},
    {kMsgAlreadyGuidingExternally, "Sorry, already guiding with external camera"},
    {kMsgAlreadyColour, "Already Colour Converted"},
    {kMsgNotColour, "Image Not Colour Converted"},
    {kMsgNotAFlatFile, "Sorry, this is not a suitable Flat file"},
    {kMsgFlatNeedsColour, "Sorry, you can only save a colour converted file as a Flat file"},
    {kMsgRgbFitsNeedsColour, "Sorry, you can only save a colour converted file as a RGB FITS file"},
};

// Room for the longest report (a training's figures in words, then as measured).
constexpr std::size_t kMaxText = 1023;

}  // namespace

// A linear scan of the catalogue, where a code that is not listed gives an empty text. The views
// point at string literals, so they stay valid for the life of the program.
std::string_view MessageText(int16_t code) {
    for (const auto& entry : kCatalogue) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

int ShowMessage(Host& host, int16_t code, std::string_view text) {
    // For a catalogue code the text argument is ignored, and an unknown code shows a box with no
    // text.
    std::string_view shown = code == kMsgOwnText ? text : MessageText(code);
    // No caller produces a longer text; a runaway one is cut rather than shown whole.
    if (shown.size() > kMaxText)
        shown = shown.substr(0, kMaxText);
    host.ShowMessageBox(kMessageCaption, shown);
    // Always returns 1, the only button, whatever ShowMessageBox returned.
    return 1;
}

void ShowClimbingFolder(Host& host, std::string_view stored) {
    // The temporary string lives until the end of this full expression, so the view that
    // ShowMessage receives stays valid while the box is shown.
    ShowMessage(host, kMsgOwnText,
                "Sorry, the folder \"" + std::string(stored) +
                    "\" would lead out of the data root: a folder on a drive cannot use \"..\".");
}

// Non-negative values pass through unchanged. Any negative value is reported and collapsed to -1,
// so -5 shows "ERROR -5 " and returns -1.
int32_t CheckResult(Host& host, int32_t value) {
    if (value >= 0)
        return value;
    // 32 bytes hold "ERROR ", the longest 32-bit value (11 characters), a space and the
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "ERROR %d ", value);
    ShowMessage(host, kMsgOwnText, text);
    return -1;
}

}  // namespace qdm
