// Fuzz target for the native raw loader, alone (LoadNativeImage) and behind the load dispatcher
// (LoadImageFile).
//
// A native file is recognised by its exact length (up to 11.6 MB) and what it holds is decided
// by the ten-byte trailer at its end. So the first byte of an input says what the rest becomes:
//   bits 0-2  0 to 3: a file of the binned, plain full, full or full colour length. The next
//             ten bytes of the input are laid at the end of the file (the trailer, or the last
//             samples of a length without one), the bytes after them from the start of the file,
//             and every other byte is a fixed pseudo-random pad. 4 to 7: the rest of the input is
//             the file, as it is.
//   bit 3     load through LoadImageFile instead of LoadNativeImage.
//
// Properties:
//   - A file of a native length always loads: every byte pattern is a valid image.
//   - A refused load changes nothing: the image, colour planes, geometry, flags, history, FITS
//     details and trailer are the baseline's still.
//   - A file that loads is saved by SaveNative, and the saved file loads again to the same
//     samples, geometry, flags and history; a second save gives the same bytes as the first.
//
// --make-seeds DIR writes seed inputs from files written by SaveNative and SaveFlat.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/image_io.h"
#include "files/native_raw.h"
#include "fuzz_support.h"

namespace qdm::fuzz {
namespace {

constexpr long long kLengths[4] = {kNativeBinnedLength, kNativePlainFullLength, kNativeFullLength,
                                   kNativeFullColourLength};
constexpr uint8_t kRawInput = 4;
constexpr uint8_t kThroughDispatcher = 8;
constexpr std::size_t kTrailer = 10;
constexpr std::size_t kSeedSampleBytes = 64;

struct Target {
    ImageHarness h;
    std::unique_ptr<PaddedFile> files[4];
    std::string rawPath = ScratchPath("raw");
    std::string firstSave = ScratchPath("first");
    std::string secondSave = ScratchPath("second");
    FileBytes first;
    FileBytes second;

    Target() {
        for (std::size_t i = 0; i < 4; ++i)
            files[i] = std::make_unique<PaddedFile>(ScratchPath("padded" + std::to_string(i)),
                                                    kLengths[i]);
    }

    void SaveAndReload() {
        const LoadedImage loaded = LoadedImage::Of(h.frames);
        Require(SaveNative(h.io(), firstSave) == 0, "SaveNative failed on a loaded image");
        first.Read(firstSave);
        Require(LoadNativeImage(h.io(), firstSave, static_cast<long long>(first.size())) == 0,
                "a file SaveNative wrote was refused by LoadNativeImage");
        if (const char* part = LoadedImage::Difference(loaded, LoadedImage::Of(h.frames))) {
            std::fprintf(stderr, "\n*** differs after the reload: %s\n", part);
            Broken("a saved and reloaded native image is not the image that was loaded");
        }
        Require(SaveNative(h.io(), secondSave) == 0, "SaveNative failed on a reloaded image");
        second.Read(secondSave);
        Require(second == first,
                "saving a reloaded native file gives other bytes than the first save");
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
            const std::size_t trailer = std::min(size - 1, kTrailer);
            const std::size_t head = size - 1 - trailer;
            file.Lay(data + 1 + trailer, head, data + 1, trailer,
                     file.length() - static_cast<long long>(kTrailer));
            path = file.path();
            length = file.length();
        }

        h.Restore();
        const bool dispatched = (control & kThroughDispatcher) != 0;
        const int result =
            dispatched ? LoadImageFile(h.io(), path) : LoadNativeImage(h.io(), path, length);
        Require(result == 0 || result == 1, "a load returned an unknown status");
        Require(result == 0 || !IsNativeLength(length), "a file of a native length was refused");
        if (result != 0) {
            h.RequireBaseline("a refused native load changed the program state");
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

// Inputs as Run reads them, made from files that SaveNative and SaveFlat wrote.
void MakeSeeds(const std::string& folder) {
    Target& t = TheTarget();
    ImageHarness& h = t.h;
    auto seed = [&](const std::string& name, bool flat) {
        const int saved = flat ? SaveFlat(h.io(), t.firstSave) : SaveNative(h.io(), t.firstSave);
        Require(saved == 0, "a native writer failed while making seeds");
        const std::vector<uint8_t> file = ReadWholeFile(t.firstSave);
        uint8_t control = kRawInput;
        for (uint8_t i = 0; i < 4; ++i) {
            if (kLengths[i] == static_cast<long long>(file.size()))
                control = i;
        }
        Require(control != kRawInput, "a native writer wrote a length the loader does not know");
        std::vector<uint8_t> input = {control};
        input.insert(input.end(), file.end() - static_cast<long>(kTrailer), file.end());
        input.insert(input.end(), file.begin(), file.begin() + static_cast<long>(kSeedSampleBytes));
        WriteSeed(folder, name, input);
        input[0] = static_cast<uint8_t>(control | kThroughDispatcher);
        WriteSeed(folder, name + "-dispatched", input);
        if (name == "full") {
            // The same samples as a plain full frame, which has no trailer.
            input[0] = 1;
            WriteSeed(folder, "plain-full", input);
        }
    };

    h.frames.ColourImage = 0;
    seed("full", false);
    h.frames.ColourImage = 1;
    seed("full-colour", false);
    seed("flat", true);
    h.frames.BinnedMode = 1;
    SetGeometry(h.frames);
    seed("flat-binned", true);
    h.frames.SubFrameBinning = '4';
    seed("sub-frame-colour", false);
    h.frames.ColourImage = 0;
    h.frames.ModeCharacter = '2';
    seed("binned", false);
    h.frames.ModeCharacter = '5';
    seed("binned-sub-frame", false);
    WriteSeed(folder, "raw", {kRawInput, 'H', 'I', 'R', 'E', 'S'});
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
