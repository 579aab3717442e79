// Fuzz target for the settings reader (LoadSettings). An input is the settings file as it is:
// the record is small, and its short, older and damaged forms are all interesting.
//
// Every input starts from the same settings in memory, unlike the defaults in most stored values,
// so that a value the file does not decide shows.
//
// Properties:
//   - The status is 0, 2 or 3. A load that fails (2) leaves the file as it was; any other load
//     leaves it as it was or rewrites it with exactly what memory then holds.
//   - Whatever memory holds after a load, SaveSettings writes a file that loads with status 0
//     without being rewritten, and that decides every stored value: loaded over the defaults
//     and over the memory it came from, it gives the same values. Saving those gives the same
//     bytes again.
//
// --make-seeds DIR writes seed inputs: files written by SaveSettings, some of them cut short,
// in the older layout or with a damaged value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz_support.h"

namespace qdm::fuzz {
namespace {

struct Target {
    QuietHost host;
    ProgramSettings startSettings;
    FitsDetails startFits;
    ProgramSettings settings;
    FitsDetails fits;
    std::string inputPath = ScratchPath("QDM_R4C.ini");
    std::string firstSave = ScratchPath("first.ini");
    std::string secondSave = ScratchPath("second.ini");

    Target() {
        ProgramSettings& s = startSettings;
        s.AutosaveCounter = 321;
        s.SerialRoute = '2';
        s.GuideMaskRadius = 9;
        SetWindowBackground(s, 'g');
        s.FocusDelay = 1;
        s.MainRaRate = 7;
        s.MainDecBacklash = 4;
        s.IgnoreDrift = 0;
        s.TelescopeInterface = 'l';
        s.MountDirections = {'s', 'n', 'w', 'e'};
        s.AutoWeakStretch = 1;
        s.UserStretchPower = 9;
        s.UnsharpAfterDiameter = 4;
        s.AutoSaveDir = "d:\\images";
        s.DefaultRaBacklash = 12;
        s.DefaultAngle = 45;
        s.FilterCount = 5;
        s.FilterNames[2] = "Ha";
        s.ColourSaturation = 6;
        s.AoLatestUpDown = 3;
        s.GuidingMode = 'A';
        s.AoTiltDirections = {'e', 'w', 'n', 's'};
        s.PcComPort = 2;
        s.DriftThreshold = 250;
        s.SixteenBitTiff = 1;
        FitsDetails& f = startFits;
        f.Object = "Start object";
        f.Instrument = "Start camera";
        f.HistoryText = "Start history";
        f.Filter = "Green";
        f.Aperture = 150;
        f.FocalLength = 750;
        f.UtOffsetHours = -5;
    }

    void Run(const uint8_t* data, std::size_t size) {
        settings = startSettings;
        fits = startFits;
        WriteWholeFile(inputPath, data, size);
        const std::vector<uint8_t> input(data, data + size);

        const int16_t status = LoadSettings(inputPath, settings, fits, host);
        Require(status == 0 || status == 2 || status == 3,
                "LoadSettings returned an unknown status");
        const std::vector<uint8_t> onDisk = ReadWholeFile(inputPath);
        // A save keeps a later counter stored where it writes (another program's frames): the
        // previous input's files must not lend this one their counters.
        std::remove(firstSave.c_str());
        Require(SaveSettings(firstSave, settings, fits) == 0, "SaveSettings failed");
        const std::vector<uint8_t> first = ReadWholeFile(firstSave);
        Require(first.size() == kSettingsFileSize, "SaveSettings wrote a record of another length");
        if (status == 2)
            Require(onDisk == input, "a settings load that failed rewrote the file");
        else
            Require(onDisk == input || onDisk == first,
                    "a rewritten settings file does not hold the values in memory");

        ProgramSettings fresh;
        FitsDetails freshFits;
        Require(LoadSettings(firstSave, fresh, freshFits, host) == 0,
                "a file SaveSettings wrote was not taken");
        Require(ReadWholeFile(firstSave) == first,
                "a file SaveSettings wrote was rewritten when it was loaded");
        ProgramSettings over = settings;
        FitsDetails overFits = fits;
        Require(LoadSettings(firstSave, over, overFits, host) == 0,
                "a file SaveSettings wrote was not taken over the memory it came from");
        Require(over == fresh && SameDetails(overFits, freshFits),
                "a file SaveSettings wrote leaves some stored value to what memory held");
        std::remove(secondSave.c_str());
        Require(SaveSettings(secondSave, fresh, freshFits) == 0, "SaveSettings failed");
        Require(ReadWholeFile(secondSave) == first,
                "saving reloaded settings gives other bytes than the first save");
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

void MakeSeeds(const std::string& folder) {
    Target& t = TheTarget();
    auto written = [&](const ProgramSettings& s, const FitsDetails& f) {
        Require(SaveSettings(t.firstSave, s, f) == 0, "SaveSettings failed while making seeds");
        return ReadWholeFile(t.firstSave);
    };
    auto cut = [](std::vector<uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };

    const std::vector<uint8_t> defaults = written(ProgramSettings{}, FitsDetails{});
    WriteSeed(folder, "defaults", defaults);
    const std::vector<uint8_t> start = written(t.startSettings, t.startFits);
    WriteSeed(folder, "start", start);

    ProgramSettings full = t.startSettings;
    FitsDetails fullFits = t.startFits;
    full.AutoSaveDir = std::string(kAutoSaveDirMaxLength, 'd');
    for (std::size_t i = 0; i < full.FilterNames.size(); ++i)
        full.FilterNames[i] = std::string(kFilterNameMaxLength, static_cast<char>('A' + i));
    fullFits.Object = std::string(69, 'o');
    fullFits.HistoryText = std::string(kCardTextMaxLength, 'h');
    fullFits.CommentText = std::string(kCardTextMaxLength - 10, 'c');
    WriteSeed(folder, "long-texts", written(full, fullFits));

    // The older layout has no byte 44 (Reserved3): every later field sits one byte earlier.
    std::vector<uint8_t> older = start;
    older.erase(older.begin() + 44);
    WriteSeed(folder, "older", older);
    // Cut inside the first fields (rewritten), in the middle (refused) and inside the tail that
    // brings the warning.
    WriteSeed(folder, "cut-34", cut(start, 34));
    WriteSeed(folder, "cut-700", cut(start, 700));
    WriteSeed(folder, "cut-1390", cut(start, 1390));
    // Invalid values: a background letter and a telescope interface no one wrote.
    std::vector<uint8_t> damaged = start;
    damaged[11] = 'x';
    WriteSeed(folder, "bad-background", damaged);
    damaged = start;
    damaged[22] = 'q';
    WriteSeed(folder, "bad-interface", damaged);
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
