#include "camera/readout_decode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"

namespace qdm {
namespace {

constexpr int32_t kOutWidth = 696;
constexpr int32_t kOutHeight = 520;
constexpr std::size_t kOutSamples = static_cast<std::size_t>(kOutWidth) * kOutHeight;

void CopyRow(const uint8_t* reply, std::size_t samples, uint16_t* to) {
    std::memcpy(to, reply, samples * 2);
    LittleEndianToNative(to, samples);
}

}  // namespace

void DecodeSamples(const uint8_t* reply, std::size_t samples, uint16_t* image) {
    CopyRow(reply, samples, image);
}

void Decode3x3(const uint8_t* reply, uint16_t* work, uint16_t* image) {
    constexpr int32_t sw = 464;
    constexpr int32_t sh = 346;
    CopyRow(reply, static_cast<std::size_t>(sw) * sh, work);
    // The column positions are the same on every row.
    std::array<int32_t, kOutWidth> xi{};
    std::array<float, kOutWidth> xf{};
    for (int32_t x = 0; x < kOutWidth; ++x) {
        const float xs = static_cast<float>(x) / 1.5f;
        xi[x] = static_cast<int32_t>(xs);
        xf[x] = xs - static_cast<float>(xi[x]);
    }
    for (int32_t y = 0; y < kOutHeight; ++y) {
        const float ys = static_cast<float>(y) / 1.5028902f;
        const auto yi = static_cast<int32_t>(ys);
        const float yf = ys - static_cast<float>(yi);
        const int32_t lower = y == kOutHeight - 1 ? yi : yi + 1;
        const uint16_t* up = work + static_cast<std::size_t>(yi) * sw;
        const uint16_t* down = work + static_cast<std::size_t>(lower) * sw;
        uint16_t* out = image + static_cast<std::size_t>(y) * kOutWidth;
        for (int32_t x = 0; x < kOutWidth; ++x) {
            const int32_t i = xi[x];
            const int32_t right = std::min(i + 1, sw - 1);
            const float a = up[i];
            const float b = up[right];
            const float c = down[i];
            const float d = down[right];
            const float t = (b - a) * xf[x] + a;
            const float u = (d - c) * xf[x] + c;
            const float r = (u - t) * yf + t;
            out[x] = r >= 65535.0f ? uint16_t{65535} : static_cast<uint16_t>(r);
        }
    }
}

void Decode4x4(const uint8_t* reply, uint16_t* image) {
    constexpr int32_t sw = 348;
    constexpr int32_t sh = 260;
    std::array<uint16_t, sw> row{};
    for (int32_t k = 0; k < sh; ++k) {
        CopyRow(reply + static_cast<std::size_t>(k) * sw * 2, sw, row.data());
        uint16_t* d = image + static_cast<std::size_t>(2 * k) * kOutWidth;
        for (int32_t m = 0; m < sw - 1; ++m) {
            d[2 * m] = row[m];
            d[2 * m + 1] = static_cast<uint16_t>(row[m] / 2 + row[m + 1] / 2);
        }
        d[2 * (sw - 1)] = row[sw - 1];
        d[kOutWidth - 1] = row[sw - 1];
    }
    for (int32_t i = 1; i < kOutHeight - 1; i += 2) {
        uint16_t* d = image + static_cast<std::size_t>(i) * kOutWidth;
        const uint16_t* above = d - kOutWidth;
        const uint16_t* below = d + kOutWidth;
        for (int32_t x = 0; x < kOutWidth; ++x)
            d[x] = static_cast<uint16_t>(above[x] / 2 + below[x] / 2);
    }
    std::memcpy(image + static_cast<std::size_t>(kOutHeight - 1) * kOutWidth,
                image + static_cast<std::size_t>(kOutHeight - 2) * kOutWidth, kOutWidth * 2);
}

void DecodeSubFrame(int16_t subFrameChoice, const uint8_t* reply, uint16_t* image) {
    if (subFrameChoice != 3 && subFrameChoice != 4) {
        CopyRow(reply, kOutSamples, image);
        return;
    }
    const int32_t width = subFrameChoice == 3 ? 464 : 348;
    const int32_t rows = subFrameChoice == 3 ? 347 : 260;
    const int32_t top = subFrameChoice == 3 ? 86 : 130;
    const int32_t left = (kOutWidth - width) / 2;
    std::memset(image, 0, kOutSamples * 2);
    for (int32_t k = 0; k < rows; ++k) {
        CopyRow(reply + static_cast<std::size_t>(k) * width * 2, static_cast<std::size_t>(width),
                image + static_cast<std::size_t>(top + k) * kOutWidth + left);
    }
}

void DecodeFocusFrame(const uint8_t* reply, uint16_t* image) {
    CopyRow(reply, 128 * 128, image);
}

void AnalyseFocusFrame(const uint16_t* f, FocusAnalysis& analysis) {
    constexpr int32_t stride = 128;
    std::array<int32_t, 256> histogram{};
    uint16_t maximum = 0;
    int32_t peakRow = 0;
    int32_t peakColumn = 0;
    for (int32_t i = 12; i <= 125; ++i) {
        for (int32_t j = 5; j <= 125; ++j) {
            const uint16_t v = f[i * stride + j];
            ++histogram[v / 256];
            // A lone hot pixel has no bright sample above it and cannot become the peak.
            if (v > maximum && f[(i - 1) * stride + j] > maximum) {
                maximum = v;
                peakRow = i;
                peakColumn = j;
            }
        }
    }
    analysis.FocusMax = maximum;
    const int32_t background = static_cast<int32_t>(
        std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const int32_t half = background * 256 + (maximum - background * 256) / 2;
    const uint16_t* row = f + peakRow * stride;
    for (int32_t j = peakColumn; j >= 3; --j) {
        if (row[j] > half)
            analysis.leftEdge = j;
    }
    for (int32_t j = peakColumn; j <= 125; ++j) {
        if (row[j] > half)
            analysis.rightEdge = j;
    }
    analysis.FocusFwhm = static_cast<int16_t>(analysis.rightEdge - analysis.leftEdge + 1);
}

void ApplyGuideGain(uint16_t* image, int32_t focusStretch, bool displayToggle) {
    if (displayToggle || focusStretch < 12 || focusStretch > 15)
        return;
    const uint32_t gain = 1u << (16 - focusStretch);
    for (std::size_t i = 0; i < 25'600; ++i)
        image[i] = static_cast<uint16_t>(std::min<uint32_t>(image[i] * gain, 65535));
}

void WidenGuiderFrame(const uint8_t* reply, bool binned, uint16_t* guide) {
    constexpr int32_t w = 500;
    constexpr int32_t h = 290;
    if (!binned) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            guide[i] = static_cast<uint16_t>(reply[i] << 8);
        return;
    }
    constexpr int32_t bw = 250;
    constexpr int32_t bh = 145;
    for (int32_t k = 0; k < bh; ++k) {
        const uint8_t* s = reply + static_cast<std::size_t>(k) * bw;
        uint16_t* d = guide + static_cast<std::size_t>(2 * k) * w;
        for (int32_t m = 0; m < bw; ++m) {
            const int32_t next = std::min(m + 1, bw - 1);
            d[2 * m] = static_cast<uint16_t>(s[m] << 8);
            d[2 * m + 1] = static_cast<uint16_t>((s[m] / 2 + s[next] / 2) << 8);
        }
    }
    for (int32_t k = 0; k < bh - 1; ++k) {
        uint16_t* d = guide + static_cast<std::size_t>(2 * k + 1) * w;
        const uint16_t* above = d - w;
        const uint16_t* below = d + w;
        for (int32_t x = 0; x < w; ++x) {
            const int hi = (above[x] >> 8) / 2 + (below[x] >> 8) / 2;
            const int lo = (above[x] & 0xFF) / 2 + (below[x] & 0xFF) / 2;
            d[x] = static_cast<uint16_t>((hi << 8) + lo);
        }
    }
    std::memcpy(guide + static_cast<std::size_t>(h - 1) * w,
                guide + static_cast<std::size_t>(h - 2) * w, w * 2);
}

void CleanGuiderFrame(uint16_t* guide, uint16_t* scratch, const GuiderCleaning& cleaning) {
    constexpr int32_t w = 500;
    constexpr int32_t h = 290;
    constexpr std::size_t n = static_cast<std::size_t>(w) * h;
    if (cleaning.applyDark && !cleaning.takingDark && cleaning.dark != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            const int32_t d = static_cast<int32_t>(guide[i]) - cleaning.dark[i];
            guide[i] = static_cast<uint16_t>(d > 0 ? d : 0);
        }
    }
    if (!cleaning.median)
        return;
    std::memcpy(scratch, guide, n * 2);
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            std::array<uint16_t, 9> v{};
            int k = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx)
                    v[k++] = guide[(y + dy) * w + x + dx];
            }
            const uint16_t centre = v[4];
            const int32_t minimum = std::min<int32_t>(65000, *std::min_element(v.begin(), v.end()));
            const int32_t maximum = *std::max_element(v.begin(), v.end());
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            const int32_t median = v[4];
            const auto spread = static_cast<int32_t>(0.6 * (maximum - minimum));
            scratch[y * w + x] =
                spread >= std::abs(median - centre) ? centre : static_cast<uint16_t>(median);
        }
    }
    std::memcpy(guide, scratch, n * 2);
}

}  // namespace qdm
