#include <cstdio>
#include <ctime>

#include "core/messages.h"
#include "core/ut_time.h"
#include "files/file_context.h"
#include "files/fits.h"
#include "files/image_io.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// What the search for a free number found.
struct Numbering {
    SafeFile::Published result = SafeFile::Published::Failed;
    uint16_t number = 0;
    uint16_t firstChoice = 0;
    uint16_t lastTaken = 0;
    int skipped = 0;
};

// Gives the finished file the first free number after `counter`. A number is passed over when its
// file is there already (the counter was not saved after the last autosave, or it wrapped, or
// another program saved it): nothing is ever replaced, not even by a file that appears between the
// look and the naming. When every number seems taken the folder is read again, for files removed
// since it was last read, before giving up.
Numbering PublishUnderFreeNumber(SafeFile& file, AutosaveNumbers& taken, uint16_t counter) {
    Numbering out;
    out.firstChoice = NextAutosaveNumber(counter);
    for (bool reread = false;; reread = true) {
        uint16_t n = out.firstChoice;
        out.skipped = 0;
        do {
            if (!taken.Taken(n)) {
                out.result = file.Publish(taken.PathOf(n));
                if (out.result != SafeFile::Published::NameTaken) {
                    out.number = n;
                    return out;
                }
                taken.MarkTaken(n);
            }
            out.lastTaken = n;
            ++out.skipped;
            n = NextAutosaveNumber(n);
        } while (n != out.firstChoice);
        if (reread)
            break;
        taken.Reread();
    }
    // Every number is taken: nothing is written rather than anything overwritten.
    file.Abandon();
    out.result = SafeFile::Published::Failed;
    return out;
}

}  // namespace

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
    const std::string folder = io.root.Map(settings.AutoSaveDirectory());
    MakeDirectories(folder);

    // A failed write leaves everything as it was, so a retry is stamped and numbered as this
    // attempt would have been.
    const std::time_t previousStart = files.ExposureStartTime;
    const std::string previousTime = fits.TimeObs;
    const std::string previousDate = fits.DateObs;
    const auto restore = [&] {
        files.ExposureStartTime = previousStart;
        fits.TimeObs = previousTime;
        fits.DateObs = previousDate;
        return 1;
    };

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

    // The frame is written and put on the disk under a hidden name first; only the naming waits
    // for another program on the same data root.
    files.AutosaveTaken.Use(folder);
    SafeFile file;
    if (!file.OpenNew(files.AutosaveTaken.PathOf(NextAutosaveNumber(settings.AutosaveCounter))) ||
        WriteFitsTo(io.host, file, io.frames, fits, false, false, io.frames.FrameMode) != 0 ||
        !file.Flush()) {
        file.Abandon();
        return restore();
    }

    // Programs sharing the data root take turns from here to the counter's save, and number on
    // from the later of their own counter and the stored one.
    const std::string settingsPath = io.SettingsFile();
    MakeDirectories(ParentOf(settingsPath));
    const FolderLock lock(ParentOf(settingsPath));
    uint16_t counter = settings.AutosaveCounter;
    if (const uint16_t stored = StoredAutosaveCounter(settingsPath);
        AutosaveNumberAfter(stored, counter))
        counter = stored;
    const Numbering named = PublishUnderFreeNumber(file, files.AutosaveTaken, counter);
    if (named.result != SafeFile::Published::Saved)
        return restore();
    files.AutosaveTaken.MarkTaken(named.number);
    settings.AutosaveCounter = named.number;

    if (named.skipped > 0) {
        const std::string first = "IMG" + std::to_string(named.firstChoice) + ".FIT";
        const std::string used = "IMG" + std::to_string(named.number) + ".FIT";
        const std::string taken =
            named.skipped == 1
                ? first + " was already there"
                : first + " to IMG" + std::to_string(named.lastTaken) + ".FIT were already there";
        ShowMessage(io.host, kMsgOwnText,
                    taken + " in " + settings.AutoSaveDirectory() +
                        ", so this frame was saved as " + used +
                        "; no earlier frame was overwritten.");
    }
    return SaveSettingsLocked(lock, settingsPath, settings, fits);
}

}  // namespace qdm
