#pragma once
// From 16-bit samples to what the display shows: the display bytes, the display stretch, the
// colour table of a monochrome picture and the estimates of the sky background level.

#include <array>
#include <cstdint>

namespace qdm {

class FrameStore;
struct DisplayState;

// The focus frame (FocusFrame) and the guiding small frame (packed at the start of ImageFrame):
// 128 x 128 samples.
constexpr int32_t kSmallFrameSide = 128;
constexpr int32_t kSmallFrameSamples = kSmallFrameSide * kSmallFrameSide;

// The four bytes of one bitmap colour-table entry: blue, green, red, 0.
using BitmapPalette = uint8_t[256][4];

// DisplayBytes[i] = high byte of ImageFrame[i] for the first `count` samples.
void FillDisplayBytes(FrameStore& frames, int32_t count);
// The same from `samples`.
void FillDisplayBytes(FrameStore& frames, const uint16_t* samples, int32_t count);

// The smallest byte above 0 among `count` bytes, or 255 when there is none.
uint8_t FindDisplayBlackLevel(const uint8_t* bytes, int32_t count);
// Entry i (0..254) = trunc(255 P x / ((P - 1) x + 1)) with x = i / 255: slope P at the black end.
void BuildStretchTable(double power, std::array<uint16_t, 256>& table);
// Every byte below 253 becomes the low byte of table[max(0, b - black)]; 253..255 stay.
void RemapDisplayBytes(uint8_t* bytes, int32_t count, const std::array<uint16_t, 256>& table,
                       uint8_t black);
// The display stretch of a monochrome picture, run before its colour table is built: sets
// DisplayBlackLevel and StretchTable and remaps the display bytes in place.
void ApplyDisplayStretch(FrameStore& frames, DisplayState& display);

// The level curve above the background L: 0 for i <= L, else trunc((i - L)^0.3 x 255^0.7), not
// held to 255 (the colour display clamps after weighting).
void BuildContrastLevels(int32_t backgroundLevel, std::array<int32_t, 256>& levels);
// The contrast curve C: the levels held to 255.
void BuildContrastCurve(int32_t backgroundLevel, std::array<uint8_t, 256>& curve);
// The 256-entry colour table of a monochrome display bitmap: grey or false colour, with or without
// the contrast curve, according to AutoContrast, FalseColour, DisplayStretch and FocusDisplay.
void BuildDisplayPalette(const FrameStore& frames, const DisplayState& display,
                         BitmapPalette& palette);

// The sky level from the band of rows 50 to 249: the most populated high-byte bin of ImageFrame
// samples 69,500..347,499 (full) or 34,750..173,749 (binned), lower bin on equal counts. Leaves
// the counts in DisplayHistogram.
int32_t BandBackgroundLevel(FrameStore& frames);
// The most populated high-byte bin of `count` ImageFrame samples from index `first`, lower bin on
// equal counts. Leaves the counts in DisplayHistogram.
int32_t RangeBackgroundLevel(FrameStore& frames, std::size_t first, std::size_t count);
// The sky level from the frame's interior (rows 11..Height-6, columns 5..Width-6): the mean of the
// three most populated bins, a missing bin counting as 0. Leaves the counts in DisplayHistogram.
int32_t InteriorBackgroundLevel(FrameStore& frames);

}  // namespace qdm
