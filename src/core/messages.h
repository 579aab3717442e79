#pragma once
// The numbered message catalogue: every warning and error the program shows.

#include <cstdint>
#include <string_view>

namespace qdm {

class Host;

constexpr std::string_view kMessageCaption = "QDM_R4_USB";

// Every code of the catalogue. Callers raise a message by its name; the text lives only in
// messages.cpp.
enum MessageCode : int16_t {
    kMsgNoSettingsFile = 1,  // "Warning! No INI file found, please set defaults..."
    kMsgOutsideImage = 2,
    kMsgGuideStarLost = 4,
    kMsgNoSuitableGuideStar = 5,
    kMsgDarkFrameOpenFailed = 7,
    // The display bitmap writer's results 1, 2 and 3, in that order.
    kMsgTempBitmapFailed = 8,
    kMsgTempBitmapHeaderFailed = 9,
    kMsgTempBitmapFileFailed = 10,
    kMsgNativeOpenFailed = 11,
    kMsgNotNativeOrFits = 12,
    kMsgFitsUnreadable = 13,
    kMsgFitsNotOurs = 14,
    kMsgNoNativeChosen = 16,
    kMsgNativeSaveFailed = 17,
    kMsgNativeCreateFailed = 18,
    kMsgDarkFrameNotNative = 22,
    kMsgSettingsUnreadable = 23,
    kMsgSettingsUnsaved = 24,
    kMsgFlatFieldOpenFailed = 25,
    kMsgFlatFieldNotNative = 26,
    // The same text as kMsgSettingsUnreadable, raised by the guiding and telescope commands.
    kMsgSettingsUnreadableForGuiding = 27,
    kMsgFileCreateFailed = 29,
    kMsgMergeNeedsStandardGeometry = 30,
    kMsgAlreadyMerging = 31,
    kMsgBitmapUnreadable = 32,
    kMsgCannotPickStarInView = 33,
    kMsgNoTelescopeConnection = 34,
    kMsgMeasuringModesExclusive = 35,
    kMsgPhotometryNeedsStandardGeometry = 36,
    kMsgAlreadyInPhotometry = 37,
    kMsgRowPlotNeedsStandardGeometry = 38,
    kMsgNoNextAutosave = 40,
    kMsgOwnText = 50,  // shows the caller's text
    kMsgAutoGuidingTerminated = 51,
    kMsgInvalidDirectory = 52,
    kMsgNoGuideStarSelected = 53,
    kMsgNoGuidanceMode = 55,
    kMsgAlreadyGuidingExternally = 59,
    kMsgAlreadyColour = 68,
    kMsgNotColour = 69,
    kMsgNotAFlatFile = 70,
    kMsgFlatNeedsColour = 71,
    kMsgRgbFitsNeedsColour = 72,
};

// The fixed text of a code; empty for codes outside the catalogue and for code 50.
std::string_view MessageText(int16_t code);

// Shows the message box for a code. Code 50 shows the caller's text; every other code ignores it.
// Returns the button pressed (1).
int ShowMessage(Host& host, int16_t code, std::string_view text = {});

// Shows the refusal of a stored drive folder that climbs out of the data root with "..".
void ShowClimbingFolder(Host& host, std::string_view stored);

// A value of 0 or more passes through; a negative one is reported as "ERROR <value> " and gives -1.
int32_t CheckResult(Host& host, int32_t value);

}  // namespace qdm
