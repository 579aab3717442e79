// Fuzz target for the FITS reader, alone (ReadFits) and behind the load dispatcher
// (LoadImageFile).
//
// The reader takes a file only at one of four exact lengths of up to 11.6 MB, far beyond what a
// fuzzer can mutate. So the first byte of an input says what the rest becomes:
//   bits 0-2  0 to 3: a file of the full, binned, full colour or older length: the rest of the
//             input is laid from the start of the file, and every byte after it is a fixed
//             pseudo-random pad. A header of a few kilobytes then reaches every branch of the
//             reader. 4 to 7: the rest of the input is the file, as it is.
//   bit 3     load through LoadImageFile instead of ReadFits.
//
// Properties:
//   - A refused load changes nothing: the image, colour planes, geometry, flags, history and
//     FITS details are the baseline's still.
//   - A file that loads is saved by WriteFits, and the saved file loads again to the same samples,
//     geometry, flags and history; a second save gives the same bytes as the first.
//
// --make-seeds DIR writes seed inputs: the headers of files written by WriteFits.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/fits.h"
#include "files/image_io.h"
#include "fuzz_support.h"

namespace qdm::fuzz {
namespace {

constexpr long long kLengths[4] = {kFitsFullLength, kFitsBinnedLength, kFitsFullColourLength,
                                   kOldFitsLength};
constexpr uint8_t kRawInput = 4;
constexpr uint8_t kThroughDispatcher = 8;
// The seeds carry the header and a few samples.
constexpr std::size_t kSeedSampleBytes = 64;

struct Target {
    ImageHarness h;
    std::unique_ptr<PaddedFile> files[4];
    std::string rawPath = ScratchPath("raw.fit");
    std::string firstSave = ScratchPath("first.fit");
    std::string secondSave = ScratchPath("second.fit");
    FileBytes first;
    FileBytes second;

    Target() {
        for (std::size_t i = 0; i < 4; ++i)
            files[i] = std::make_unique<PaddedFile>(
                ScratchPath("padded" + std::to_string(i) + ".fit"), kLengths[i]);
    }

    int Save(const std::string& path) {
        return WriteFits(h.host, path, h.frames, h.fits, false, false, h.frames.FrameMode);
    }

    void SaveAndReload() {
        const LoadedImage loaded = LoadedImage::Of(h.frames);
        Require(Save(firstSave) == 0, "WriteFits failed on a loaded image");
        first.Read(firstSave);
        Require(ReadFits(firstSave, static_cast<long long>(first.size()), h.frames, h.fits) == 0,
                "a file WriteFits wrote was refused by ReadFits");
        if (const char* part = LoadedImage::Difference(loaded, LoadedImage::Of(h.frames))) {
            std::fprintf(stderr, "\n*** differs after the reload: %s\n", part);
            Broken("a saved and reloaded FITS image is not the image that was loaded");
        }
        Require(Save(secondSave) == 0, "WriteFits failed on a reloaded image");
        second.Read(secondSave);
        Require(second == first,
                "saving a reloaded FITS file gives other bytes than the first save");
    }

    void Run(const uint8_t* data, std::size_t size) {
        if (size == 0)
            return;
        const uint8_t control = data[0];
        std::string path;
        long long length;
        if (control & kRawInput) {
            WriteWholeFile(rawPath, data + 1, size - 1);
            path = rawPath;
            length = static_cast<long long>(size - 1);
        } else {
            PaddedFile& file = *files[control & 3];
            file.Lay(data + 1, size - 1, nullptr, 0, 0);
            path = file.path();
            length = file.length();
        }

        h.Restore();
        const bool dispatched = (control & kThroughDispatcher) != 0;
        const int result =
            dispatched ? LoadImageFile(h.io(), path) : ReadFits(path, length, h.frames, h.fits);
        if (result != 0) {
            Require(dispatched ? result == 1 : result == 1 || result == 2,
                    "a refused load returned an unknown status");
            h.RequireBaseline("a refused FITS load changed the program state");
            return;
        }
        h.Changed();
        SaveAndReload();
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

std::vector<uint8_t>::iterator FindCard(std::vector<uint8_t>& header, const std::string& start) {
    for (auto card = header.begin(); card + kFitsCardBytes <= header.end();
         card += kFitsCardBytes) {
        if (std::equal(start.begin(), start.end(), card))
            return card;
    }
    Broken("a card the seeds need is missing");
}

// Inputs as Run reads them, made from files that WriteFits wrote.
void MakeSeeds(const std::string& folder) {
    Target& t = TheTarget();
    ImageHarness& h = t.h;
    h.fits.Object = "M42";
    h.fits.Telescope = "Newtonian 200/1000";
    h.fits.Observer = "Fuzz";
    h.fits.DateObs = "2024-01-31";
    h.fits.TimeObs = "21:05:00";
    h.fits.Filter = "Red";
    h.fits.CommentText = std::string(100, 'c');
    h.fits.FocalLength = 1000;
    h.fits.Aperture = 200;

    const auto header = static_cast<std::size_t>(kFitsHeaderBytes);
    const auto card = static_cast<std::size_t>(kFitsCardBytes);
    // The header and the first samples of a file written from the current state.
    auto written = [&] {
        Require(t.Save(t.firstSave) == 0, "WriteFits failed while making seeds");
        std::vector<uint8_t> file = ReadWholeFile(t.firstSave);
        file.resize(header + kSeedSampleBytes);
        return file;
    };
    auto seed = [&](const std::string& name, uint8_t control, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), control);
        WriteSeed(folder, name, bytes);
        bytes[0] = static_cast<uint8_t>(control | kThroughDispatcher);
        WriteSeed(folder, name + "-dispatched", bytes);
    };
    // The writer always offsets its samples; files with unsigned samples (BZERO 0) come from
    // other programs, so the one card is changed by hand.
    auto unsignedSamples = [&](std::vector<uint8_t> bytes) {
        const std::string zero = "BZERO   =   +0.0000000000E+00";
        std::copy(zero.begin(), zero.end(), FindCard(bytes, "BZERO   ="));
        return bytes;
    };
    // The older layout: one 2,880-byte block with the axis cards, then BZERO, two more cards and
    // DATE-OBS; built from the cards of a written header.
    auto older = [&](std::vector<uint8_t> bytes) {
        std::vector<uint8_t> old(bytes.begin(), bytes.begin() + static_cast<long>(5 * card));
        for (const char* keyword : {"BZERO   =", "BSCALE  =", "EXPTIME =", "DATE-OBS="}) {
            const auto at = FindCard(bytes, keyword);
            old.insert(old.end(), at, at + static_cast<long>(card));
        }
        const auto end = FindCard(bytes, "END");
        old.insert(old.end(), end, end + static_cast<long>(card));
        old.resize(static_cast<std::size_t>(kOldFitsHeaderBytes), ' ');
        old.insert(old.end(), bytes.end() - static_cast<long>(kSeedSampleBytes), bytes.end());
        return old;
    };

    h.frames.ColourImage = 0;
    const std::vector<uint8_t> full = written();
    seed("full", 0, full);
    seed("full-unsigned", 0, unsignedSamples(full));
    seed("older", 3, older(full));
    seed("older-unsigned", 3, older(unsignedSamples(full)));
    h.frames.ColourImage = 1;
    seed("full-colour", 2, written());
    h.frames.BinnedMode = 1;
    SetGeometry(h.frames);
    seed("binned-colour", 0, written());
    h.frames.ColourImage = 0;
    h.frames.FrameMode = 2;
    h.fits.HistoryText = std::string(255, 'h');
    seed("binned", 1, written());
    h.frames.FrameMode = 5;
    seed("sub-frame", 1, written());
    seed("raw", kRawInput, {'S', 'I', 'M', 'P', 'L', 'E'});
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
