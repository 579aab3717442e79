#pragma once
// The simulated sky as one sensor sees it: a seeded star field, sky background, hot pixels, shot
// and read noise, through the 2 x 2 colour filter matrix when the sensor has one. It knows
// nothing of requests; the simulated camera asks it for a window, a binning and an exposure.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qdm {

struct SkyOptions {
    uint32_t seed = 1;
    int32_t starCount = 200;
    // Brightest and faintest star, in ADU per second summed over the star (one unbinned pixel
    // of the sensor's response, green site).
    double brightestFlux = 400'000.0;
    double faintestFlux = 800.0;
    double starSigma = 1.3;             // profile's standard deviation, unbinned pixels
    double backgroundPerSecond = 30.0;  // ADU per unbinned pixel and second
    double bias = 200.0;                // ADU every read starts from
    double readNoise = 6.0;             // ADU
    int32_t hotPixels = 30;
    bool noise = true;
};

struct SimStar {
    double x = 0;  // sensor pixels; a pixel's centre is at its index + 0.5
    double y = 0;
    double flux = 0;  // ADU per second on a green site
    float red = 1;    // the star's red and blue relative to green: 1 and 1 is a white star
    float blue = 1;
};

class SkyRenderer {
  public:
    // `colourMatrix`: red sites at even rows and even columns, blue at odd ones, green between.
    SkyRenderer(const SkyOptions& options, int32_t sensorWidth, int32_t sensorHeight,
                bool colourMatrix);

    // Renders the window (x0, y0, width, height in unbinned pixels; xBin x yBin charge
    // summing) of an exposure of `exposureMs` with the sky shifted by (shiftX, shiftY) pixels,
    // into (width / xBin) x (height / yBin) samples. Pixels off the sensor read 0.
    // `frameSeed` picks the noise; the same seed gives the same frame. `starLight` is the share
    // of the stars' light that comes through (cloud); the sky's glow stays.
    void Render(int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t xBin, int32_t yBin,
                double exposureMs, double shiftX, double shiftY, uint32_t frameSeed, uint16_t* out,
                double starLight = 1.0);

    const std::vector<SimStar>& stars() const { return stars_; }
    // Replaces the seeded field (tests place stars where they want them).
    void SetStars(std::vector<SimStar> stars) { stars_ = std::move(stars); }
    const SkyOptions& options() const { return options_; }
    // The sensor's response of its red and blue sites relative to the green ones: the inverse of
    // the fixed channel gains the colour synthesis applies (red 60 / 45 at night without the
    // infrared filter, green 60 / 39, blue 2), so that a white star and a grey sky synthesise to
    // white and grey. A star's own colour (SimStar::red, blue) multiplies it.
    static constexpr float kChannelRed = 45.0f / 39.0f;
    static constexpr float kChannelBlue = 30.0f / 39.0f;
    // The site response for the sky background: a grey sky through the sensor.
    static constexpr float kSkyRed = kChannelRed;
    static constexpr float kSkyBlue = kChannelBlue;

  private:
    struct HotPixel {
        int32_t x;
        int32_t y;
        float perSecond;
    };
    float SiteResponse(int32_t sx, int32_t sy, float red, float blue) const;

    SkyOptions options_;
    int32_t width_;
    int32_t height_;
    bool colour_;
    std::vector<SimStar> stars_;
    std::vector<HotPixel> hot_;
    std::vector<float> signal_;  // the whole sensor's size, allocated once
    std::vector<float> normal_;  // a table of standard normal deviates for fast noise
};

}  // namespace qdm
