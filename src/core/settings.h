#pragma once
// The program settings and their fixed-layout file.
//
// The file is a binary record of exactly kSettingsFileSize bytes with no keys and no version; its
// layout is fixed by the files already out there, so every field keeps its offset and encoding.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/fits_details.h"

namespace qdm {

class FolderLock;
class Host;

constexpr std::size_t kSettingsFileSize = 1434;
// The stored path of the settings file, mapped through the data root.
constexpr const char* kSettingsPath = "c:\\autosave\\QDM_R4C.ini";
// The autosave directory when the settings name none.
constexpr const char* kDefaultAutoSaveDir = "c:\\AUTOSAVE";
// The autosave directory edit takes at most this many characters.
constexpr std::size_t kAutoSaveDirMaxLength = 79;
constexpr int kFilterSlots = 8;
constexpr std::size_t kFilterNameMaxLength = 9;
// History and comment texts fill four cards of 68 characters, the last one only partly.
constexpr std::size_t kCardTextMaxLength = 255;

// Flags are 0 or 1; letters and numbers are as the file stores them.
struct ProgramSettings {
    uint16_t AutosaveCounter = 0;
    char SerialRoute = '1';  // '1' camera serial port 1, '2' port 2, '3' the PC port
    int16_t Reserved1 = 0;
    int16_t GuideMaskRadius = 8;
    int16_t Reserved2 = 1;
    char WindowBackground = 'l';  // 'l' light grey, 'g' grey, 'r' red
    int32_t FocusDelay = 0;
    int16_t MainRaRate = 2;
    int16_t MainDecRate = 2;
    int16_t MainRaBacklash = 0;
    int16_t MainDecBacklash = 0;
    int32_t IgnoreDrift = 1;
    char TelescopeInterface = 'n';  // 'n' none, 'l' Meade LX200, 'b' autoguider socket
    int32_t DisableInterrupts = 1;
    int16_t MainHysteresisRa = 0;
    int16_t MainHysteresisDec = 0;
    // Drive letters in the order +y, -y, +x, -x.
    std::array<char, 4> MountDirections = {'n', 's', 'e', 'w'};
    int32_t AutoWeakStretch = 0;
    int32_t AutoStrongStretch = 0;
    int32_t AutoUserStretch = 0;
    int16_t UserStretchPower = 4;
    int32_t HighPassAfter = 0;
    int32_t UnsharpAfter = 0;
    int16_t UnsharpAfterDiameter = 3;
    int16_t UnsharpAfterPower = 1;
    int32_t RemoveBackground = 0;
    int32_t Reserved3 = 0;
    int32_t ShowInterfaceDetails = 1;
    // The stored autosave directory text; empty means kDefaultAutoSaveDir.
    std::string AutoSaveDir;
    int16_t DefaultRaRate = 6;
    int16_t DefaultDecRate = 6;
    int16_t DefaultRaBacklash = 0;
    int16_t DefaultDecBacklash = 0;
    int16_t GuiderHysteresisRa = 0;
    int16_t GuiderHysteresisDec = 0;
    int32_t IgnoreBacklash = 1;
    int32_t FilterWheel = 0;
    float DefaultAngle = 0.0f;  // stored rounded to a whole number
    int32_t IgnoreRaAngle = 1;
    int16_t FilterCount = 7;
    std::array<std::string, kFilterSlots> FilterNames = {"Blank",    "Filter 2", "Filter 3",
                                                         "Filter 4", "Filter 5", "Filter 6",
                                                         "Filter 7", "Filter 8"};
    int32_t LineOffset = 0;
    int32_t PixelOffset = 0;
    int32_t ColourSmoothing = 1;
    int32_t IrFilterUsed = 0;
    int16_t ColourSaturation = 3;
    int32_t AntiAliasAfter = 1;
    // Synthesis choices the settings file has no place for: they last for the session.
    int32_t DaylightImage = 0;
    int32_t LightPollution = 0;
    int32_t IgnoreVidPid = 0;
    int16_t AoDefaultUpDown = 6;
    int16_t AoDefaultLeftRight = 6;
    int16_t AoLatestUpDown = 6;
    int16_t AoLatestLeftRight = 6;
    int32_t AoBitMode = 0;
    int16_t AoPort = 0;
    char GuidingMode = 'T';  // 'T' telescope drives, 'A' adaptive-optics unit
    std::array<char, 4> AoTiltDirections = {'n', 's', 'e', 'w'};
    int32_t AoUnitAvailable = 0;
    int32_t AoHalfRate = 1;
    int16_t PcComPort = 0;  // zero-based: 0 is COM1
    std::array<char, 4> AoMountDirections = {'N', 'S', 'T', 'W'};
    int32_t UsePcPort = 0;
    int32_t GuiderBin2x2 = 0;
    int32_t GuiderClearCamera = 0;
    int32_t NoNorthCorrections = 0;
    int32_t NoSouthCorrections = 0;
    int16_t DriftThreshold = 1000;  // thousandths of a pixel
    int32_t SixteenBitTiff = 0;

    // Not stored: the default guide training times of the main camera and the guider, seconds.
    int32_t MainTrainTime = 1;
    int32_t TrainTime = 2;

    // Derived from WindowBackground.
    uint16_t BackgroundRed = 192;
    uint16_t BackgroundGreen = 192;
    uint16_t BackgroundBlue = 192;

    // The directory autosaves go to, as a stored path.
    std::string AutoSaveDirectory() const {
        return AutoSaveDir.empty() ? std::string(kDefaultAutoSaveDir) : AutoSaveDir;
    }
    // red | green << 8 | blue << 16
    uint32_t BackgroundColour() const {
        return static_cast<uint32_t>(BackgroundRed) | static_cast<uint32_t>(BackgroundGreen) << 8 |
               static_cast<uint32_t>(BackgroundBlue) << 16;
    }

    bool operator==(const ProgramSettings&) const = default;
};

// Sets the background letter with its colour. Letters other than 'l', 'g' and 'r' are refused.
bool SetWindowBackground(ProgramSettings& settings, char letter);

// A damaged settings file is kept beside it under its name with this added before it is repaired.
constexpr const char* kDamagedSettingsSuffix = ".damaged";

// Reads the settings file into `settings` and `fits`. Returns 0 on success, 2 when the file is
// missing, short or unreadable, or the status of a rewrite (0 or 3) when the file had to be
// written afresh: its directory was missing or it held values that were refused. Values read
// before a failure stay in memory.
//
// A refused value (outside its range, or a letter that is not one of its letters) puts that
// setting alone back to its initial value; the others are read on. The damaged file (the record's
// bytes as read) is then kept as path + kDamagedSettingsSuffix, replacing an older copy, and only
// then is the file written again from memory, so that the next read finds nothing wrong. `host` is
// shown one message naming the settings that were reset. When the copy cannot be kept the file is
// not written again, and 3 is returned.
//
// Something other than a regular file at `path` (see SettingsPathBlocked) is not opened: 2.
int16_t LoadSettings(const std::string& path, ProgramSettings& settings, FitsDetails& fits,
                     Host& host);

// Writes the whole file. Returns 0, or 3 when it could not be written; the previous file is then
// left as it was. Something other than a regular file at `path` is never replaced: 3.
int16_t SaveSettings(const std::string& path, const ProgramSettings& settings,
                     const FitsDetails& fits);

// The same, for a caller that holds the settings folder's lock already (SaveSettings takes it).
// Programs sharing a data root take turns at the file, and the counter it stores never goes back:
// when the file holds a later one than `settings` (another program's frames), that one is kept.
int16_t SaveSettingsLocked(const FolderLock& lock, const std::string& path,
                           const ProgramSettings& settings, const FitsDetails& fits);

// The autosave counter the settings file at `path` holds now; 0 when it cannot be read.
uint16_t StoredAutosaveCounter(const std::string& path);

// True when autosave number `a` comes after `b` in the numbering's cycle (1 to 65530, then 1
// again), that is within the half of the cycle that follows `b`. 0 comes before every number.
bool AutosaveNumberAfter(uint16_t a, uint16_t b);

// True when something other than a regular file, or a link to one, is at `path`: a folder, a named
// pipe, a device, a link to one of those or a link to nothing. The settings are neither read from
// it nor written over it.
bool SettingsPathBlocked(const std::string& path);

// The number of the next quick-saved file after `counter`: 1..65530, wrapping to 1.
uint16_t NextAutosaveNumber(uint16_t counter);

// Every stored value by its name, in file order, as "name" and printable value.
std::vector<std::pair<std::string, std::string>> StoredSettingValues(
    const ProgramSettings& settings, const FitsDetails& fits);

}  // namespace qdm
