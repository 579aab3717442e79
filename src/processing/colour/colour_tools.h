#pragma once
// The colour correction tools that work on the three colour planes of a colour image: colour
// balance, chromatism, overload smoothing, the low-pass colour filter and histogram balance.
// None of them touches the display. Histogram balance takes the colour undo copy itself, while it
// counts the planes; for the others the command takes it first.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qdm {

class FrameStore;
class Host;

// The planes by their index in FrameStore::ColourPlanes().
constexpr std::size_t kRedPlane = 0;
constexpr std::size_t kBluePlane = 1;
constexpr std::size_t kGreenPlane = 2;

// ---- Colour balance

struct PlaneBalance {
    int32_t start = 0;  // -10..100
    int32_t min = 0;    // -10..255
    int32_t max = 255;  // up to 300
};
constexpr bool IsNeutral(const PlaneBalance& b) {
    return b.start == 0 && b.min == 0 && b.max == 255;
}

// Balances one plane of `count` samples. A positive Start darkens by Start x 256 and the plane's
// Min and Max are then ignored; otherwise a negative Min first lifts the samples, and Min..Max is
// stretched over the full scale through `table` (65,536 entries of scratch). A Max not above Min
// (a table with no ramp) sends everything from Min up to full scale.
void BalancePlane(uint16_t* plane, std::size_t count, PlaneBalance balance, uint16_t* table);

// Balances the three planes in the order blue, red, green, with the progress positions 0, 80 and
// 160. `balance` is indexed like ColourPlanes().
void BalanceColours(FrameStore& frames, Host& host, const std::array<PlaneBalance, 3>& balance);

// ---- Plane histograms

using PlaneHistogram = std::array<uint32_t, 128>;

// 128 bins of sample / 512, over the samples after the label rows up to PixelCount.
void CountPlaneHistogram(const FrameStore& frames, std::size_t plane, PlaneHistogram& histogram);
// The first bin from 1 to 126 holding more than 4000 samples; 1 when none does.
int32_t HistogramFoot(const PlaneHistogram& histogram);

// ---- Chromatism

struct ChromatismShifts {
    int32_t redHorizontal = 0;  // each -3..3
    int32_t redVertical = 0;
    int32_t blueHorizontal = 0;
    int32_t blueVertical = 0;
};

// Moves the red and blue planes: a sample takes the value `shift` columns (then rows) further on,
// and keeps its own where that falls outside the frame. The label rows of a labelled image stay.
// Reads the old planes from ColourUndoPlanes, so the undo copy must have been taken just before.
void ShiftChromatism(FrameStore& frames, const ChromatismShifts& shifts);

// ---- Low-pass and overload smoothing

enum class LowPassKernel { Small3x3, Large5x5 };
// One pass of the kernel over each plane; samples within the kernel's reach of an edge keep
// their values. Uses ColourWorkPlanes as the destination.
void LowPassColour(FrameStore& frames, LowPassKernel kernel);

// The three passes of overload smoothing over the planes and the luminance image.
void SmoothColourOverload(FrameStore& frames);

// ---- Histogram balance

// Which plane histogram balance raises, and by how much, from the three feet.
struct HistogramRaise {
    std::size_t plane;
    uint16_t offset;
};
HistogramRaise ChooseHistogramRaise(int32_t redFoot, int32_t greenFoot, int32_t blueFoot);
// Takes the undo copy while it counts the plane histograms, then raises the plane that lies
// furthest below the others.
HistogramRaise BalanceColourHistogram(FrameStore& frames);

}  // namespace qdm
