#include "processing/colour/colour_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr uint32_t kTop = 65535;
constexpr int32_t kLabelRows = 10;

int32_t FirstRow(const FrameStore& frames) {
    return IsLabelled(frames.ImageFrame()) ? kLabelRows : 0;
}

std::size_t At(int32_t x, int32_t y, int32_t width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

// n / D rounded down, for n below 2^22, in single precision so that the row loop runs on
// vectors. (n + 0.5) / D lies at least 0.5 / D from a whole number, which is more than the two
// roundings on the way can move it for every quotient this file takes (up to about 107,000,
// with D up to 45).
template <uint32_t D>
[[gnu::always_inline]] inline uint32_t Quotient(uint32_t n) {
    constexpr float kInverse = 1.0f / static_cast<float>(D);
    return static_cast<uint32_t>(
        static_cast<int32_t>((static_cast<float>(static_cast<int32_t>(n)) + 0.5f) * kInverse));
}

// The windows of one row. R is the row flag; C the column flag at column 0, toggling with every
// column, so that which corner of a window is red alternates along the row. The selects are
// written without branches so that the loop runs on vectors. The products fit in 32 bits, so no
// gain can come out negative; the only limit needed is the top one.
template <uint32_t RedDivisor, int R, int C>
[[gnu::always_inline]] inline void SynthesizeRow(const uint16_t* __restrict above,
                                                 const uint16_t* __restrict below, int32_t width,
                                                 uint16_t* __restrict reds,
                                                 uint16_t* __restrict blues,
                                                 uint16_t* __restrict greenRow,
                                                 uint16_t* __restrict luminances) {
    const int32_t last = width - 1;
    for (int32_t x = 0; x < last; ++x) {
        const uint32_t a = above[x];
        const uint32_t b = above[x + 1];
        const uint32_t c = below[x];
        const uint32_t d = below[x + 1];
        const bool flip = ((x & 1) ^ C) != 0;
        uint32_t red, blue, greens;
        if constexpr (R == 0) {
            red = flip ? b : a;
            blue = flip ? c : d;
            greens = flip ? a + d : b + c;
        } else {
            red = flip ? d : c;
            blue = flip ? a : b;
            greens = flip ? b + c : a + d;
        }
        reds[x] = static_cast<uint16_t>(std::min(Quotient<RedDivisor>(red * 60), kTop));
        blues[x] = static_cast<uint16_t>(std::min(blue * 2, kTop));
        greenRow[x] = static_cast<uint16_t>(std::min(Quotient<39>((greens >> 1) * 60), kTop));
        // trunc(L x 1.2) exactly: L x 6 / 5 rounded down.
        const uint32_t luminance = Quotient<3>(red + blue + Quotient<3>(greens));
        luminances[x] = static_cast<uint16_t>(std::min(Quotient<5>(luminance * 6), kTop));
    }
    reds[last] = blues[last] = greenRow[last] = 0;
    luminances[last] = above[last];
}

struct RowJob {
    const uint16_t* image;
    uint16_t* red;
    uint16_t* blue;
    uint16_t* green;
    uint16_t* luminance;
    int32_t width;
    int32_t first;
    int32_t end;
    int lineOffset;
    int pixelOffset;
    int32_t redDivisor;
    Host* host;
};

template <uint32_t RedDivisor>
[[gnu::always_inline]] inline void SynthesizeRow(int r, int c, const uint16_t* top,
                                                 const uint16_t* bottom, int32_t width,
                                                 uint16_t* red, uint16_t* blue, uint16_t* green,
                                                 uint16_t* luminance) {
    if (r == 0 && c == 0)
        SynthesizeRow<RedDivisor, 0, 0>(top, bottom, width, red, blue, green, luminance);
    else if (r == 0)
        SynthesizeRow<RedDivisor, 0, 1>(top, bottom, width, red, blue, green, luminance);
    else if (c == 0)
        SynthesizeRow<RedDivisor, 1, 0>(top, bottom, width, red, blue, green, luminance);
    else
        SynthesizeRow<RedDivisor, 1, 1>(top, bottom, width, red, blue, green, luminance);
}

// The rows are separate buffers of the store: nothing written is read. Built for the processor's
// wider vectors as well, picked when the program starts.
[[gnu::target_clones("avx2", "default")]] void SynthesizeRows(const RowJob& job) {
    const int32_t width = job.width;
    for (int32_t y = job.first; y < job.end; ++y) {
        job.host->SetProgress(y / 4);
        const int r = (job.lineOffset ^ (y - job.first)) & 1;
        const int c = job.pixelOffset;
        const std::size_t row = At(0, y, width);
        const uint16_t* top = job.image + row;
        const uint16_t* bottom = top + width;
        uint16_t* red = job.red + row;
        uint16_t* blue = job.blue + row;
        uint16_t* green = job.green + row;
        uint16_t* luminance = job.luminance + row;
        switch (job.redDivisor) {
            case 37:
                SynthesizeRow<37>(r, c, top, bottom, width, red, blue, green, luminance);
                break;
            case 39:
                SynthesizeRow<39>(r, c, top, bottom, width, red, blue, green, luminance);
                break;
            case 40:
                SynthesizeRow<40>(r, c, top, bottom, width, red, blue, green, luminance);
                break;
            default:
                SynthesizeRow<45>(r, c, top, bottom, width, red, blue, green, luminance);
                break;
        }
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
    const RowJob job{image, planes[0],  planes[1],      planes[2], work,       width,
                     first, height - 1, lineOffset & 1, c,         redDivisor, &host};
    SynthesizeRows(job);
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
