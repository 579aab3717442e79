// The program's FITS files as other astronomy programs take them: CFITSIO's fitsverify passes
// every kind, CFITSIO reads each to its end, and a demosaicer that goes by the BAYERPAT card finds
// the colours where the camera saw them.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "camera/camera_commands.h"
#include "files/fits.h"
#include "files/image_io.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// The fitsverify program, or empty when it is not installed.
std::string FitsVerifyPath() {
    FILE* p = ::popen("command -v fitsverify 2>/dev/null", "r");
    if (p == nullptr)
        return {};
    char line[512] = {};
    std::string path = std::fgets(line, sizeof line, p) != nullptr ? line : "";
    ::pclose(p);
    path.erase(path.find_last_not_of("\n ") + 1);
    return path;
}

// fitsverify's full report, and whether it ended with no error and no warning.
bool Verified(const std::string& program, const std::string& path, std::string& report) {
    FILE* p = ::popen((program + " '" + path + "' 2>&1").c_str(), "r");
    if (p == nullptr)
        return false;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        report.append(buffer, n);
    const int status = ::pclose(p);
    return status == 0 && report.find("0 warning(s) and 0 error(s)") != std::string::npos;
}

class FitsOutsideTest : public test::StateFixture {
  protected:
    FitsOutsideTest() {
        state->fits.Object = "M42";
        state->fits.DateObs = "2024-03-05";
        state->fits.TimeObs = "21:04:05";
        AddHistory(state->frames, "Unsharp Mask : rad 3 ,power 2");
    }
    void Geometry(bool binned, int frameMode, bool colour) {
        auto& fr = state->frames;
        fr.BinnedMode = binned ? 1 : 0;
        fr.FrameMode = frameMode;
        fr.ColourImage = colour ? 1 : 0;
        SetGeometry(fr);
        const std::size_t n = static_cast<std::size_t>(fr.Geometry.Width) * fr.Geometry.Height;
        for (std::size_t i = 0; i < n; ++i) {
            fr.ImageFrame()[i] = static_cast<uint16_t>(i * 13);
            for (std::size_t p = 0; p < 3; ++p) {
                fr.ColourPlanes()[p][i] = static_cast<uint16_t>(i * (p + 2));
                fr.ColourWorkPlanes()[p][i] = static_cast<uint16_t>(i * (p + 5));
            }
        }
    }
};

struct Kind {
    const char* name;
    bool binned;
    int frameMode;
    bool colour;
    bool eightBit;
    bool rgb;
    bool autosave;
};

const Kind kKinds[] = {
    {"mono full", false, 1, false, false, false, false},
    {"mono binned", true, 2, false, false, false, false},
    {"mono sub-frame", true, 5, false, false, false, false},
    {"8-bit full", false, 1, false, true, false, false},
    {"8-bit binned", true, 2, false, true, false, false},
    {"colour image full", false, 1, true, false, false, false},
    {"colour image binned", true, 2, true, false, false, false},
    {"rgb full", false, 1, true, false, true, false},
    {"rgb binned", true, 5, true, false, true, false},
    {"autosave", false, 1, false, false, false, true},
};

// Writes the file of kind `k` and returns its path.
std::string WriteKind(AppState& state, Host& host, const Kind& k, const std::string& path) {
    state.fits.MosaicPhase = k.binned && k.frameMode != 5 ? kNoMosaic : 1;
    state.fits.ExposureStart = "2024-03-05T21:03:50.250";
    if (k.autosave) {
        EXPECT_EQ(Autosave(state), 0);
        return state.root.Map(AutosaveStoredPath(state.settings, state.settings.AutosaveCounter));
    }
    EXPECT_EQ(WriteFits(host, path, state.frames, state.fits, k.eightBit, k.rgb, k.frameMode), 0);
    return path;
}

// Every kind of file the program writes passes fitsverify with no error and no warning.
TEST_F(FitsOutsideTest, EveryKindPassesFitsverify) {
    const std::string fitsverify = FitsVerifyPath();
    if (fitsverify.empty())
        GTEST_SKIP() << "fitsverify is not installed (Debian package fitsverify; scripts/setup.sh "
                        "installs it)";
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Geometry(k.binned, k.frameMode, k.colour);
        const std::string path = WriteKind(*state, host, k, dir / (std::string(k.name) + ".fit"));
        std::string report;
        EXPECT_TRUE(Verified(fitsverify, path, report)) << report;
    }
}

// CFITSIO reads every kind's image and finds nothing after it, and the program loads it again.
TEST_F(FitsOutsideTest, EveryKindReadsInCfitsioAndLoadsAgain) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Geometry(k.binned, k.frameMode, k.colour);
        const std::string path = WriteKind(*state, host, k, dir / (std::string(k.name) + ".fit"));

        fitsfile* f = nullptr;
        int status = 0;
        ASSERT_EQ(fits_open_diskfile(&f, path.c_str(), READONLY, &status), 0);
        int bitpix = 0, naxis = 0;
        long axes[3] = {0, 0, 0};
        fits_get_img_param(f, 3, &bitpix, &naxis, axes, &status);
        const long planes = naxis == 3 ? axes[2] : 1;
        std::vector<unsigned short> pixels(static_cast<std::size_t>(axes[0] * axes[1] * planes));
        int anyNull = 0;
        fits_read_img(f, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), nullptr, pixels.data(),
                      &anyNull, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(planes, !k.colour || k.eightBit ? 1 : k.rgb ? 3 : 4);
        // The first plane is the image as the program shows it (a colour file's luminance).
        if (!k.eightBit && !k.rgb) {
            EXPECT_EQ(pixels[1234], state->frames.ImageFrame()[1234]);
        }
        int type = 0;
        EXPECT_EQ(fits_movrel_hdu(f, 1, &type, &status), END_OF_FILE);
        status = 0;
        fits_close_file(f, &status);

        EXPECT_EQ(LoadImageFile(*state, path), 0);
        EXPECT_EQ(state->frames.BinnedMode, k.binned ? 1 : 0);
        EXPECT_EQ(state->frames.ColourImage, k.colour && !k.eightBit ? 1 : 0);
    }
    EXPECT_TRUE(host.messages().empty());
}

// A sensor whose matrix has red at (redColumn, redRow) of each 2 x 2 cell, with a red patch
// (bright red sites) and a blue patch (bright blue sites) on a dim background.
uint16_t Sensor(int32_t x, int32_t y, int32_t phase) {
    const int32_t redColumn = phase & 1;
    const int32_t redRow = phase >> 1;
    const bool red = (x & 1) == redColumn && (y & 1) == redRow;
    const bool blue = (x & 1) != redColumn && (y & 1) != redRow;
    const bool inRed = x >= 800 && x < 900 && y >= 500 && y < 560;
    const bool inBlue = x >= 500 && x < 600 && y >= 500 && y < 560;
    return (inRed && red) || (inBlue && blue) ? 50000 : 2000;
}

struct Bgr {
    double b, g, r;
};

// The four matrix phases, on full frames and on sub-frames at odd and even origins, saved and
// read back through CFITSIO, demosaiced by OpenCV with the pattern BAYERPAT names: the red patch
// comes out red and the blue patch blue.
TEST_F(FitsOutsideTest, OpenCvDemosaicsByBayerpatWithColoursInPlace) {
    // OpenCV names a pattern by the second row's second and third sample.
    const std::map<std::string, int> codes = {{"RGGB", cv::COLOR_BayerBG2BGR},
                                              {"GRBG", cv::COLOR_BayerGB2BGR},
                                              {"GBRG", cv::COLOR_BayerGR2BGR},
                                              {"BGGR", cv::COLOR_BayerRG2BGR}};
    const std::string path = dir / "mosaic.fit";
    for (const int16_t mode : {int16_t{1}, int16_t{5}}) {
        for (const IntPair centre : {IntPair{697, 521}, IntPair{696, 521}, IntPair{700, 520}}) {
            if (mode == 1 && centre.x != 697)
                continue;  // the centre means nothing to a full frame
            for (int32_t setting = 0; setting < 4; ++setting) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " centre " +
                             std::to_string(centre.x) + "," + std::to_string(centre.y) +
                             " pixel offset " + std::to_string(setting & 1) + " line offset " +
                             std::to_string(setting >> 1));
                const MainReadout readout{mode, 2, centre, 1000};
                auto& fr = state->frames;
                const bool sub = mode == 5;
                fr.BinnedMode = sub ? 1 : 0;
                fr.FrameMode = mode;
                fr.ColourImage = 0;
                SetGeometry(fr);
                const int32_t width = fr.Geometry.Width;
                const int32_t height = fr.Geometry.Height;
                // The sub-frame's first sample is the sensor pixel centre - (348, 260).
                const int32_t x0 = sub ? centre.x - 348 : 0;
                const int32_t y0 = sub ? centre.y - 260 : 0;
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        fr.ImageFrame()[y * width + x] = Sensor(x0 + x, y0 + y, setting);
                state->fits.MosaicPhase = ReadoutMosaicPhase(setting & 1, setting >> 1, readout);
                ASSERT_EQ(WriteFits(host, path, fr, state->fits, false, false, mode), 0);

                fitsfile* f = nullptr;
                int status = 0;
                ASSERT_EQ(fits_open_diskfile(&f, path.c_str(), READONLY, &status), 0);
                char pattern[FLEN_VALUE] = {};
                char order[FLEN_VALUE] = {};
                fits_read_key(f, TSTRING, "BAYERPAT", pattern, nullptr, &status);
                fits_read_key(f, TSTRING, "ROWORDER", order, nullptr, &status);
                long offsets[2] = {-1, -1};
                fits_read_key(f, TLONG, "XBAYROFF", &offsets[0], nullptr, &status);
                fits_read_key(f, TLONG, "YBAYROFF", &offsets[1], nullptr, &status);
                cv::Mat raw(height, width, CV_16UC1);
                int anyNull = 0;
                fits_read_img(f, TUSHORT, 1, static_cast<LONGLONG>(width) * height, nullptr,
                              raw.ptr<unsigned short>(), &anyNull, &status);
                fits_close_file(f, &status);
                ASSERT_EQ(status, 0);
                EXPECT_STREQ(order, "TOP-DOWN");
                EXPECT_EQ(offsets[0], 0);
                EXPECT_EQ(offsets[1], 0);
                ASSERT_EQ(codes.count(pattern), 1u) << pattern;

                cv::Mat colour;
                cv::cvtColor(raw, colour, codes.at(pattern));
                auto at = [&](int32_t sensorX, int32_t sensorY) {
                    const auto v =
                        colour.at<cv::Vec<unsigned short, 3>>(sensorY - y0, sensorX - x0);
                    return Bgr{double(v[0]), double(v[1]), double(v[2])};
                };
                const Bgr red = at(850, 530);
                const Bgr blue = at(550, 530);
                EXPECT_GT(red.r, 10 * red.b);
                EXPECT_GT(red.r, 10 * red.g);
                EXPECT_GT(blue.b, 10 * blue.r);
                EXPECT_GT(blue.b, 10 * blue.g);
            }
        }
    }
}

// A binned readout mixes the matrix's colours: no pattern.
TEST(ReadoutMosaicPhase, BinnedFramesHaveNone) {
    for (const int16_t mode : {int16_t{2}, int16_t{3}, int16_t{4}})
        EXPECT_EQ(ReadoutMosaicPhase(true, false, MainReadout{mode, 2, {697, 521}, 1000}),
                  kNoMosaic);
}

}  // namespace
}  // namespace qdm
