#include "processing/colour/colour_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr int32_t kTop = 65535;
constexpr int32_t kLabelRows = 10;

int32_t FirstRow(const FrameStore& frames) {
    return IsLabelled(frames.ImageFrame()) ? kLabelRows : 0;
}

std::size_t At(int32_t x, int32_t y, int32_t width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

struct PlaneRows {
    uint16_t* red;
    uint16_t* blue;
    uint16_t* green;
    uint16_t* luminance;
};

// One 2 x 2 window with its top-left sample at column x. R and C are the mosaic phase of that
// sample: which corner of the window is red. The products fit in 32 bits, so no gain can come out
// negative; the only limit needed is the top one.
template <int32_t RedDivisor, int R, int C>
[[gnu::always_inline]] inline void Window(const uint16_t* top, const uint16_t* bottom, int32_t x,
                                          const PlaneRows& out) {
    const int32_t a = top[x];
    const int32_t b = top[x + 1];
    const int32_t c = bottom[x];
    const int32_t d = bottom[x + 1];
    int32_t red, blue, greens;
    if constexpr (R == 0 && C == 0) {
        red = a, blue = d, greens = b + c;
    } else if constexpr (R == 0) {
        red = b, blue = c, greens = a + d;
    } else if constexpr (C == 0) {
        red = c, blue = b, greens = a + d;
    } else {
        red = d, blue = a, greens = b + c;
    }
    out.red[x] = static_cast<uint16_t>(std::min(red * 60 / RedDivisor, kTop));
    out.blue[x] = static_cast<uint16_t>(std::min(blue * 2, kTop));
    out.green[x] = static_cast<uint16_t>(std::min((greens >> 1) * 60 / 39, kTop));
    // trunc(L x 1.2) exactly, with no floating-point rounding on the way.
    const int32_t luminance = (red + blue + greens / 3) / 3;
    out.luminance[x] = static_cast<uint16_t>(std::min(luminance * 6 / 5, kTop));
}

template <int32_t RedDivisor, int R, int C>
void SynthesizeRow(const uint16_t* top, const uint16_t* bottom, int32_t width,
                   const PlaneRows& out) {
    const int32_t last = width - 1;
    int32_t x = 0;
    for (; x + 1 < last; x += 2) {
        Window<RedDivisor, R, C>(top, bottom, x, out);
        Window<RedDivisor, R, 1 - C>(top, bottom, x + 1, out);
    }
    if (x < last)
        Window<RedDivisor, R, C>(top, bottom, x, out);
    out.red[last] = out.blue[last] = out.green[last] = 0;
    out.luminance[last] = top[last];
}

using RowFunction = void (*)(const uint16_t*, const uint16_t*, int32_t, const PlaneRows&);

template <int32_t RedDivisor>
RowFunction PickRow(int r, int c) {
    if (r == 0)
        return c == 0 ? SynthesizeRow<RedDivisor, 0, 0> : SynthesizeRow<RedDivisor, 0, 1>;
    return c == 0 ? SynthesizeRow<RedDivisor, 1, 0> : SynthesizeRow<RedDivisor, 1, 1>;
}

RowFunction PickRow(int32_t redDivisor, int r, int c) {
    switch (redDivisor) {
        case 37:
            return PickRow<37>(r, c);
        case 39:
            return PickRow<39>(r, c);
        case 40:
            return PickRow<40>(r, c);
        default:
            return PickRow<45>(r, c);
    }
}

}  // namespace

int32_t RedGainDivisor(bool daylight, bool irFilter) {
    if (daylight && irFilter)
        return 39;
    if (daylight)
        return 37;
    return irFilter ? 40 : 45;
}

void SynthesizeColour(FrameStore& frames, Host& host, int32_t pixelOffset, int32_t lineOffset,
                      int32_t redDivisor) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    const uint16_t* image = frames.ImageFrame();
    uint16_t* work = frames.WorkFrame();
    const auto& planes = frames.ColourPlanes();
    const int32_t first = FirstRow(frames);
    const int c = pixelOffset & 1;
    // The rows that get no colour of their own keep their raw samples as luminance, which then
    // goes back into the image unchanged.
    std::memcpy(work, image, At(0, first, width) * 2);
    host.OpenProgress(kSynthesisProgressCaption);
    for (int32_t y = first; y < height - 1; ++y) {
        host.SetProgress(y / 4);
        const int r = (lineOffset ^ (y - first)) & 1;
        const std::size_t row = At(0, y, width);
        const PlaneRows out{planes[0] + row, planes[1] + row, planes[2] + row, work + row};
        PickRow(redDivisor, r, c)(image + row, image + row + width, width, out);
    }
    // The last row has no row below it for a window: no colour, its raw samples as luminance.
    const std::size_t lastRow = At(0, height - 1, width);
    for (std::size_t p = 0; p < 3; ++p)
        std::fill_n(planes[p] + lastRow, width, uint16_t{0});
    std::memcpy(work + lastRow, image + lastRow, static_cast<std::size_t>(width) * 2);
    host.CloseProgress();
}

namespace {

uint16_t Mean(uint16_t p, uint16_t q) {
    return static_cast<uint16_t>((static_cast<int32_t>(p) + q) >> 1);
}

}  // namespace

void ExtractColour(FrameStore& frames, Host& host, SiteColour colour, int32_t pixelOffset,
                   int32_t lineOffset) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    uint16_t* s = frames.ImageFrame();
    const int32_t first = FirstRow(frames);
    // Where red and blue sit in a cell whose top-left sample is at an odd column.
    const int32_t redY = 1 - (lineOffset & 1);
    const int32_t redX = 1 - (pixelOffset & 1);
    auto px = [&](int32_t x, int32_t y) -> uint16_t& { return s[At(x, y, width)]; };
    host.OpenProgress(kExtractionProgressCaption);
    for (int32_t y = first; y < height - 2; y += 2) {
        for (int32_t x = 1; x < width - 2; x += 2) {
            if (colour == SiteColour::Green) {
                for (const int32_t dy : {redY, 1 - redY}) {
                    const int32_t dx = dy == redY ? redX : 1 - redX;
                    px(x + dx, y + dy) = Mean(px(x + dx - 1, y + dy), px(x + dx + 1, y + dy));
                }
                continue;
            }
            const int32_t cy = colour == SiteColour::Red ? redY : 1 - redY;
            const int32_t cx = colour == SiteColour::Red ? redX : 1 - redX;
            const int32_t ox = x + 1 - cx;  // the other column of the cell
            const int32_t oy = y + 1 - cy;  // the other row of the cell
            const int32_t chosenY = y + cy;
            const uint16_t chosen = px(x + cx, chosenY);
            px(ox, chosenY) = Mean(px(ox - 1, chosenY), px(ox + 1, chosenY));
            // On the frame's first row the cell's top row has no row above it: the chosen sample
            // of the bottom row is then the only neighbour there is.
            const int32_t aboveY = oy - 1;
            const uint16_t above = aboveY >= 0 ? px(x + cx, aboveY) : px(x + cx, oy + 1);
            px(x + cx, oy) = Mean(above, px(x + cx, oy + 1));
            const int32_t farY = 2 * oy - chosenY;
            const uint16_t across = farY >= 0 ? px(2 * ox - (x + cx), farY) : chosen;
            px(ox, oy) = Mean(chosen, across);
        }
    }
    host.CloseProgress();
}

void BuildMonoImage(FrameStore& frames, Host& host, MonoSite site) {
    const int32_t width = frames.Geometry.Width;
    const int32_t height = frames.Geometry.Height;
    uint16_t* s = frames.ImageFrame();
    const int32_t rp = site == MonoSite::TopLeftRed || site == MonoSite::TopRightGreen ? 1 : 0;
    const int32_t cp = site == MonoSite::TopRightGreen || site == MonoSite::BottomRightBlue ? 1 : 0;
    host.OpenProgress(kMonoProgressCaption);
    host.SetProgress(20);
    for (int32_t y = rp; y < height; y += 2) {
        uint16_t* row = s + At(0, y, width);
        for (int32_t x = cp; x < width - 1; x += 2) {
            // The last pair of a row has nothing to its right: the left sample stands alone.
            row[x + 1] =
                x + 2 < width ? static_cast<uint16_t>(row[x] / 2 + row[x + 2] / 2) : row[x];
        }
    }
    host.SetProgress(100);
    for (int32_t y = rp + 1; y < height - 1; y += 2) {
        uint16_t* row = s + At(0, y, width);
        const uint16_t* above = row - width;
        const uint16_t* below = row + width;
        for (int32_t x = 0; x < width; ++x)
            row[x] = static_cast<uint16_t>(above[x] / 2 + below[x] / 2);
    }
    host.CloseProgress();
}

}  // namespace qdm
