#include "processing/filters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

inline uint16_t Held(int32_t v) {
    return v > 65280 ? uint16_t{65535} : v < 0 ? uint16_t{0} : static_cast<uint16_t>(v);
}

// Moves the bar to the row's position (row / 2 binned, row / 4 full) when it changes.
class RowProgress {
  public:
    RowProgress(Host& host, const FrameGeometry& g)
        : host_(host), rowsPerStep_(g.Width == kBinnedWidth ? 2 : 4) {}
    void At(int32_t y) {
        if (const int position = y / rowsPerStep_; position != last_) {
            host_.SetProgress(position);
            last_ = position;
        }
    }

  private:
    Host& host_;
    int32_t rowsPerStep_;
    int last_ = -1;
};

// The middle of nine samples by a fixed network of 19 compare-exchanges, which leaves the window
// in no particular order but puts its median at p[4]: no branches on the data, unlike a selection.
inline int32_t MedianOfNine(std::array<uint16_t, 49>& p) {
    const auto sort = [&p](std::size_t a, std::size_t b) {
        const uint16_t low = std::min(p[a], p[b]);
        p[b] = std::max(p[a], p[b]);
        p[a] = low;
    };
    sort(1, 2), sort(4, 5), sort(7, 8), sort(0, 1), sort(3, 4), sort(6, 7);
    sort(1, 2), sort(4, 5), sort(7, 8), sort(0, 3), sort(5, 8), sort(4, 7);
    sort(3, 6), sort(1, 4), sort(2, 5), sort(4, 7), sort(4, 2), sort(6, 4);
    sort(4, 2);
    return p[4];
}

// The modal bin of sample / 16 over a patch of 40 x 40 samples at (left, top) in binned geometry.
// Full geometry takes the patch at the same place relative to the frame, all of it doubled, so
// that the four patches stay in the frame's four corners.
int32_t PatchMode(const uint16_t* in, const FrameGeometry& g, int32_t left, int32_t top,
                  int32_t firstBin) {
    const int32_t scale = g.Width == kBinnedWidth ? 1 : 2;
    std::array<int32_t, 4096> bins{};
    for (int32_t y = top * scale; y < (top + 40) * scale; ++y)
        for (int32_t x = left * scale; x < (left + 40) * scale; ++x)
            ++bins[in[static_cast<std::size_t>(y) * g.Width + x] >> 4];
    int32_t mode = firstBin;
    for (int32_t bin = firstBin + 1; bin < 4096; ++bin)
        if (bins[static_cast<std::size_t>(bin)] > bins[static_cast<std::size_t>(mode)])
            mode = bin;
    return mode;
}

}  // namespace

void UnsharpMask(FrameStore& frames, Host& host, int32_t radius, int32_t power) {
    WaitCursor wait(host);
    host.OpenProgress(kUnsharpProgressCaption);
    SaveUndo(frames);
    const FrameGeometry& g = frames.Geometry;
    const uint16_t* in = frames.ImageFrame();
    uint16_t* out = frames.WorkFrame();
    CopyFrame(frames, in, out);

    const int32_t r = radius;
    const int32_t width = g.Width;
    const double area = static_cast<double>((2 * r + 1) * (2 * r + 1));
    const auto row = [&](int32_t y) { return in + static_cast<std::size_t>(y) * width; };
    // Column sums over the box's rows, slid down one row at a time, so that each step of the
    // row's box sum adds one column sum and removes one: the cost does not grow with the radius.
    std::array<int32_t, kFullWidth> columns{};
    RowProgress progress(host, g);
    const int32_t first = r + (IsLabelled(in) ? 10 : 0);
    if (first < g.Height - r) {
        for (int32_t j = first - r; j <= first + r; ++j)
            for (int32_t x = 0; x < width; ++x)
                columns[static_cast<std::size_t>(x)] += row(j)[x];
    }
    for (int32_t y = first; y < g.Height - r; ++y) {
        if (y > first) {
            const uint16_t* added = row(y + r);
            const uint16_t* removed = row(y - r - 1);
            for (int32_t x = 0; x < width; ++x)
                columns[static_cast<std::size_t>(x)] += added[x] - removed[x];
        }
        int32_t s = 0;
        for (int32_t c = 0; c <= 2 * r; ++c)
            s += columns[static_cast<std::size_t>(c)];
        const uint16_t* centre = row(y);
        uint16_t* target = out + static_cast<std::size_t>(y) * width;
        for (int32_t x = r; x < g.LastColumn - r; ++x) {
            const auto m = static_cast<int32_t>(s / area);
            const int32_t v = centre[x] + (centre[x] - m) * power;
            target[x] = Held(v);
            s += columns[static_cast<std::size_t>(x + r + 1)] -
                 columns[static_cast<std::size_t>(x - r)];
        }
        progress.At(y);
    }
    CopyFrame(frames, out, frames.ImageFrame());
    host.CloseProgress();
}

std::string UnsharpMaskHistory(int32_t radius, int32_t power) {
    return "Unsharp Mask : rad " + std::to_string(radius) + " ,power " + std::to_string(power);
}

void MedianFilter(FrameStore& frames, Host& host, int32_t radius, int32_t power) {
    WaitCursor wait(host);
    SaveUndo(frames);
    host.OpenProgress(kMedianProgressCaption);
    const FrameGeometry& g = frames.Geometry;
    const uint16_t* in = frames.ImageFrame();
    uint16_t* out = frames.WorkFrame();
    CopyFrame(frames, in, out);

    const int32_t r = radius;
    const int32_t width = g.Width;
    const auto n = static_cast<std::size_t>((2 * r + 1) * (2 * r + 1));
    // The (n / 2 + 1)-th largest sample, whichever of equal samples is taken, is the middle one
    // of the window in order, and the largest taken is the maximum.
    std::array<uint16_t, 49> window;
    RowProgress progress(host, g);
    for (int32_t y = r + (IsLabelled(in) ? 10 : 0); y < g.Height - r; ++y) {
        for (int32_t x = r; x < width - r; ++x) {
            std::size_t k = 0;
            int32_t lowest = 65000;
            int32_t highest = 0;
            for (int32_t j = y - r; j <= y + r; ++j) {
                const uint16_t* row = in + static_cast<std::size_t>(j) * width;
                for (int32_t i = x - r; i <= x + r; ++i) {
                    const uint16_t v = row[i];
                    lowest = std::min<int32_t>(lowest, v);
                    highest = std::max<int32_t>(highest, v);
                    window[k++] = v;
                }
            }
            int32_t median;
            if (n == 9) {
                median = MedianOfNine(window);
            } else {
                std::nth_element(window.begin(),
                                 window.begin() + static_cast<std::ptrdiff_t>(n / 2),
                                 window.begin() + static_cast<std::ptrdiff_t>(n));
                median = window[n / 2];
            }
            const int32_t centre = in[static_cast<std::size_t>(y) * width + x];
            const auto limit =
                static_cast<int32_t>(static_cast<double>(highest - lowest) * power * 0.1);
            if (limit < std::abs(median - centre))
                out[static_cast<std::size_t>(y) * width + x] = static_cast<uint16_t>(median);
        }
        progress.At(y);
    }
    CopyFrame(frames, out, frames.ImageFrame());
    host.CloseProgress();
    host.Repaint();
}

void GradientFilter(FrameStore& frames, Host& host) {
    WaitCursor wait(host);
    SaveUndo(frames);
    const FrameGeometry& g = frames.Geometry;
    uint16_t* image = frames.ImageFrame();
    const int32_t topLeft = PatchMode(image, g, 20, 10, 0);
    const int32_t topRight = PatchMode(image, g, 600, 10, 0);
    const int32_t bottomLeft = PatchMode(image, g, 20, 450, 1);
    const int32_t bottomRight = PatchMode(image, g, 600, 450, 1);
    const int32_t lowest = std::min({topLeft, topRight, bottomLeft, bottomRight});
    const double tl = (topLeft - lowest) * 16.0;
    const double tr = (topRight - lowest) * 16.0;
    const double bl = (bottomLeft - lowest) * 16.0;
    const double br = (bottomRight - lowest) * 16.0;
    const double w = g.Width;
    const double h = g.Height;
    const double pixels = g.PixelCount;
    for (int32_t y = IsLabelled(image) ? 10 : 0; y < g.Height; ++y) {
        uint16_t* row = image + static_cast<std::size_t>(y) * g.Width;
        for (int32_t x = 0; x < g.Width; ++x) {
            const double b =
                ((h - y) * (w - x) * tl + (h - y) * x * tr + y * (w - x) * bl + y * x * br) /
                pixels;
            row[x] = row[x] > b ? static_cast<uint16_t>(row[x] - b) : uint16_t{0};
        }
    }
}

std::string MedianFilterHistory(int32_t radius, int32_t power) {
    char text[64];
    std::snprintf(text, sizeof text, "Median Filter : rad %d ,power %1.1f", radius, power * 0.1);
    return text;
}

}  // namespace qdm
