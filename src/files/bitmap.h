#pragma once
// Bitmap files of the display and the guider, and the RGB planes and bytes of a colour image.

#include <cstdint>
#include <string>

namespace qdm {

struct FrameStore;

// 8-bit palettised bitmap of the display bytes, at `path`. `palette` holds 256 entries of blue,
// green, red, 0. Returns 0, 1 (cannot create), 2 (header not written), 3 (pixels not written).
int WriteDisplayBitmap(const std::string& path, const FrameStore& frames, const uint8_t* bytes,
                       const uint8_t (&palette)[256][4], bool small);
// 24-bit bitmap of `bgr` (bottom row first). Same results.
int WriteColourBitmap(const std::string& path, const FrameStore& frames, const uint8_t* bgr);

// One of ten slices (10 down to 1) of the RGB output planes, into ColourWorkPlanes bottom row
// first. `colourSaturation` is the setting 1..9.
void BuildRgbPlanes(FrameStore& frames, int16_t colourSaturation, int slice);
// One of ten slices of the 24-bit blue-green-red bytes, into SaveBytes bottom row first.
void BuildRgbBytes(FrameStore& frames, int16_t colourSaturation, int slice);

}  // namespace qdm
