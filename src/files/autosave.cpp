#include <cstdio>
#include <ctime>

#include "core/messages.h"
#include "core/ut_time.h"
#include "files/file_context.h"
#include "files/fits.h"
#include "files/image_io.h"

namespace qdm {

int Autosave(FileContext io) {
    ProgramSettings& settings = io.settings;
    FitsDetails& fits = io.fits;
    FileState& files = io.files;

    // A stored folder with ".." (a settings file written elsewhere) is never followed out of the
    // data root.
    if (ClimbsOutOfDrive(settings.AutoSaveDirectory())) {
        ShowClimbingFolder(io.host, settings.AutoSaveDirectory());
        return 1;
    }
    // A directory that cannot be made shows up as a failed write below.
    MakeDirectories(io.root.Map(settings.AutoSaveDirectory()));

    // A failed write leaves everything as it was, so a retry is stamped and numbered as this
    // attempt would have been.
    const uint16_t previousCounter = settings.AutosaveCounter;
    const std::time_t previousStart = files.ExposureStartTime;
    const std::string previousTime = fits.TimeObs;
    const std::string previousDate = fits.DateObs;
    // Never over an earlier frame: a number whose file is there already (the counter was not
    // saved after the last autosave, or it wrapped) is passed over for the next free one.
    settings.AutosaveCounter = NextAutosaveNumber(previousCounter);
    const uint16_t firstChoice = settings.AutosaveCounter;
    std::string path = io.root.Map(AutosaveStoredPath(settings, settings.AutosaveCounter));
    int skipped = 0;
    uint16_t lastTaken = 0;
    while (EntryExists(path)) {
        lastTaken = settings.AutosaveCounter;
        settings.AutosaveCounter = NextAutosaveNumber(settings.AutosaveCounter);
        if (settings.AutosaveCounter == firstChoice) {
            // Every number is taken: nothing is written rather than anything overwritten.
            settings.AutosaveCounter = previousCounter;
            return 1;
        }
        ++skipped;
        path = io.root.Map(AutosaveStoredPath(settings, settings.AutosaveCounter));
    }

    // The observation time is the middle of the exposure.
    const double half = 0.5 * static_cast<double>(files.ExposureEndTime - files.ExposureStartTime);
    files.ExposureStartTime += static_cast<std::time_t>(half);
    const std::tm ut =
        UtFromWallClock(WallClockSeconds(files.ExposureStartTime), fits.UtOffsetHours);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", ut.tm_hour, ut.tm_min, ut.tm_sec);
    fits.TimeObs = text;
    // The full year: the same text as "20" and the year in the century for 2000 to 2099, and a
    // true date for a clock outside that range.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", ut.tm_year + 1900, ut.tm_mon + 1,
                  ut.tm_mday);
    fits.DateObs = text;

    if (WriteFits(io.host, path, io.frames, fits, false, false, io.frames.FrameMode) != 0) {
        settings.AutosaveCounter = previousCounter;
        files.ExposureStartTime = previousStart;
        fits.TimeObs = previousTime;
        fits.DateObs = previousDate;
        return 1;
    }
    if (skipped > 0) {
        const std::string first = "IMG" + std::to_string(firstChoice) + ".FIT";
        const std::string used = "IMG" + std::to_string(settings.AutosaveCounter) + ".FIT";
        const std::string taken = skipped == 1 ? first + " was already there"
                                               : first + " to IMG" + std::to_string(lastTaken) +
                                                     ".FIT were already there";
        ShowMessage(io.host, kMsgOwnText,
                    taken + " in " + settings.AutoSaveDirectory() +
                        ", so this frame was saved as " + used +
                        "; no earlier frame was overwritten.");
    }
    return SaveSettings(io.SettingsFile(), settings, fits);
}

}  // namespace qdm
