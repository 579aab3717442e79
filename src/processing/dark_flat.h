#pragma once
// Dark-frame subtraction and flat fielding: the per-sample work shared by the commands (which
// load their operand into WorkFrame first) and the automatic steps of an exposure run, which keep
// the dark and the flat resident between frames.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdm {

class FrameStore;

constexpr const char* kDarkHistory = "Dark Frame Subtracted";
constexpr const char* kFlatHistory = "Flat Field Applied";
constexpr const char* kFlatProgressCaption = "FLAT FIELD PROGRESS";

// image = image - dark where the dark is below the image, else 0: never a wrapped value.
void SubtractDark(uint16_t* image, const uint16_t* dark, std::size_t count);

// The flat's mean level for the command: the sum of rows 10..19, columns 5..504 (5,000 samples)
// times 0.0002.
double CommandFlatMean(const uint16_t* flat, int32_t width);
// The same for the automatic step: rows 10..19, columns 5..604 (6,000 samples) over 6,000.
double AutoFlatMean(const uint16_t* flat, int32_t width);

// Corrects columns 3..width-1 of row `row` by the flat normalised to `mean`, in double precision:
// p / f x m; where the flat is 0, a non-zero sample stays and a zero one becomes the mean.
// Results of 65,535 and more are stored as 65,535, the rest truncated. Columns 0..2 keep their
// values.
void FlatRow(uint16_t* image, const uint16_t* flat, double mean, int32_t row, int32_t width);

// The results of the automatic steps.
constexpr int kAutoDone = 0;
constexpr int kAutoCannotOpen = 11;
constexpr int kAutoWrongLength = 12;
constexpr int kAutoNotFlat = 13;

// Subtracts the dark frame at `path` (a plain plane of the current geometry, no trailer) from
// ImageFrame. The dark is read into the store's DarkFrame only while `loaded` is clear, and
// `loaded` is set once it is resident; a failed read leaves it clear and the image uncorrected.
// The value set tells the geometry it was read for (1 full, 2 binned): in the other geometry the
// file is read again. No undo copy, no history line.
int AutoDarkSubtract(FrameStore& frames, int32_t& loaded, const std::string& path);
// Flat-fields ImageFrame rows 2..LastRow-1 with the flat file at `path` (a plane of the current
// geometry and a trailer beginning "FL"), read into FlatFrame only while `loaded` is clear.
// `loaded` is set (as above) only for a flat that passed every check, so a refused file is never
// applied from the resident buffer later in the run.
int AutoFlatField(FrameStore& frames, int32_t& loaded, const std::string& path);

}  // namespace qdm
