#include "files/image_io.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>

#include "core/app_state.h"
#include "core/messages.h"
#include "display/display.h"
#include "files/bitmap.h"
#include "files/fits.h"
#include "files/native_raw.h"
#include "files/tiff.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

constexpr int16_t kMessageCannotOpen = 11;
constexpr int16_t kMessageUnknownLength = 12;
constexpr int16_t kMessageFitsUnreadable = 13;
constexpr int16_t kMessageFitsNotOurs = 14;
constexpr int16_t kMessageCannotCreate = 29;
constexpr int16_t kMessageNoNextAutosave = 40;

constexpr long long kFitsLengths[] = {kFitsFullLength, kFitsBinnedLength, kFitsFullColourLength,
                                      kOldFitsLength};
constexpr long long kNativeLengths[] = {723'850, 2'895'360, 2'895'370, 11'581'450};

template <std::size_t N>
bool OneOf(long long length, const long long (&lengths)[N]) {
    for (long long l : lengths) {
        if (l == length)
            return true;
    }
    return false;
}

bool CanOpen(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// "img12.fit" names autosave 12: the digits between "IMG" and the first ".".
void NoteAutosaveNumber(FileState& files, const std::string& name) {
    const std::string title = FileTitle(name);
    if (title.size() < 3 || ::strncasecmp(title.c_str(), "IMG", 3) != 0)
        return;
    unsigned long number = 0;
    for (std::size_t i = 3; i < title.size() && title[i] != '.'; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(title[i])))
            break;
        number = number * 10 + static_cast<unsigned long>(title[i] - '0');
        if (number > 65535) {
            number = 0;
            break;
        }
    }
    files.AutosaveCursor = static_cast<uint16_t>(number);
}

int LoadByLength(AppState& state, const std::string& name) {
    const long long length = FileLength(name);
    if (length < 0 || !CanOpen(name)) {
        ShowMessage(state.host, kMessageCannotOpen);
        return 1;
    }
    if (OneOf(length, kFitsLengths)) {
        // The reader resets the details and clears the colour flag itself, once the file has
        // proved good.
        const int result = ReadFits(name, length, state.frames, state.fits);
        if (result != 0) {
            ShowMessage(state.host, result == 1 ? kMessageFitsUnreadable : kMessageFitsNotOurs);
            return 1;
        }
    } else if (OneOf(length, kNativeLengths)) {
        if (LoadNativeImage(state, name, length) != 0) {
            ShowMessage(state.host, kMessageCannotOpen);
            return 1;
        }
        ResetFitsDetails(state.fits, state.frames);
    } else {
        ShowMessage(state.host, kMessageUnknownLength);
        return 1;
    }
    SetGeometry(state.frames);
    NoteAutosaveNumber(state.files, name);
    state.frames.CurrentImageName = name;
    return 0;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

FileDialogRequest SaveRequest(SaveKind kind, int lastFileType) {
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.filterIndex = lastFileType;
    request.overwritePrompt = true;
    switch (kind) {
        case SaveKind::Tiff:
            request.filter = "Tiff file (*.TIF)|*.TIF|All Files(*.*)|*.*|";
            request.defaultExtension = "TIF";
            request.initialName = "*.TIF";
            break;
        case SaveKind::Fits:
        case SaveKind::RgbFits:
            request.filter = "FITS file (*.FIT)|*.FIT|All Files(*.*)|*.*|";
            request.defaultExtension = "FIT";
            request.initialName = "*.FIT";
            break;
        case SaveKind::Native:
        case SaveKind::Flat:
            request.filter = "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files(*.*)|*.*|";
            break;
    }
    return request;
}

int WriteTiffFile(AppState& state, const std::string& path) {
    FrameStore& frames = state.frames;
    const bool sixteenBit = state.settings.SixteenBitTiff != 0;
    if (frames.ColourImage) {
        for (int slice = 10; slice >= 1; --slice) {
            if (sixteenBit)
                BuildRgbPlanes(frames, state.settings.ColourSaturation, slice);
            else
                BuildRgbBytes(frames, state.settings.ColourSaturation, slice);
        }
    }
    return WriteTiff(path, frames, sixteenBit);
}

}  // namespace

int LoadImageFile(AppState& state, const std::string& name) {
    int result = 0;
    {
        WaitCursor wait(state.host);
        result = LoadByLength(state, name);
        RebuildDisplay(state);
        state.host.Repaint();
    }
    return result;
}

int SaveImage(AppState& state, SaveKind kind) {
    const FileDialogRequest request = SaveRequest(kind, state.files.LastFileType);
    const auto answer = state.host.AskFileName(request);
    if (!answer)
        return 2;
    const std::string& path = answer->path;
    const std::string title = FileTitle(path);

    state.frames.CurrentImageName = Lower(title);
    state.host.SetCaption(std::string(kApplicationTitle) + " - " + state.frames.CurrentImageName);
    state.files.LastFileType = request.defaultExtension == "FIT"      ? 2
                               : title.find('~') != std::string::npos ? 1
                                                                      : 3;

    int result = 0;
    {
        WaitCursor wait(state.host);
        FrameStore& frames = state.frames;
        switch (kind) {
            case SaveKind::Tiff:
                result = WriteTiffFile(state, path);
                break;
            case SaveKind::Fits:
                result = WriteFits(state.host, path, frames, state.fits,
                                   state.fits.EightBitFits != 0, false, frames.FrameMode);
                break;
            case SaveKind::RgbFits:
                for (int slice = 10; slice >= 1; --slice)
                    BuildRgbPlanes(frames, state.settings.ColourSaturation, slice);
                result =
                    WriteFits(state.host, path, frames, state.fits, false, true, frames.FrameMode);
                break;
            case SaveKind::Native:
                result = SaveNative(state, path) == 0 ? 0 : 1;
                break;
            case SaveKind::Flat:
                result = SaveFlat(state, path) == 0 ? 0 : 1;
                break;
        }
    }
    const bool reportsOwnFailures = kind == SaveKind::Native || kind == SaveKind::Flat;
    if (result != 0 && !reportsOwnFailures)
        ShowMessage(state.host, kMessageCannotCreate);
    state.files.LastDirectory = AbsoluteDirectoryOf(path);
    return result;
}

std::string AutosaveStoredPath(const AppState& state, unsigned number) {
    return state.settings.AutoSaveDirectory() + "\\IMG" + std::to_string(number) + ".FIT";
}

int LoadNextAutosave(AppState& state) {
    FileState& files = state.files;
    if (files.AutosaveCursor == 0 || files.AutosaveCursor >= state.settings.AutosaveCounter) {
        ShowMessage(state.host, kMessageNoNextAutosave);
        return 1;
    }
    ++files.AutosaveCursor;
    return LoadImageFile(state, state.root.Map(AutosaveStoredPath(state, files.AutosaveCursor)));
}

}  // namespace qdm
