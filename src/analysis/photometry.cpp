/*
 * Sums frame samples under a square mask and turns them into the photometry window's text.
 * PickPhotometry checks that the mask lies on the frame, sums it with MaskSum and stores the sum
 * in the slot that Selection names. StartPhotometry and ChangeMask clear slots, and
 * PhotometryFields reads them back as means and a magnitude difference.
 */
#include "analysis/photometry.h"

#include <cmath>
#include <cstdio>

#include "core/host.h"
#include "core/messages.h"

namespace qdm {
namespace {

// snprintf into 48 bytes cuts any longer text to 47 characters.
std::string Format(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int32_t MaskSum(const FrameStore& frames, IntPair at, int32_t radius) {
    const FrameGeometry& g = frames.Geometry;
    const uint16_t* image = frames.ImageFrame();
    int32_t sum = 0;
    // Radius 0 sums one sample and radius 2 a 5 x 5 square of 25; each row starts Width samples
    // past the one above.
    for (int32_t y = at.y - radius; y <= at.y + radius; ++y) {
        const uint16_t* row = image + static_cast<std::size_t>(y) * g.Width;
        for (int32_t x = at.x - radius; x <= at.x + radius; ++x)
            sum += row[x];
    }
    return sum;
}

// Unlike ChangeMask, a start also clears the cursor, its value and the background choice;
// Selection and Probe are left as they were.
void StartPhotometry(AnalysisState& a) {
    a.Comparison = {};
    a.Background = {};
    a.Cursor = {};
    a.ObjectSum = 0;
    a.CursorValue = 0;
    a.LastPicked = {};
    a.BackgroundPicked = 0;
}

void ChangeMask(AnalysisState& a, int32_t& maskRadius, int32_t radius) {
    maskRadius = radius;
    a.ObjectSum = 0;
    a.Comparison = {};
    a.Background = {};
    a.LastPicked = {};
}

bool PickPhotometry(AnalysisState& a, const FrameStore& frames, Host& host, IntPair at,
                    int32_t radius) {
    // The window's own edge test works in window coordinates and so lets a scrolled click put
    // the mask past the last row or column; the mask must lie on the frame to be summed.
    const FrameGeometry& g = frames.Geometry;
    // Radius 2 at x = 1 is refused since 1 - 2 < 0; LastColumn and LastRow lie on the frame, so a
    // mask ending exactly on them is taken.
    if (at.x - radius < 0 || at.y - radius < 0 || at.x + radius > g.LastColumn ||
        at.y + radius > g.LastRow) {
        ShowMessage(host, kMsgOutsideImage);
        return false;
    }
    const int32_t sum = MaskSum(frames, at, radius);
    switch (a.Selection) {
        case 'o':
            a.LastPicked = at;
            a.ObjectSum = sum;
            break;
        case 'c':
            a.Comparison = {at, sum};
            break;
        default:
            a.Background = {at, sum};
            break;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> PhotometryFields(const AnalysisState& a,
                                                                  int32_t radius,
                                                                  int32_t backgroundLevel) {
    const int32_t area = (2 * radius + 1) * (2 * radius + 1);
    // With radius 2 the area is 25: a picked background summing 25000 shows 1000; without one,
    // backgroundLevel 4 shows 1024.
    const int32_t background = a.BackgroundPicked ? a.Background.sum / area : backgroundLevel * 256;
    std::string magnitude;
    const int32_t o = a.ObjectSum;
    const int32_t c = a.Comparison.sum;
    const int32_t b = a.Background.sum;
    // Only with both sums set and the background sum below each is the ratio positive and its
    // logarithm defined; otherwise the field stays empty. Example: o 5000, c 2000, b 1000 give
    // 4000 / 1000 = 4, shown as -1.51.
    if (o != 0 && c != 0 && b < o && b < c) {
        const double ratio = static_cast<double>(o - b) / static_cast<double>(c - b);
        magnitude = Format("%2.2f", -2.5 * std::log10(ratio));
    }
    return {
        {"object-x", std::to_string(a.LastPicked.x)},
        {"object-y", std::to_string(a.LastPicked.y)},
        {"comparison-x", std::to_string(a.Comparison.at.x)},
        {"comparison-y", std::to_string(a.Comparison.at.y)},
        {"background-x", std::to_string(a.Background.at.x)},
        {"background-y", std::to_string(a.Background.at.y)},
        {"object-value", Format("%7.0f", o / area)},
        {"comparison-value", Format("%7.0f", c / area)},
        {"background-value", Format("%7.0f", background)},
        {"magnitude-difference", magnitude},
        {"cursor-x", std::to_string(a.Cursor.x)},
        {"cursor-y", std::to_string(a.Cursor.y)},
        {"cursor-value", Format("%6.0f", a.CursorValue)},
    };
}

}  // namespace qdm
