// Fuzz target for the open path of FITS files from other programs: the program's own check of
// the headers, then CFITSIO.
//
// Input: a control byte, then the file's first bytes (its headers, usually). The control byte's
// low two bits choose the file's length: room after the headers for a binned 8-bit image, a binned
// 16-bit one, a full 16-bit one, or exactly the input. The rest of a padded file is a fixed
// pseudo-random pad.
//
// Properties:
//   - A refused file changes nothing: the image, colour planes, geometry, flags, history and
//     FITS details are the baseline's still.
//   - A loaded file leaves a full or binned geometry that agrees with the binned flag.
//
// --make-seeds DIR writes seed inputs: headers another program would write (an image in the
// primary header and in the first extension, 8, 16 and -32 bits, mono and three planes).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/foreign_fits.h"
#include "fuzz_support.h"

namespace qdm::fuzz {
namespace {

constexpr long long kBlock = 2880;
constexpr long long kBinnedSamples = 696LL * 520;
constexpr long long kFullSamples = 1392LL * 1040;
constexpr long long kLengths[3] = {2 * kBlock + kBinnedSamples, 2 * kBlock + 2 * kBinnedSamples,
                                   2 * kBlock + 2 * kFullSamples};
constexpr uint8_t kRawInput = 3;

struct Target {
    ImageHarness h;
    std::unique_ptr<PaddedFile> files[3];
    std::string rawPath = ScratchPath("raw.fits");

    Target() {
        for (std::size_t i = 0; i < 3; ++i)
            files[i] = std::make_unique<PaddedFile>(
                ScratchPath("padded" + std::to_string(i) + ".fits"), kLengths[i]);
    }

    void Run(const uint8_t* data, std::size_t size) {
        if (size == 0)
            return;
        const uint8_t control = data[0] & 3;
        std::string path;
        if (control == kRawInput) {
            WriteWholeFile(rawPath, data + 1, size - 1);
            path = rawPath;
        } else {
            files[control]->Lay(data + 1, size - 1, nullptr, 0, 0);
            path = files[control]->path();
        }
        h.Restore();
        if (LoadForeignFits(h.io(), path) != 0) {
            h.RequireBaseline("a refused foreign FITS file changed the program state");
            return;
        }
        h.Changed();
        const FrameStore& f = h.frames;
        Require(f.BinnedMode == 0
                    ? f.Geometry.Width == kFullWidth && f.Geometry.Height == kFullHeight
                    : f.Geometry.Width == kBinnedWidth && f.Geometry.Height == kBinnedHeight,
                "a loaded foreign file left a geometry that is not its own");
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

std::string Card(const std::string& text) {
    return (text + std::string(80, ' ')).substr(0, 80);
}

std::string Header(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& c : cards)
        text += Card(c);
    text += Card("END");
    text.resize((text.size() + kBlock - 1) / kBlock * kBlock, ' ');
    return text;
}

std::string Number(const char* keyword, long long value) {
    std::string text = std::to_string(value);
    return (std::string(keyword) + "        ").substr(0, 8) + "= " +
           std::string(20 - text.size(), ' ') + text;
}

void MakeSeeds(const std::string& folder) {
    auto image = [](bool primary, int bitpix, long long width, long long height, int planes) {
        std::vector<std::string> cards = {
            primary ? "SIMPLE  =                    T" : "XTENSION= 'IMAGE   '",
            Number("BITPIX", bitpix), Number("NAXIS", planes > 1 ? 3 : 2), Number("NAXIS1", width),
            Number("NAXIS2", height)};
        if (planes > 1)
            cards.push_back(Number("NAXIS3", planes));
        if (!primary) {
            cards.push_back(Number("PCOUNT", 0));
            cards.push_back(Number("GCOUNT", 1));
        }
        if (bitpix == 16) {
            cards.push_back("BZERO   =                32768");
            cards.push_back("BSCALE  =                    1");
        }
        cards.push_back("OBJECT  = 'M 42    '");
        cards.push_back("HISTORY stacked");
        return Header(cards);
    };
    const std::string empty = Header({"SIMPLE  =                    T", Number("BITPIX", 8),
                                      Number("NAXIS", 0), "EXTEND  =                    T"});
    auto seed = [&](const std::string& name, uint8_t control, const std::string& bytes) {
        std::vector<uint8_t> input = {control};
        input.insert(input.end(), bytes.begin(), bytes.end());
        WriteSeed(folder, name, input);
    };
    seed("binned-8", 0, image(true, 8, 696, 520, 1));
    seed("binned-16", 1, image(true, 16, 696, 520, 1));
    seed("full-16", 2, image(true, 16, 1392, 1040, 1));
    seed("binned-float", 2, image(true, -32, 696, 520, 1));
    seed("binned-colour-8", 2, image(true, 8, 696, 520, 3));
    seed("extension-16", 1, empty + image(false, 16, 696, 520, 1));
    seed("table", 1,
         empty + Header({"XTENSION= 'BINTABLE'", Number("BITPIX", 8), Number("NAXIS", 2),
                         Number("NAXIS1", 8), Number("NAXIS2", 520), Number("PCOUNT", 0),
                         Number("GCOUNT", 1), Number("TFIELDS", 1), "TFORM1  = '1PB(2000)'",
                         "ZIMAGE  =                    T"}));
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
