#include <cstdio>
#include <ctime>

#include "core/ut_time.h"
#include "files/file_context.h"
#include "files/fits.h"
#include "files/image_io.h"

namespace qdm {

int Autosave(FileContext io) {
    ProgramSettings& settings = io.settings;
    FitsDetails& fits = io.fits;
    FileState& files = io.files;

    // A directory that cannot be made shows up as a failed write below.
    MakeDirectories(io.root.Map(settings.AutoSaveDirectory()));

    // A failed write leaves everything as it was, so a retry is stamped and numbered as this
    // attempt would have been.
    const uint16_t previousCounter = settings.AutosaveCounter;
    const std::time_t previousStart = files.ExposureStartTime;
    const std::string previousTime = fits.TimeObs;
    const std::string previousDate = fits.DateObs;
    settings.AutosaveCounter = NextAutosaveNumber(previousCounter);
    const std::string path = io.root.Map(AutosaveStoredPath(settings, settings.AutosaveCounter));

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
    return SaveSettings(io.SettingsFile(), settings, fits);
}

}  // namespace qdm
