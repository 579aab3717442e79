#pragma once
// The operations that work on the raw colour-filter mosaic in ImageFrame: the colour synthesis
// into the three colour planes, the single-colour images built from one kind of site, and the
// mono image built from one site of the 2 x 2 cell.

#include <cstdint>

namespace qdm {

class FrameStore;
class Host;

constexpr const char* kSynthesisProgressCaption = "COLOUR CALCULATION IN PROGRESS";
constexpr const char* kExtractionProgressCaption = "MONOCHROME COLOUR CALCULATION IN PROGRESS";
constexpr const char* kMonoProgressCaption = "BUILDING SINGLE FILTER IMAGE";
constexpr const char* kMonoHistory = "Image Converted to Single Colour";

// The denominator of the red gain 60 / d: daylight and the infrared-blocking filter each change
// the sensor's red response.
int32_t RedGainDivisor(bool daylight, bool irFilter);

// Builds the red, blue and green planes and the luminance (into WorkFrame) from the mosaic in
// ImageFrame. `pixelOffset` and `lineOffset` (0 or 1) give the mosaic's phase. The label band of
// a labelled image is skipped: its plane samples keep their contents and its luminance is the raw
// sample. The last column and row get 0 in the planes and the raw sample as luminance. Opens and
// closes the progress window.
void SynthesizeColour(FrameStore& frames, Host& host, int32_t pixelOffset, int32_t lineOffset,
                      int32_t redDivisor);

enum class SiteColour { Red, Green, Blue };

// Replaces, in place in ImageFrame, every site of the other colours by means of the chosen
// colour's neighbours.
void ExtractColour(FrameStore& frames, Host& host, SiteColour colour, int32_t pixelOffset,
                   int32_t lineOffset);

// The cell site a mono image is built from, in the order of the dialog's 2 x 2 grid: top left
// red, top right green, bottom left green, bottom right blue.
enum class MonoSite { TopLeftRed, TopRightGreen, BottomLeftGreen, BottomRightBlue };

// Keeps the chosen site of every cell and fills the others with means of the neighbouring chosen
// sites, row by row and then column by column.
void BuildMonoImage(FrameStore& frames, Host& host, MonoSite site);

}  // namespace qdm
