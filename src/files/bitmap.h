#pragma once
// Bitmap files of the display and the guider, and the RGB planes and bytes of a colour image.

#include <cstdint>
#include <string>

namespace qdm {

class FrameStore;

// Results of the bitmap writers; the display turns 1, 2 and 3 into messages 8, 9 and 10. A failed
// write leaves the file that was there before.
constexpr int kBitmapWritten = 0;
constexpr int kBitmapNotCreated = 1;
constexpr int kBitmapHeaderFailed = 2;
constexpr int kBitmapPixelsFailed = 3;

// The side of the small frame of focusing and guiding, whose display bitmap is 128 x 128.
constexpr int32_t kSmallBitmapSide = 128;

// 8-bit palettised bitmap of the display bytes (top row first, as in DisplayBytes), at `path`:
// the current geometry, or the 128 x 128 small frame when `small`. `palette` holds 256 entries of
// blue, green, red, 0. The rows are staged bottom row first in BitmapBytes.
int WriteDisplayBitmap(const std::string& path, FrameStore& frames, const uint8_t* bytes,
                       const uint8_t (&palette)[256][4], bool small);
// 24-bit bitmap of `bgr` (blue, green, red per pixel, bottom row first) in the current geometry.
int WriteColourBitmap(const std::string& path, const FrameStore& frames, const uint8_t* bgr);
// 8-bit bitmap of a 500 x 290 guider frame: bytes at or below `blackLevel` (0..254) are black, the
// rest are lowered by it, 253 and above stay. With `nonLinear` the palette follows the stretch
// curve of `power`. Staged in BitmapBytes.
int WriteGuiderBitmap(const std::string& path, FrameStore& frames, const uint16_t* guideFrame,
                      int blackLevel, bool nonLinear, double power);

// Every colour builder below works on one of ten slices of rows (slice 10, the bottom rows, down
// to slice 1, the top rows) and writes its output bottom row first. `colourSaturation` is the
// setting 1..9. The display's own colour bytes are built in display/colour_display.h.

// The RGB output planes, 16 bits: red into ColourWorkPlanes[0], blue [1], green [2].
void BuildRgbPlanes(FrameStore& frames, int16_t colourSaturation, int slice);
// The 24-bit blue-green-red bytes of the image, into SaveBytes.
void BuildRgbBytes(FrameStore& frames, int16_t colourSaturation, int slice);
}  // namespace qdm
