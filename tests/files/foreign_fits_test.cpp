// FITS files written by other programs, made here with CFITSIO, through the one load path.
#include "files/foreign_fits.h"

#include <gtest/gtest.h>

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "commands/rebuild_display.h"
#include "files/bitmap.h"
#include "files/fits.h"
#include "files/image_io.h"
#include "support/test_support.h"

namespace qdm {
namespace {

constexpr long kFullW = 1392, kFullH = 1040, kBinW = 696, kBinH = 520;
const std::string kRefused = "You didn't choose a valid KD or suitable FITs File";

// A pattern in which every 16-bit value appears in a full frame.
uint16_t Pattern(std::size_t i) {
    return static_cast<uint16_t>(i * 7 + (i >> 9));
}

// A FITS file made by CFITSIO, as another program would make it. Data are written unscaled: the
// values given are the stored ones, whatever BZERO and BSCALE the header then announces.
class Writer {
  public:
    explicit Writer(const std::string& path) {
        fits_create_file(&f_, ("!" + path).c_str(), &status);
    }
    ~Writer() { Close(); }
    void Close() {
        if (f_ != nullptr)
            fits_close_file(f_, &status);
        f_ = nullptr;
        EXPECT_EQ(status, 0) << "CFITSIO";
    }
    Writer& Image(int bitpix, std::vector<long> axes) {
        fits_create_img(f_, bitpix, static_cast<int>(axes.size()), axes.data(), &status);
        return *this;
    }
    Writer& Scaling(double zero, double scale) {
        Key("BZERO", zero);
        Key("BSCALE", scale);
        return *this;
    }
    Writer& Stored(const std::vector<double>& values) {
        fits_set_bscale(f_, 1.0, 0.0, &status);
        std::vector<double> copy = values;
        fits_write_img(f_, TDOUBLE, 1, static_cast<LONGLONG>(copy.size()), copy.data(), &status);
        return *this;
    }
    Writer& Samples(std::vector<uint16_t> values) {
        fits_write_img(f_, TUSHORT, 1, static_cast<LONGLONG>(values.size()), values.data(),
                       &status);
        return *this;
    }
    Writer& Key(const char* key, const std::string& value) {
        fits_update_key(f_, TSTRING, key, const_cast<char*>(value.c_str()), nullptr, &status);
        return *this;
    }
    Writer& Key(const char* key, double value) {
        fits_update_key(f_, TDOUBLE, key, &value, nullptr, &status);
        return *this;
    }
    Writer& History(const char* text) {
        fits_write_history(f_, text, &status);
        return *this;
    }
    // The images created after this are tile-compressed (a binary table CFITSIO shows as an
    // image).
    Writer& Compressed() {
        fits_set_compression_type(f_, RICE_1, &status);
        return *this;
    }
    Writer& Table() {
        char name[] = "FLUX";
        char form[] = "1E";
        char* names[] = {name};
        char* forms[] = {form};
        fits_create_tbl(f_, BINARY_TBL, 0, 1, names, forms, nullptr, nullptr, &status);
        return *this;
    }

    int status = 0;

  private:
    fitsfile* f_ = nullptr;
};

// A header block written by hand: the cards, END, blanks to the end of the block.
std::vector<unsigned char> HeaderBlock(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& card : cards)
        text += (card + std::string(80, ' ')).substr(0, 80);
    text += (std::string("END") + std::string(80, ' ')).substr(0, 80);
    text.resize((text.size() + 2879) / 2880 * 2880, ' ');
    return {text.begin(), text.end()};
}

// The first differing sample, for a readable failure on a frame of a million samples.
::testing::AssertionResult SameSamples(const uint16_t* got, const std::vector<uint16_t>& want) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << got[i] << ", expected " << want[i];
    }
    return ::testing::AssertionSuccess();
}

class ForeignFitsTest : public test::StateFixture {
  protected:
    // Something else is current before each load: a full colour image with its details.
    void MakeCurrent() {
        auto& fr = state->frames;
        fr.BinnedMode = 0;
        fr.ColourImage = 1;
        fr.FrameMode = 1;
        SetGeometry(fr);
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            fr.ImageFrame()[i] = static_cast<uint16_t>(i * 3 + 1);
            for (std::size_t p = 0; p < 3; ++p)
                fr.ColourPlanes()[p][i] = static_cast<uint16_t>(i + p);
        }
        state->fits.Object = "before";
        state->fits.Instrument = "other camera";
        state->fits.ExposureSeconds = 99.0;
        state->fits.Origin = "home";
        ClearHistory(fr);
        AddHistory(fr, "Gaussian");
        host.ClearRecord();
    }
    std::vector<uint16_t> Image() const {
        const auto& fr = state->frames;
        return {fr.ImageFrame(), fr.ImageFrame() + fr.Geometry.PixelCount};
    }
    std::vector<uint16_t> Plane(std::size_t p) const {
        const auto& fr = state->frames;
        return {fr.ColourPlanes()[p], fr.ColourPlanes()[p] + fr.Geometry.PixelCount};
    }
    int Open(const std::string& file) { return OpenImageFile(*state, file); }

    std::string path = dir / "foreign.fits";
};

struct KindCase {
    const char* name;
    bool binned;
    int bitpix;
    double zero;
    double scale;
    std::function<double(std::size_t)> stored;
    std::function<uint16_t(std::size_t)> expected;
};

// Every BITPIX with its BZERO and BSCALE: the stored values, and the sample each must become.
TEST_F(ForeignFitsTest, EveryKindLoadsToItsSamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto signedOf = [](std::size_t i) { return static_cast<double>(Pattern(i)) - 32768.0; };
    auto clamp = [](long long v) { return static_cast<uint16_t>(std::clamp(v, 0LL, 65535LL)); };
    auto special = [](std::size_t i, std::vector<double> first, double otherwise) {
        return i < first.size() ? first[i] : otherwise;
    };
    const std::vector<KindCase> cases = {
        {"16-bit unsigned, full", false, 16, 32768, 1, signedOf, Pattern},
        {"16-bit unsigned, binned", true, 16, 32768, 1, signedOf, Pattern},
        {"16-bit signed: negatives held at 0", true, 16, 0, 1, signedOf,
         [&](std::size_t i) { return clamp(Pattern(i) - 32768LL); }},
        {"16-bit scaled by 2: held at 65535", true, 16, 0, 2, signedOf,
         [&](std::size_t i) { return clamp(2 * (Pattern(i) - 32768LL)); }},
        {"16-bit scaled by 0.5: rounded", true, 16, 0, 0.5, signedOf,
         [&](std::size_t i) {
             const long long r = Pattern(i) - 32768LL;
             return static_cast<uint16_t>(r <= 0 ? 0 : (r + 1) / 2);
         }},
        {"8-bit levels spread over 16 bits", true, 8, 0, 1,
         [](std::size_t i) { return static_cast<double>(Pattern(i) & 0xFF); },
         [](std::size_t i) { return static_cast<uint16_t>((Pattern(i) & 0xFF) * 257); }},
        {"8-bit signed bytes", true, 8, -128, 1,
         [](std::size_t i) { return static_cast<double>(Pattern(i) & 0xFF); },
         [&](std::size_t i) { return clamp((Pattern(i) & 0xFF) - 128LL); }},
        {"32-bit integers", true, 32, 0, 1, [](std::size_t i) { return Pattern(i) * 3.0 - 1000.0; },
         [&](std::size_t i) { return clamp(Pattern(i) * 3LL - 1000); }},
        {"32-bit float normalised", false, -32, 0, 1,
         [&](std::size_t i) {
             return special(i, {nan, -0.25, 1.5, 1.0}, static_cast<float>(Pattern(i) / 65535.0));
         },
         [](std::size_t i) {
             return i < 4 ? std::vector<uint16_t>{0, 0, 65535, 65535}[i] : Pattern(i);
         }},
        {"32-bit float in ADU", true, -32, 0, 1,
         [&](std::size_t i) {
             return special(i, {nan, 70000, -3, 10.5}, Pattern(i) + 0.25);
         },
         [](std::size_t i) {
             return i < 4 ? std::vector<uint16_t>{0, 65535, 0, 11}[i] : Pattern(i);
         }},
        {"64-bit float normalised", true, -64, 0, 1,
         [](std::size_t i) { return Pattern(i) / 65535.0; }, Pattern},
        {"64-bit float in ADU, offset by BZERO", true, -64, 1000, 1,
         [](std::size_t i) { return Pattern(i) - 1000.4; }, Pattern},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long w = c.binned ? kBinW : kFullW;
        const long h = c.binned ? kBinH : kFullH;
        const std::size_t n = static_cast<std::size_t>(w * h);
        std::vector<double> stored(n);
        std::vector<uint16_t> want(n);
        for (std::size_t i = 0; i < n; ++i) {
            stored[i] = c.stored(i);
            want[i] = c.expected(i);
        }
        {
            Writer out(path);
            out.Image(c.bitpix, {w, h}).Scaling(c.zero, c.scale).Stored(stored);
        }
        MakeCurrent();
        ASSERT_EQ(Open(path), 0);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(state->frames.BinnedMode, c.binned ? 1 : 0);
        EXPECT_EQ(state->frames.Geometry.Width, w);
        EXPECT_EQ(state->frames.ColourImage, 0);
        EXPECT_EQ(state->frames.FrameMode, c.binned ? 2 : 1);
        EXPECT_TRUE(SameSamples(state->frames.ImageFrame(), want));
        EXPECT_EQ(state->fits.UnsignedFits, c.zero == 0 ? 1 : 0);
    }
}

// A cube of three planes is a colour image: red, green and blue in file order, held as red, blue,
// green; the luminance is the one colour synthesis makes from such a cell.
TEST_F(ForeignFitsTest, ThreePlaneCubeIsAColourImage) {
    for (const bool binned : {false, true}) {
        SCOPED_TRACE(binned ? "binned" : "full");
        const long w = binned ? kBinW : kFullW;
        const long h = binned ? kBinH : kFullH;
        const std::size_t n = static_cast<std::size_t>(w * h);
        std::vector<uint16_t> cube(3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            cube[i] = Pattern(i);
            cube[n + i] = static_cast<uint16_t>(Pattern(i) * 3);
            cube[2 * n + i] = static_cast<uint16_t>(Pattern(i) * 5 + 1);
        }
        // Luminance: (1000 + 3000 + 4000 / 3) / 3 = 1777, times 1.2 gives 2132; white is held.
        const uint16_t rgb[][3] = {{1000, 2000, 3000}, {65535, 65535, 65535}, {0, 0, 0}};
        const uint16_t luminance[] = {2132, 65535, 0};
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t p = 0; p < 3; ++p)
                cube[p * n + k] = rgb[k][p];
        }
        {
            Writer out(path);
            out.Image(USHORT_IMG, {w, h, 3}).Samples(cube);
        }
        MakeCurrent();
        ASSERT_EQ(Open(path), 0);
        const auto& fr = state->frames;
        EXPECT_EQ(fr.ColourImage, 1);
        EXPECT_EQ(fr.BinnedMode, binned ? 1 : 0);
        EXPECT_EQ(fr.FrameMode, binned ? 5 : 1);
        EXPECT_EQ(fr.ModeCharacter, binned ? '5' : '1');
        EXPECT_TRUE(SameSamples(fr.ColourPlanes()[0], {cube.begin(), cube.begin() + n}));
        EXPECT_TRUE(SameSamples(fr.ColourPlanes()[2], {cube.begin() + n, cube.begin() + 2 * n}));
        EXPECT_TRUE(SameSamples(fr.ColourPlanes()[1], {cube.begin() + 2 * n, cube.end()}));
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(fr.ImageFrame()[k], luminance[k]) << "pixel " << k;
    }
}

// The same frame written by the program and rewritten by CFITSIO as a standard padded file comes
// back identical: samples, rows, geometry, frame mode and details.
TEST_F(ForeignFitsTest, CfitsioCopyOfTheProgramsOwnFileLoadsIdentically) {
    for (const bool binned : {false, true}) {
        SCOPED_TRACE(binned ? "binned" : "full");
        auto& fr = state->frames;
        fr.BinnedMode = binned ? 1 : 0;
        fr.FrameMode = binned ? 2 : 1;
        fr.ColourImage = 0;
        SetGeometry(fr);
        const std::size_t n = static_cast<std::size_t>(fr.Geometry.PixelCount);
        std::vector<uint16_t> frame(n);
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = fr.ImageFrame()[i] = static_cast<uint16_t>(Pattern(i) ^ (i / 1392));
        auto& d = state->fits;
        d.Object = "M 51";
        d.Telescope = "C8";
        d.Observer = "Me";
        d.Instrument = "QDM R4C";
        d.Filter = "L";
        d.DateObs = "2024-05-06";
        d.TimeObs = "22:10:05";
        d.ExposureSeconds = 45.5;
        const std::string own = dir / "own.fit";
        ASSERT_EQ(WriteFits(host, own, fr, d, false, false, fr.FrameMode), 0);
        {
            Writer out(path);
            out.Image(USHORT_IMG, {binned ? kBinW : kFullW, binned ? kBinH : kFullH})
                .Key("OBJECT", "M 51")
                .Key("TELESCOP", "C8")
                .Key("OBSERVER", "Me")
                .Key("INSTRUME", "QDM R4C")
                .Key("FILTER", "L")
                .Key("DATE-OBS", "2024-05-06")
                .Key("TIME-OBS", "22:10:05")
                .Key("EXPTIME", 45.5)
                .Samples(frame);
        }
        ASSERT_EQ(std::filesystem::file_size(path) % 2880, 0u);

        MakeCurrent();
        ASSERT_EQ(Open(own), 0);
        const auto ownImage = Image();
        const FitsDetails ownDetails = state->fits;
        const int32_t ownMode = fr.FrameMode;
        MakeCurrent();
        ASSERT_EQ(Open(path), 0);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(Image(), ownImage);
        EXPECT_TRUE(SameSamples(fr.ImageFrame(), frame));
        EXPECT_EQ(fr.BinnedMode, binned ? 1 : 0);
        EXPECT_EQ(fr.FrameMode, ownMode);
        const FitsDetails& got = state->fits;
        EXPECT_EQ(got.Object, ownDetails.Object);
        EXPECT_EQ(got.Telescope, ownDetails.Telescope);
        EXPECT_EQ(got.Observer, ownDetails.Observer);
        EXPECT_EQ(got.Instrument, ownDetails.Instrument);
        EXPECT_EQ(got.Filter, ownDetails.Filter);
        EXPECT_EQ(got.DateObs, ownDetails.DateObs);
        EXPECT_EQ(got.TimeObs, ownDetails.TimeObs);
        EXPECT_EQ(got.ExposureSeconds, 45.5);
        EXPECT_EQ(HistoryCount(fr), 0);
    }
}

// The header fields fill the details as far as they exist; missing ones keep the values every
// load starts from, whatever the image before had.
TEST_F(ForeignFitsTest, HeaderFieldsFillTheDetails) {
    const std::vector<uint16_t> frame(static_cast<std::size_t>(kBinW * kBinH), 7);
    const std::string longName(80, 'x');
    {
        // Only some fields; EXPOSURE for the exposure; the time inside DATE-OBS; two HISTORY
        // cards; a text too long for the dialog.
        Writer out(path);
        out.Image(USHORT_IMG, {kBinW, kBinH})
            .Key("OBJECT", longName)
            .Key("EXPOSURE", 12.0)
            .Key("DATE-OBS", "2023-11-14T22:13:20.125")
            .History("Stacked 20 frames")
            .History("Calibrated")
            .Samples(frame);
    }
    MakeCurrent();
    ASSERT_EQ(Open(path), 0);
    const FitsDetails& d = state->fits;
    EXPECT_EQ(d.Object, std::string(67, 'x'));
    EXPECT_EQ(d.ExposureSeconds, 12.0);
    EXPECT_EQ(d.DateObs, "2023-11-14");
    EXPECT_EQ(d.TimeObs, "22:13:20.12");
    EXPECT_EQ(d.HistoryText, "Stacked 20 frames Calibrated");
    EXPECT_EQ(d.Instrument, "Vantorix CCD");
    EXPECT_EQ(d.Filter, "None");
    EXPECT_EQ(d.Telescope, "");
    EXPECT_EQ(d.Origin, "home");
    EXPECT_EQ(HistoryCount(state->frames), 0);

    {
        // EXPTIME wins over EXPOSURE, TIME-OBS over the time in DATE-OBS; none at all gives 0.
        Writer out(path);
        out.Image(USHORT_IMG, {kBinW, kBinH})
            .Key("EXPOSURE", 12.0)
            .Key("EXPTIME", 30.0)
            .Key("DATE-OBS", "2023-11-14T22:13:20")
            .Key("TIME-OBS", "01:02:03")
            .Samples(frame);
    }
    MakeCurrent();
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(d.ExposureSeconds, 30.0);
    EXPECT_EQ(d.TimeObs, "01:02:03");
    EXPECT_EQ(d.Object, "");
    EXPECT_EQ(d.HistoryText, "");
}

// An empty primary header with the image in the first image extension: the image loads, with the
// fields of both headers (the extension's win).
TEST_F(ForeignFitsTest, ImageInAnExtension) {
    std::vector<uint16_t> frame(static_cast<std::size_t>(kBinW * kBinH));
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = Pattern(i * 11);
    {
        Writer out(path);
        out.Image(8, {}).Key("OBJECT", "primary").Key("OBSERVER", "Me").Key("EXPTIME", 5.0);
        out.Image(USHORT_IMG, {kBinW, kBinH}).Key("OBJECT", "NGC 7000").Samples(frame);
    }
    MakeCurrent();
    ASSERT_EQ(Open(path), 0);
    EXPECT_TRUE(SameSamples(state->frames.ImageFrame(), frame));
    EXPECT_EQ(state->frames.BinnedMode, 1);
    EXPECT_EQ(state->fits.Object, "NGC 7000");
    EXPECT_EQ(state->fits.Observer, "Me");
    EXPECT_EQ(state->fits.ExposureSeconds, 5.0);
}

// Files that are no image of the camera's size, or no FITS file at all, are refused with the
// message of any file the loader does not know, and change nothing.
TEST_F(ForeignFitsTest, RefusalsChangeNothing) {
    const std::vector<uint16_t> full(kFrameSamples, 100);
    const std::vector<uint16_t> binned(static_cast<std::size_t>(kBinW * kBinH), 100);
    const std::string good = dir / "good.fits";
    {
        Writer out(good);
        out.Image(USHORT_IMG, {kBinW, kBinH}).Samples(binned);
    }
    const auto goodBytes = test::ReadBytes(good);

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"one column short",
         [&] {
             Writer(path).Image(USHORT_IMG, {kFullW - 1, kFullH}).Samples(full);
         }},
        {"turned on its side",
         [&] {
             Writer(path).Image(USHORT_IMG, {kFullH, kFullW}).Samples(full);
         }},
        {"a cube of four planes",
         [&] {
             std::vector<uint16_t> four(4 * binned.size(), 1);
             Writer(path).Image(USHORT_IMG, {kBinW, kBinH, 4}).Samples(four);
         }},
        {"one axis", [&] { Writer(path).Image(USHORT_IMG, {kFullW * kFullH}).Samples(full); }},
        {"a table only", [&] { Writer(path).Image(8, {}).Table(); }},
        {"first image extension of another size",
         [&] {
             Writer out(path);
             out.Image(8, {});
             out.Image(USHORT_IMG, {10, 10}).Samples(std::vector<uint16_t>(100, 1));
             out.Image(USHORT_IMG, {kBinW, kBinH}).Samples(binned);
         }},
        {"cut short in its data",
         [&] {
             test::WriteBytes(path, {goodBytes.begin(), goodBytes.end() - 4000});
         }},
        {"damaged first card",
         [&] {
             auto bytes = goodBytes;
             bytes[0] = 'X';
             test::WriteBytes(path, bytes);
         }},
        {"no FITS at all", [&] { test::WriteBytes(path, std::vector<unsigned char>(5000, 'A')); }},
        // CFITSIO would inflate a compressed file in memory whatever its inflated size.
        {"gzip-compressed",
         [&] {
             const std::string gz = dir / "good.fits.gz";
             Writer(gz).Image(USHORT_IMG, {kBinW, kBinH}).Samples(binned);
             const auto bytes = test::ReadBytes(gz);
             ASSERT_EQ(bytes.at(0), 0x1f);
             ASSERT_EQ(bytes.at(1), 0x8b);
             test::WriteBytes(path, bytes);
         }},
        // Only the first extension is looked at, and only an image is handed to CFITSIO: no
        // table and no tile-compressed image (a table underneath) is parsed by it.
        {"tile-compressed image",
         [&] {
             Writer out(path);
             out.Compressed().Image(USHORT_IMG, {kBinW, kBinH}).Samples(binned);
         }},
        {"image after a table",
         [&] {
             Writer out(path);
             out.Image(8, {}).Table();
             out.Image(USHORT_IMG, {kBinW, kBinH}).Samples(binned);
         }},
        {"tile-compressed table with a damaged row length",
         [&] {
             auto bytes =
                 HeaderBlock({"SIMPLE  =                    T", "BITPIX  =                    8",
                              "NAXIS   =                    0", "EXTEND  =                    T"});
             const auto table =
                 HeaderBlock({"XTENSION= 'BINTABLE'", "BITPIX  =                    8",
                              "NAXIS   =                    2", "NAXIS1  = '!     8'",
                              "NAXIS2  =                  520", "PCOUNT  =                 4000",
                              "GCOUNT  =                    1", "TFIELDS =                    1",
                              "TTYPE1  = 'COMPRESSED_DATA'", "TFORM1  = '1PB(2000)'",
                              "ZIMAGE  =                    T", "ZBITPIX =                   16",
                              "ZNAXIS  =                    2", "ZNAXIS1 =                  696",
                              "ZNAXIS2 =                  520", "ZCMPTYPE= 'RICE_1  '"});
             bytes.insert(bytes.end(), table.begin(), table.end());
             bytes.resize(bytes.size() + 2 * 2880, 0x5a);
             test::WriteBytes(path, bytes);
         }},
        {"image size given as text",
         [&] {
             auto bytes =
                 HeaderBlock({"SIMPLE  =                    T", "BITPIX  =                   16",
                              "NAXIS   =                    2", "NAXIS1  = '696'",
                              "NAXIS2  =                  520"});
             bytes.resize(bytes.size() + binned.size() * 2 + 2880, 0);
             test::WriteBytes(path, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        c.make();
        MakeCurrent();
        state->files.AutosaveCursor = 3;
        // A merge's base image in the scratch planes must survive a refused mono file too.
        const auto image = Image();
        const auto blue = Plane(1);
        ASSERT_EQ(Open(path), 1);
        EXPECT_EQ(host.messages(), std::vector<std::string>{kRefused});
        EXPECT_EQ(state->frames.BinnedMode, 0);
        EXPECT_EQ(state->frames.ColourImage, 1);
        EXPECT_EQ(state->frames.Geometry.Width, 1392);
        EXPECT_EQ(Image(), image);
        EXPECT_EQ(Plane(1), blue);
        EXPECT_EQ(state->fits.Object, "before");
        EXPECT_EQ(state->fits.ExposureSeconds, 99.0);
        EXPECT_EQ(HistoryCount(state->frames), 1);
        EXPECT_EQ(state->files.AutosaveCursor, 3);
    }
}

// A good mono load leaves the replaced image in WorkFrame and the colour scratch planes alone, so
// that the base image of a merge survives the Open that brings the second image.
TEST_F(ForeignFitsTest, MonoLoadKeepsTheScratchPlanes) {
    {
        Writer out(path);
        out.Image(FLOAT_IMG, {kFullW, kFullH}).Stored(std::vector<double>(kFrameSamples, 0.5));
    }
    MakeCurrent();
    auto& fr = state->frames;
    for (std::size_t p = 0; p < 3; ++p)
        std::memcpy(fr.ColourWorkPlanes()[p], fr.ColourPlanes()[p], kFrameBytes);
    const auto base = Image();
    const auto red = Plane(0);
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(fr.ImageFrame()[12345], 32768);
    EXPECT_TRUE(SameSamples(fr.WorkFrame(), base));
    EXPECT_TRUE(SameSamples(fr.ColourWorkPlanes()[0], red));
}

// The program's RGB and 8-bit FITS files are standard FITS files of lengths the loader does not
// know: they now open through the same reader. The RGB file's rows, stored bottom first, come back
// in the image's order.
TEST_F(ForeignFitsTest, ProgramsRgbAndEightBitFilesOpen) {
    auto& fr = state->frames;
    MakeCurrent();
    const std::size_t n = kFrameSamples;
    std::vector<uint16_t> image(fr.ImageFrame(), fr.ImageFrame() + n);
    ASSERT_EQ(WriteFits(host, path, fr, state->fits, true, false, 1), 0);
    ASSERT_EQ(std::filesystem::file_size(path), 1'454'400u);
    MakeCurrent();
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(fr.ColourImage, 0);
    std::vector<uint16_t> want(n);
    for (std::size_t i = 0; i < n; ++i)
        want[i] = static_cast<uint16_t>((image[i] >> 8) * 257);
    EXPECT_TRUE(SameSamples(fr.ImageFrame(), want));

    MakeCurrent();
    ForEachSlice([&](int slice) { BuildRgbPlanes(fr, 3, slice); });
    std::vector<std::vector<uint16_t>> rgb(3);
    for (std::size_t p = 0; p < 3; ++p)
        rgb[p].assign(fr.ColourWorkPlanes()[p], fr.ColourWorkPlanes()[p] + n);
    ASSERT_EQ(WriteFits(host, path, fr, state->fits, false, true, 1), 0);
    ASSERT_EQ(std::filesystem::file_size(path), 8'691'840u);
    MakeCurrent();
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(fr.ColourImage, 1);
    for (std::size_t p = 0; p < 3; ++p) {
        std::vector<uint16_t> upright(n);
        for (std::size_t y = 0; y < static_cast<std::size_t>(kFullH); ++y)
            std::copy_n(rgb[p].begin() + static_cast<long>((kFullH - 1 - y) * kFullW), kFullW,
                        upright.begin() + static_cast<long>(y * kFullW));
        EXPECT_TRUE(SameSamples(fr.ColourPlanes()[p], upright)) << "plane " << p;
    }
}

// The batch tool reaches the same path: a normalised float frame opens and is saved as the
// program's own FITS file; a file of another size fails the run with the message.
TEST(ForeignFitsBatch, OpenAndSave) {
    test::TempDir dir;
    const std::string foreign = dir / "stacked.fits";
    const std::string saved = dir / "saved.fit";
    {
        Writer out(foreign);
        std::vector<double> values(kFrameSamples, 0.25);
        values[0] = 1.0;
        out.Image(FLOAT_IMG, {kFullW, kFullH}).Key("OBJECT", "M 31").Stored(values);
    }
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({"--root", dir.path(), "open", foreign, "--", "save-as-fits-file", saved},
                       out, err),
              0)
        << err.str();
    const auto bytes = test::ReadBytes(saved);
    ASSERT_EQ(bytes.size(), 2'903'040u);
    EXPECT_EQ(std::string(bytes.begin() + 5 * 80, bytes.begin() + 5 * 80 + 16), "OBJECT  = 'M 31'");
    // 65535 and 16384 (0.25 of 65535, rounded), stored less 32768, high byte first.
    EXPECT_EQ(bytes[5760], 0x7F);
    EXPECT_EQ(bytes[5761], 0xFF);
    EXPECT_EQ(bytes[5762], (16384 - 32768 + 65536) >> 8);
    EXPECT_EQ(bytes[5763], 0x00);

    {
        Writer other(foreign);
        other.Image(USHORT_IMG, {100, 100}).Samples(std::vector<uint16_t>(10000, 1));
    }
    err.str("");
    EXPECT_EQ(RunBatch({"--root", dir.path(), "open", foreign}, out, err), 1);
    EXPECT_NE(err.str().find(kRefused), std::string::npos);
}

}  // namespace
}  // namespace qdm
