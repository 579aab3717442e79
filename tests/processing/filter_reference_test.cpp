// The unsharp mask and the conditional median against plain implementations of their rules,
// written here the slow, literal way: a box sum slid one column at a time with a division in
// floating point, and a median found by taking the largest remaining sample n / 2 + 1 times.
// Whole frames are compared, borders and label band included, over every radius and power the
// dialogs and the automatic processing can ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame_store.h"
#include "core/quiet_host.h"
#include "processing/convolve.h"
#include "processing/filters.h"

namespace qdm {
namespace {

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples;
    int32_t At(int32_t x, int32_t y) const {
        return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
    }
    uint16_t& Ref(int32_t x, int32_t y) {
        return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
    }
};

// A sky with everything the rules treat specially: smooth noise, hot and cold pixels, runs of
// equal samples (ties), saturated stretches and patches above 65,000 (where the window's
// minimum stops at 65,000), and hard edges.
Frame MakeSky(int32_t width, int32_t height, uint32_t seed, bool labelled) {
    Frame f{width, height, std::vector<uint16_t>(static_cast<std::size_t>(width) * height)};
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t kind = next() % 100;
            const int32_t block = ((x / 23) + (y / 17)) % 6;
            uint32_t v;
            if (block == 0)
                v = 65535 - next() % 3 * 200;  // bright: 65,535, 65,335 or 65,135
            else if (block == 1)
                v = 1000 + next() % 3;  // almost flat: many equal samples
            else if (kind < 70)
                v = 1500 + next() % 400;
            else if (kind < 80)
                v = next() % 65536;
            else if (kind < 85)
                v = 65535;
            else if (kind < 90)
                v = 0;
            else
                v = 20000 + (static_cast<uint32_t>(x) * 37u) % 3000;
            f.Ref(x, y) = static_cast<uint16_t>(v);
        }
    }
    // Samples 4 and 5 adding up to 34 mark a labelled image; anything else does not.
    f.Ref(4, 0) = labelled ? 30 : 1000;
    f.Ref(5, 0) = labelled ? 4 : 1000;
    return f;
}

// The literal unsharp mask: a box sum over the rows y - r..y + r, started at columns 0..2r and
// slid right, its mean taken in floating point and truncated.
Frame ReferenceUnsharp(const Frame& in, int32_t r, int32_t p) {
    Frame out = in;
    const bool labelled = in.At(4, 0) + in.At(5, 0) == 34;
    const int32_t lastColumn = in.width - 1;
    const double area = (2.0 * r + 1) * (2.0 * r + 1);
    for (int32_t y = r + (labelled ? 10 : 0); y <= in.height - r - 1; ++y) {
        int64_t s = 0;
        for (int32_t j = y - r; j <= y + r; ++j)
            for (int32_t i = 0; i <= 2 * r; ++i)
                s += in.At(i, j);
        for (int32_t x = r; x <= lastColumn - r - 1; ++x) {
            const auto m = static_cast<int64_t>(static_cast<double>(s) / area);
            const int64_t c = in.At(x, y);
            const int64_t v = c + (c - m) * p;
            out.Ref(x, y) = v > 65280 ? 65535 : v < 0 ? 0 : static_cast<uint16_t>(v);
            for (int32_t j = y - r; j <= y + r; ++j)
                s += in.At(x + r + 1, j) - in.At(x - r, j);
        }
    }
    return out;
}

// The literal fixed-kernel filter: every weighted sum in whole numbers, divided in C's way
// (toward zero) and held to 0..65,535 with everything above 65,280 at 65,535.
Frame ReferenceConvolve(const Frame& in, const ConvolutionKernel& k) {
    Frame out = in;
    const bool labelled = in.At(4, 0) + in.At(5, 0) == 34;
    const int32_t d = k.halfSize;
    const int32_t side = 2 * d + 1;
    for (int32_t y = d + (labelled ? 10 : 0); y < in.height - d; ++y)
        for (int32_t x = d; x < in.width - d; ++x) {
            int64_t s = 0;
            for (int32_t r = 0; r < side; ++r)
                for (int32_t c = 0; c < side; ++c)
                    s += static_cast<int64_t>(k.weights[static_cast<std::size_t>(r * side + c)]) *
                         in.At(x - d + c, y - d + r);
            const int64_t v = s / k.divisor;
            out.Ref(x, y) = v > 65280 ? 65535 : v < 0 ? 0 : static_cast<uint16_t>(v);
        }
    return out;
}

// Per sample of the filtered area: the window's maximum, median and minimum as the median rule
// finds them, power aside, so that one pass serves every power.
struct WindowStats {
    std::vector<int32_t> highest, median, lowest;
};

WindowStats ReferenceWindows(const Frame& in, int32_t r) {
    WindowStats w;
    const std::size_t count = static_cast<std::size_t>(in.width) * in.height;
    w.highest.assign(count, -1);
    w.median.assign(count, -1);
    w.lowest.assign(count, -1);
    const std::size_t n = static_cast<std::size_t>((2 * r + 1) * (2 * r + 1));
    std::vector<int32_t> window(n);
    for (int32_t y = r; y < in.height - r; ++y) {
        for (int32_t x = r; x < in.width - r; ++x) {
            std::size_t k = 0;
            int32_t lowest = 65000;
            for (int32_t j = y - r; j <= y + r; ++j)
                for (int32_t i = x - r; i <= x + r; ++i) {
                    window[k++] = in.At(i, j);
                    lowest = std::min(lowest, in.At(i, j));
                }
            // n / 2 + 1 passes, each taking the largest remaining sample (the later of equals)
            // and zeroing it: the first is the maximum, the last the median.
            int32_t first = 0;
            int32_t last = 0;
            for (std::size_t pass = 0; pass <= n / 2; ++pass) {
                std::size_t at = 0;
                for (std::size_t i = 1; i < n; ++i)
                    if (window[i] >= window[at])
                        at = i;
                if (pass == 0)
                    first = window[at];
                last = window[at];
                window[at] = 0;
            }
            const std::size_t index = static_cast<std::size_t>(y) * in.width + x;
            w.highest[index] = first;
            w.median[index] = last;
            w.lowest[index] = lowest;
        }
    }
    return w;
}

Frame ReferenceMedian(const Frame& in, const WindowStats& w, int32_t r, int32_t q) {
    Frame out = in;
    const bool labelled = in.At(4, 0) + in.At(5, 0) == 34;
    for (int32_t y = r + (labelled ? 10 : 0); y < in.height - r; ++y) {
        for (int32_t x = r; x < in.width - r; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * in.width + x;
            const auto limit = static_cast<int32_t>(
                static_cast<double>(w.highest[index] - w.lowest[index]) * q * 0.1);
            if (limit < std::abs(w.median[index] - in.At(x, y)))
                out.Ref(x, y) = static_cast<uint16_t>(w.median[index]);
        }
    }
    return out;
}

class RecordingHost : public QuietHost {
  public:
    void OpenProgress(std::string_view text) override {
        caption = text;
        positions.clear();
        open = true;
    }
    void SetProgress(int position) override { positions.push_back(position); }
    void CloseProgress() override { open = false; }

    std::string caption;
    std::vector<int> positions;
    bool open = false;
};

// The bar follows the rows filtered: row / 2 binned, row / 4 full, each position once.
std::vector<int> RowPositions(int32_t first, int32_t end, bool binned) {
    std::vector<int> positions;
    for (int32_t y = first; y < end; ++y)
        if (const int position = y / (binned ? 2 : 4);
            positions.empty() || positions.back() != position)
            positions.push_back(position);
    return positions;
}

class FilterReferenceTest : public ::testing::Test {
  protected:
    void Load(const Frame& f) {
        frames.BinnedMode = f.width == kBinnedWidth ? 1 : 0;
        SetGeometry(frames);
        std::copy(f.samples.begin(), f.samples.end(), frames.ImageFrame());
    }
    // The first sample where the image differs from `want`, or "" when none does.
    std::string FirstDifference(const Frame& want) {
        for (int32_t y = 0; y < want.height; ++y)
            for (int32_t x = 0; x < want.width; ++x) {
                const int32_t got =
                    frames.ImageFrame()[static_cast<std::size_t>(y) * want.width + x];
                if (got != want.At(x, y))
                    return "at " + std::to_string(x) + "," + std::to_string(y) + ": got " +
                           std::to_string(got) + ", want " + std::to_string(want.At(x, y));
            }
        return "";
    }
    bool UndoHolds(const Frame& f) {
        return std::equal(f.samples.begin(), f.samples.end(), frames.UndoFrame());
    }

    FrameStore frames;
    RecordingHost host;
};

struct Shape {
    int32_t width, height;
    bool labelled;
};

TEST_F(FilterReferenceTest, UnsharpMaskMatchesTheSlidingBoxAtEveryRadiusAndPower) {
    const std::vector<Shape> shapes = {{kBinnedWidth, kBinnedHeight, false},
                                       {kBinnedWidth, kBinnedHeight, true},
                                       {kFullWidth, kFullHeight, false},
                                       {kFullWidth, kFullHeight, true}};
    uint32_t seed = 5;
    for (const Shape& shape : shapes) {
        const Frame sky = MakeSky(shape.width, shape.height, ++seed, shape.labelled);
        const bool binned = shape.width == kBinnedWidth;
        for (int32_t r = 1; r <= 7; ++r) {
            // Every power on the binned frames; the full ones take the weakest and strongest.
            for (int32_t p = 1; p <= 7; p += binned ? 1 : 6) {
                Load(sky);
                UnsharpMask(frames, host, r, p);
                EXPECT_EQ(FirstDifference(ReferenceUnsharp(sky, r, p)), "")
                    << shape.width << (shape.labelled ? " labelled" : "") << " radius " << r
                    << " power " << p;
                EXPECT_TRUE(UndoHolds(sky));
                EXPECT_EQ(host.positions,
                          RowPositions(r + (shape.labelled ? 10 : 0), shape.height - r, binned));
                EXPECT_EQ(host.caption, "UNSHARP MASK PROGRESS");
                EXPECT_FALSE(host.open);
            }
        }
    }
}

TEST_F(FilterReferenceTest, MedianMatchesTheSelectionAtEveryRadiusAndPower) {
    const std::vector<Shape> shapes = {{kBinnedWidth, kBinnedHeight, false},
                                       {kBinnedWidth, kBinnedHeight, true},
                                       {kFullWidth, kFullHeight, true}};
    uint32_t seed = 17;
    for (const Shape& shape : shapes) {
        const Frame sky = MakeSky(shape.width, shape.height, ++seed, shape.labelled);
        const bool binned = shape.width == kBinnedWidth;
        for (int32_t r = 1; r <= 3; ++r) {
            if (!binned && r == 3)
                continue;  // the literal selection over 49 samples is slow on a full frame
            const WindowStats windows = ReferenceWindows(sky, r);
            for (int32_t q = 1; q <= 10; q += binned ? 1 : 9) {
                Load(sky);
                MedianFilter(frames, host, r, q);
                EXPECT_EQ(FirstDifference(ReferenceMedian(sky, windows, r, q)), "")
                    << shape.width << (shape.labelled ? " labelled" : "") << " radius " << r
                    << " power " << q;
                EXPECT_TRUE(UndoHolds(sky));
                EXPECT_EQ(host.positions,
                          RowPositions(r + (shape.labelled ? 10 : 0), shape.height - r, binned));
                EXPECT_EQ(host.caption, "MEDIAN FILTER PROGRESS");
                EXPECT_FALSE(host.open);
            }
        }
    }
}

TEST_F(FilterReferenceTest, KernelFiltersMatchTheWholeNumberSums) {
    const std::vector<Shape> shapes = {{kBinnedWidth, kBinnedHeight, true},
                                       {kFullWidth, kFullHeight, false},
                                       {kFullWidth, kFullHeight, true}};
    uint32_t seed = 41;
    for (const Shape& shape : shapes) {
        const Frame sky = MakeSky(shape.width, shape.height, ++seed, shape.labelled);
        const bool binned = shape.width == kBinnedWidth;
        for (const ConvolutionKernel* kernel :
             {&kLowPassKernel, &kGaussianKernel, &kHighPassLowKernel, &kHighPassHighKernel,
              &kSmootherSharperKernel, &kBasReliefKernel}) {
            Load(sky);
            Convolve(frames, host, *kernel);
            EXPECT_EQ(FirstDifference(ReferenceConvolve(sky, *kernel)), "")
                << shape.width << (shape.labelled ? " labelled " : " ") << kernel->history;
            EXPECT_TRUE(UndoHolds(sky));
            EXPECT_EQ(host.positions, RowPositions(kernel->halfSize + (shape.labelled ? 10 : 0),
                                                   shape.height - kernel->halfSize, binned));
            EXPECT_FALSE(host.open);
        }
    }
}

// Windows where the conditional rule is decided by one unit: a flat ground, one sample `spread`
// above it in a corner of the window (so the ground is the median), and the centre. A centre
// exactly the limit away from the median keeps its value; one unit further it is replaced.
TEST_F(FilterReferenceTest, MedianRuleDecidesOnTheTruncatedLimit) {
    struct Case {
        int32_t radius, power;
        uint16_t ground, spread, centre;
        bool replaced;
    };
    const std::vector<Case> cases = {
        // Range 1,000 at power 0.3: limit 300.
        {1, 3, 2000, 1000, 2300, false},
        {1, 3, 2000, 1000, 2301, true},
        // Below the ground the centre widens the range: 1,428 x 0.3 = 428.4, 1,429 x 0.3 = 428.7.
        {1, 3, 2000, 1000, 1572, false},
        {1, 3, 2000, 1000, 1571, true},
        {2, 7, 2000, 1000, 2700, false},
        {2, 7, 2000, 1000, 2701, true},
        {3, 1, 3000, 1000, 3100, false},
        {3, 1, 3000, 1000, 3101, true},
        {3, 10, 3000, 1000, 3999, false},
        // Above 65,000 the minimum stays at 65,000: range 400, not 300, so 0.8 keeps the centre
        // (limit 320) and 0.7 replaces it (limit 280).
        {1, 8, 65100, 0, 65400, false},
        {1, 7, 65100, 0, 65400, true},
        {2, 8, 65100, 0, 65400, false},
    };
    for (const auto& c : cases) {
        Frame f{kBinnedWidth, kBinnedHeight,
                std::vector<uint16_t>(static_cast<std::size_t>(kBinnedWidth) * kBinnedHeight,
                                      c.ground)};
        f.Ref(100, 100) = c.centre;
        f.Ref(100 + c.radius, 100 + c.radius) = static_cast<uint16_t>(c.ground + c.spread);
        Load(f);
        MedianFilter(frames, host, c.radius, c.power);
        EXPECT_EQ(frames.ImageFrame()[100 * kBinnedWidth + 100], c.replaced ? c.ground : c.centre)
            << "radius " << c.radius << " power " << c.power << " centre " << c.centre;
    }
}

// The work frame may hold something of its own (a merge accumulates there, and the automatic
// processing runs a kernel filter between two frames of a merged series): no filter touches it.
TEST_F(FilterReferenceTest, FiltersLeaveTheWorkFrameAsItWas) {
    const Frame sky = MakeSky(kFullWidth, kFullHeight, 3, false);
    uint16_t* work = frames.WorkFrame();
    for (std::size_t i = 0; i < kFrameSamples; ++i)
        work[i] = static_cast<uint16_t>(i * 7919);
    const std::vector<uint16_t> before(work, work + kFrameSamples);
    Load(sky);
    UnsharpMask(frames, host, 3, 2);
    MedianFilter(frames, host, 2, 6);
    Convolve(frames, host, kHighPassLowKernel);
    Convolve(frames, host, kGaussianKernel);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frames.WorkFrame()));
}

// The gradient filter against its surface in floating point, as the rule reads: the four corner
// patches are painted at known levels, so their modes are known here, and the rest is the sky
// above, which brings samples just above, on and below the surface everywhere.
TEST_F(FilterReferenceTest, GradientMatchesTheSurfaceInFloatingPoint) {
    struct Corners {
        int32_t tl, tr, bl, br;  // patch levels, multiples of 16
    };
    const Corners corners[] = {{1600, 3200, 2400, 5008}, {48000, 16, 16, 32}, {800, 800, 800, 800}};
    for (const Shape shape :
         {Shape{kFullWidth, kFullHeight, false}, Shape{kBinnedWidth, kBinnedHeight, true}}) {
        const int32_t scale = shape.width == kBinnedWidth ? 1 : 2;
        for (const Corners& c : corners) {
            Frame sky = MakeSky(shape.width, shape.height, 11, shape.labelled);
            const auto paint = [&](int32_t left, int32_t top, int32_t level) {
                for (int32_t y = top * scale; y < (top + 40) * scale; ++y)
                    for (int32_t x = left * scale; x < (left + 40) * scale; ++x)
                        sky.Ref(x, y) = static_cast<uint16_t>(level);
            };
            paint(20, 10, c.tl);
            paint(600, 10, c.tr);
            paint(20, 450, c.bl);
            paint(600, 450, c.br);
            const int32_t lowest = std::min({c.tl, c.tr, c.bl, c.br});
            const double tl = c.tl - lowest, tr = c.tr - lowest, bl = c.bl - lowest,
                         br = c.br - lowest;
            const double w = shape.width, h = shape.height, pixels = w * h;
            Frame want = sky;
            for (int32_t y = shape.labelled ? 10 : 0; y < shape.height; ++y)
                for (int32_t x = 0; x < shape.width; ++x) {
                    const double b = ((h - y) * (w - x) * tl + (h - y) * x * tr + y * (w - x) * bl +
                                      y * x * br) /
                                     pixels;
                    const int32_t v = sky.At(x, y);
                    want.Ref(x, y) = v > b ? static_cast<uint16_t>(v - b) : uint16_t{0};
                }
            Load(sky);
            GradientFilter(frames, host);
            EXPECT_EQ(FirstDifference(want), "") << shape.width << " corners " << c.tl;
            EXPECT_TRUE(UndoHolds(sky));
        }
    }
}

}  // namespace
}  // namespace qdm
