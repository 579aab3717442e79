#pragma once
// Star sizes on a whole frame, quick enough for every frame of a continuous run: the stars above
// the sky's noise, each one's FWHM from the second moments of its light, and their median. The
// frame is measured in 2 x 2 cells, which sums each cell of the colour filter mosaic into one
// colourless sample and quarters the work; sizes are given in the frame's own pixels.

#include <cstdint>
#include <vector>

namespace qdm {

struct StarSizes {
    int32_t count = 0;        // stars measured (saturated and single-pixel ones left out)
    double medianFwhm = 0.0;  // pixels; 0 without stars
    double sky = 0.0;         // the sky level of a frame pixel, ADU
};

class StarMeter {
  public:
    // At most this many of the brightest peaks are measured.
    static constexpr std::size_t kMostStars = 400;

    // Measures `frame` (width x height samples, rows in order). The buffers are kept from one
    // frame to the next.
    StarSizes Measure(const uint16_t* frame, int32_t width, int32_t height);

  private:
    struct Peak {
        uint32_t value;
        int32_t x;
        int32_t y;
    };
    std::vector<uint32_t> cells_;
    std::vector<uint32_t> sample_;
    std::vector<Peak> peaks_;
    std::vector<double> fwhm_;
};

}  // namespace qdm
