#pragma once
// The contrast stretches: each builds a table of 32,768 entries indexed by half the sample and
// remaps the image through it. The builders fill the first kStretchEntries entries of the frame
// store's StretchLut; ApplyStretchLut applies them.

#include <cstdint>
#include <string>

namespace qdm {

class FrameStore;
class Host;

constexpr int32_t kStretchEntries = 32768;
constexpr int32_t kStretchTop = kStretchEntries - 1;

// Black and white on the 0..255 scale of the display (white up to 300). False, with the table
// untouched, when black is not below white: the stretch would do nothing.
bool BuildNormalTable(uint16_t* lut, int32_t black, int32_t white);
// An exponent of exactly 1 changes nothing: false, table untouched.
bool BuildPowerTable(uint16_t* lut, double exponent);
void BuildSineTable(uint16_t* lut);
void BuildLogTable(uint16_t* lut);
void BuildAntilogTable(uint16_t* lut);
void BuildNonLinearTable(uint16_t* lut, int32_t power);
// `level` is the sky background on the 0..255 scale. Below 3 there is nothing to remove: false,
// table untouched.
bool BuildRemoveBackgroundTable(uint16_t* lut, int32_t level);
void BuildInvertTable(uint16_t* lut);

// Saves the undo copy and remaps every sample s of ImageFrame to 2 x StretchLut[s / 2], except
// the first ten rows of a labelled image, in twenty steps of the shared progress window. The
// caller rebuilds the display when it wants the change shown.
void ApplyStretchLut(FrameStore& frames, Host& host);

// Builds the remove-background table for `level` and, when `apply` is set, applies it. False when
// the level is below 3 and nothing was done.
bool RemoveBackgroundStretch(FrameStore& frames, Host& host, int32_t level, bool apply);

// The history lines.
std::string NormalStretchHistory(int32_t black, int32_t white);
std::string PowerStretchHistory(double exponent);
std::string NonLinearStretchHistory(int32_t power);
std::string RemoveBackgroundHistory(int32_t level);
constexpr const char* kSineHistory = "Sine Stretch";
constexpr const char* kLogHistory = "Log Stretch";
constexpr const char* kAntilogHistory = "Antilog Stretch";
constexpr const char* kInvertHistory = "Invert Image to Negative";

// The caption of the progress window while a table is applied.
constexpr const char* kStretchProgressCaption = "CONTRAST STRETCH";

}  // namespace qdm
