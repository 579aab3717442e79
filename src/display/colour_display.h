#pragma once
// The display bytes of a colour picture: blue-green-red, bottom row first, built a slice of rows at
// a time into BitmapBytes for the colour display bitmap.

#include <cstdint>

namespace qdm {

class FrameStore;

// Both builders work on one of ten slices of rows (slice 10, the bottom rows, down to slice 1, the
// top rows), as the RGB builders of files/bitmap.h do.

// The blue-green-red display bytes of a colour image from DisplayBytes and the colour planes,
// into BitmapBytes. With AutoContrast the level curve above `backgroundLevel` shapes them.
// `colourSaturation` is the setting 1..9.
void BuildDisplayColourBytes(FrameStore& frames, int16_t colourSaturation, int32_t backgroundLevel,
                             int slice);
// One colour plane's high byte in its own channel (plane 1 red, 2 blue, 3 green, the planes'
// order), or grey display bytes for plane 0, into BitmapBytes.
void BuildPlaneViewBytes(FrameStore& frames, int plane, int slice);

}  // namespace qdm
