/*
 * Renders a simulated sensor's frames. The constructor draws a reproducible star field, hot pixels
 * and a table of normal deviates from one seed. Render builds each window in a float buffer of the
 * sensor's size, then converts it to 16-bit samples. It lays down the background first, then the
 * stars, then the hot pixels, and last adds noise and bias and clamps, all in that buffer. Colour
 * comes from a per-site response on unbinned colour frames and from an averaged response on binned
 * or monochrome ones.
 */
#include "sim/sky.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qdm {
namespace {

// 65536 entries, so 16 random bits index the table directly.
constexpr std::size_t kNormalTable = 1u << 16;

// Cheap per-pixel random numbers for the noise; the seeded stars use std::mt19937.
struct XorShift {
    uint32_t s;
    uint32_t Next() {
        // A zero state would stay zero forever, which is why Render replaces a zero seed with 1.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// The share of a unit-flux profile centred at `centre` that falls on [edge, edge + 1).
double PixelShare(double edge, double centre, double sigma) {
    // Integrates a Gaussian of width sigma over one pixel through the error function. A centre at
    // 0.5 with edge 0 and sigma 1.3 gives about 0.30.
    const double k = 1.0 / (std::sqrt(2.0) * sigma);
    return 0.5 * (std::erf((edge + 1 - centre) * k) - std::erf((edge - centre) * k));
}

}  // namespace

SkyRenderer::SkyRenderer(const SkyOptions& options, int32_t sensorWidth, int32_t sensorHeight,
                         bool colourMatrix)
    : options_(options),
      width_(sensorWidth),
      height_(sensorHeight),
      colour_(colourMatrix),
      signal_(static_cast<std::size_t>(sensorWidth) * sensorHeight),
      normal_(kNormalTable) {
    // All draws come from one generator in a fixed order (stars, hot pixels, then the table), so
    // the same seed gives the same field. Reordering the draws changes every field.
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Star counts rise towards the faint end, as on the sky: a log-uniform draw weighted down.
    const double logBright = std::log(options.brightestFlux);
    const double logFaint = std::log(options.faintestFlux);
    for (int32_t i = 0; i < options.starCount; ++i) {
        SimStar s;
        s.x = unit(random) * width_;
        s.y = unit(random) * height_;
        // pow(u, 0.6) pushes draws towards 1, the faint end. With the defaults, u = 0.5 gives
        // depth 0.66 and a flux of about 6,600.
        const double depth = std::pow(unit(random), 0.6);
        s.flux = std::exp(logBright + (logFaint - logBright) * depth);
        // From blue-white to orange stars.
        const double warmth = unit(random);
        // warmth 0 gives red 0.7 and blue 1.2; warmth 1 gives red 1.3 and blue 0.6.
        s.red = static_cast<float>(0.7 + 0.6 * warmth);
        s.blue = static_cast<float>(1.2 - 0.6 * warmth);
        stars_.push_back(s);
    }
    std::uniform_int_distribution<int32_t> column(0, width_ - 1);
    std::uniform_int_distribution<int32_t> row(0, height_ - 1);
    for (int32_t i = 0; i < options.hotPixels; ++i)
        hot_.push_back(
            {column(random), row(random), static_cast<float>(500 + 20'000 * unit(random))});
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (float& n : normal_)
        n = normal(random);
}

float SkyRenderer::SiteResponse(int32_t sx, int32_t sy, float red, float blue) const {
    if (!colour_)
        return 1.0f;
    // Even row and even column is red, odd and odd is blue, and the other two sites are green at
    // 1.
    const bool oddX = (sx & 1) != 0;
    const bool oddY = (sy & 1) != 0;
    if (!oddX && !oddY)
        return red;
    if (oddX && oddY)
        return blue;
    return 1.0f;
}

void SkyRenderer::Render(int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t xBin,
                         int32_t yBin, double exposureMs, double shiftX, double shiftY,
                         uint32_t frameSeed, uint16_t* out, double starLight) {
    xBin = std::max(xBin, 1);
    yBin = std::max(yBin, 1);
    const int32_t cols = width / xBin;
    const int32_t rows = height / yBin;
    if (cols <= 0 || rows <= 0)
        return;
    const double seconds = std::max(exposureMs, 0.0) / 1000.0;
    const std::size_t n = static_cast<std::size_t>(cols) * rows;
    const float area = static_cast<float>(xBin * yBin);
    // With binning the sites of a bin are summed: their mean response times the area.
    const bool perSite = colour_ && xBin == 1 && yBin == 1;
    auto binResponse = [&](float red, float blue) {
        return colour_ ? (red + blue + 2.0f) / 4.0f : 1.0f;
    };
    // A window bigger than the sensor has nothing to show.
    if (n > signal_.size()) {
        std::fill(out, out + n, uint16_t{0});
        return;
    }
    float* signal = signal_.data();

    // Sky background.
    const auto sky = static_cast<float>(options_.backgroundPerSecond * seconds);
    for (int32_t r = 0; r < rows; ++r) {
        float* line = signal + static_cast<std::size_t>(r) * cols;
        if (perSite) {
            const int32_t sy = y0 + r;
            for (int32_t c = 0; c < cols; ++c)
                line[c] = sky * SiteResponse(x0 + c, sy, kSkyRed, kSkyBlue);
        } else {
            std::fill(line, line + cols, sky * area * binResponse(kSkyRed, kSkyBlue));
        }
    }

    // Stars, each spread over the pixels by its profile integrated over every pixel.
    const double sigmaX = options_.starSigma / xBin;
    const double sigmaY = options_.starSigma / yBin;
    // Reach is 5 sigma plus one: the default sigma of 1.3, unbinned, gives ceil(6.5) + 1 = 8
    // pixels on each side.
    const int32_t reachX = static_cast<int32_t>(std::ceil(5 * sigmaX)) + 1;
    const int32_t reachY = static_cast<int32_t>(std::ceil(5 * sigmaY)) + 1;
    double shareX[64];
    double shareY[64];
    for (const SimStar& s : stars_) {
        // The star's position in the window's binned pixel units, after the sky's shift.
        const double u = (s.x + shiftX - x0) / xBin;
        const double v = (s.y + shiftY - y0) / yBin;
        const auto cu = static_cast<int32_t>(std::floor(u));
        const auto cv = static_cast<int32_t>(std::floor(v));
        if (cu + reachX < 0 || cu - reachX >= cols || cv + reachY < 0 || cv - reachY >= rows)
            continue;
        const int32_t c0 = std::max(cu - reachX, 0);
        const int32_t c1 = std::min(cu + reachX, cols - 1);
        const int32_t r0 = std::max(cv - reachY, 0);
        const int32_t r1 = std::min(cv + reachY, rows - 1);
        // A star whose clipped box needs more than the 64 entries of the share arrays is skipped.
        // This can only happen with a wide profile.
        if (c1 - c0 >= 64 || r1 - r0 >= 64)
            continue;
        for (int32_t c = c0; c <= c1; ++c)
            shareX[c - c0] = PixelShare(c, u, sigmaX);
        for (int32_t r = r0; r <= r1; ++r)
            shareY[r - r0] = PixelShare(r, v, sigmaY);
        // starLight scales only the stars; the background and hot pixels stay.
        const double total = s.flux * seconds * starLight;
        // The star's colour through the sensor's channel response.
        const float red = s.red * kChannelRed;
        const float blue = s.blue * kChannelBlue;
        const float binned = binResponse(red, blue);
        for (int32_t r = r0; r <= r1; ++r) {
            float* line = signal + static_cast<std::size_t>(r) * cols;
            const double rowFlux = total * shareY[r - r0];
            for (int32_t c = c0; c <= c1; ++c) {
                const float response = perSite ? SiteResponse(x0 + c, y0 + r, red, blue) : binned;
                line[c] += static_cast<float>(rowFlux * shareX[c - c0]) * response;
            }
        }
    }

    // Hot pixels: dark current of their own, whatever the colour site.
    for (const HotPixel& h : hot_) {
        const int32_t c = (h.x - x0) / xBin;
        const int32_t r = (h.y - y0) / yBin;
        // x >= x0 is tested because integer division rounds towards zero, which would put a pixel
        // one to the left of the window into column 0.
        if (h.x >= x0 && h.y >= y0 && c < cols && r < rows)
            signal[static_cast<std::size_t>(r) * cols + c] +=
                h.perSecond * static_cast<float>(seconds);
    }

    // Noise and the converter: shot noise on the signal, read noise once per read pixel, the
    // bias pedestal, then the 16-bit range.
    XorShift random{frameSeed * 2654435761u + 0x9E3779B9u};
    if (random.s == 0)
        random.s = 1;
    const auto bias = static_cast<float>(options_.bias);
    const auto readNoise = static_cast<float>(options_.readNoise);
    const float* normal = normal_.data();
    const bool noise = options_.noise;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t sy = y0 + r * yBin;
        // A binned pixel counts as on the sensor only if the whole bin lies on it; 802 checks the
        // columns the same way.
        const bool rowOn = sy >= 0 && sy + yBin <= height_;
        float* line = signal + static_cast<std::size_t>(r) * cols;
        uint16_t* to = out + static_cast<std::size_t>(r) * cols;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t sx = x0 + c * xBin;
            float value = line[c] + bias;
            if (noise) {
                // One draw per pixel: its low 16 bits pick the shot-noise deviate, scaled by the
                // square root of the signal, and its high 16 bits pick the read-noise one.
                const uint32_t bits = random.Next();
                value +=
                    std::sqrt(line[c]) * normal[bits & 0xFFFF] + readNoise * normal[bits >> 16];
            }
            // Clamping before the cast keeps negative noise and bright stars from wrapping around
            // the 16-bit range.
            value = std::clamp(value, 0.0f, 65535.0f);
            const bool on = rowOn && sx >= 0 && sx + xBin <= width_;
            // Off-sensor pixels still take their random draw, so each pixel's noise depends only
            // on its place in the window.
            to[c] = on ? static_cast<uint16_t>(value) : uint16_t{0};
        }
    }
}

}  // namespace qdm
