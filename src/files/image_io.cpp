/*
 * Loads image files by choosing a reader from the file's length, and saves the current image
 * through one path shared by every save kind. A FITS length goes first to ReadFits, and to
 * LoadForeignFits when ReadFits returns 2. A native length goes to LoadNativeImage, and any other
 * length to LoadForeignFits. After a good load the geometry is set, the autosave number is taken
 * from the name and the name becomes CurrentImageName. SaveImage builds its dialog with
 * SaveRequest and names the image before writing, putting the old name back if the write fails;
 * NextAutosaveFile steps the cursor that NoteAutosaveNumber set.
 */
#include "files/image_io.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>

#include "core/messages.h"
#include "core/program_name.h"
#include "files/bitmap.h"
#include "files/file_context.h"
#include "files/fits.h"
#include "files/foreign_fits.h"
#include "files/native_raw.h"
#include "files/tiff.h"
#include "platform/safe_file.h"

namespace qdm {
namespace {

// The lengths ReadFits is tried on; a file of one of them may still be another program's FITS
// file, which ReadFits reports as 2.
constexpr long long kFitsLengths[] = {
    kFitsFullLength,        kFitsBinnedLength,          kFitsFullColourLength, kExactFitsFullLength,
    kExactFitsBinnedLength, kExactFitsFullColourLength, kOldFitsLength};

template <std::size_t N>
bool OneOf(long long length, const long long (&lengths)[N]) {
    for (long long l : lengths) {
        if (l == length)
            return true;
    }
    return false;
}

// The file is opened and closed at once, so a file that cannot be read is refused before any
// reader is tried.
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
    // A title that does not begin with IMG, in any case, leaves the cursor as it was.
    if (title.size() < 3 || ::strncasecmp(title.c_str(), "IMG", 3) != 0)
        return;
    // Digits are read up to the first non-digit or "."; for example "IMG12.FIT" reads 1, then 12,
    // and sets the cursor to 12. A title with no digits, such as "IMG.FIT", or a number above
    // 65535 sets the cursor to 0, which NextAutosaveFile refuses.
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

int LoadByLength(FileContext io, const std::string& name) {
    const long long length = FileLength(name);
    // A negative length or a file that cannot be opened is refused with the native open message.
    if (length < 0 || !CanOpen(name)) {
        ShowMessage(io.host, kMsgNativeOpenFailed);
        return 1;
    }
    if (OneOf(length, kFitsLengths)) {
        // The reader resets the details and clears the colour flag itself, once the file has
        // proved good.
        int result = ReadFits(name, length, io.frames, io.fits);
        // A standard file of another program's may have one of these lengths too.
        if (result == 2 && LoadForeignFits(io, name) == 0)
            result = 0;
        // Result 1 shows the unreadable message; 2, a header not the program's that the foreign
        // reader also refused, shows the not-ours message.
        if (result != 0) {
            ShowMessage(io.host, result == 1 ? kMsgFitsUnreadable : kMsgFitsNotOurs);
            return 1;
        }
    } else if (IsNativeLength(length)) {
        if (LoadNativeImage(io, name, length) != 0) {
            ShowMessage(io.host, kMsgNativeOpenFailed);
            return 1;
        }
        // A native file carries no FITS header, so the details go back to their reset values once
        // the load has succeeded.
        ResetFitsDetails(io.fits, io.frames);
    } else if (LoadForeignFits(io, name) != 0) {
        // Not a FITS file of another program's either, or not one of the camera's sizes.
        ShowMessage(io.host, kMsgNotNativeOrFits);
        return 1;
    }
    // Reached only after a good load in one of the three branches; a refusal has returned above
    // with the name and geometry unchanged.
    SetGeometry(io.frames);
    NoteAutosaveNumber(io.files, name);
    io.frames.CurrentImageName = name;
    return 0;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr const char* kOpenFilter = "Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files|*.*|";

// Native and Flat get no default extension, so SaveImage's test against "FIT" gives them type 1 or
// 3.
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

int WriteTiffFile(FileContext io, const std::string& path) {
    FrameStore& frames = io.frames;
    // For a colour image each slice's red-green-blue data is built first, as 16-bit planes or
    // 8-bit bytes as SixteenBitTiff says; a mono image is written as it stands.
    const bool sixteenBit = io.settings.SixteenBitTiff != 0;
    if (frames.ColourImage) {
        ForEachSlice([&](int slice) {
            if (sixteenBit)
                BuildRgbPlanes(frames, io.settings.ColourSaturation, slice);
            else
                BuildRgbBytes(frames, io.settings.ColourSaturation, slice);
        });
    }
    return WriteTiff(path, frames, sixteenBit);
}

}  // namespace

FileDialogRequest OpenRequest(int32_t lastFileType) {
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.filter = kOpenFilter;
    request.filterIndex = lastFileType;
    request.mustExist = true;
    return request;
}

int LoadImageFile(FileContext io, const std::string& name) {
    WaitCursor wait(io.host);
    return LoadByLength(io, name);
}

int SaveImage(FileContext io, SaveKind kind) {
    const FileDialogRequest request = SaveRequest(kind, io.files.LastFileType);
    const auto answer = io.host.AskFileName(request);
    if (!answer)
        return kSaveCancelled;
    const std::string& path = answer->path;
    const std::string title = FileTitle(path);

    // The image takes the new name only once it is written there.
    const std::string previousName = io.frames.CurrentImageName;
    // The lowercased title is set before the writers run and is put back below if the write fails.
    io.frames.CurrentImageName = Lower(title);
    // For example, a FITS save gives 2; a native save named "~m31" gives 1; a native save named
    // "m31", or a TIFF save without "~", gives 3.
    io.files.LastFileType = request.defaultExtension == "FIT"      ? 2
                            : title.find('~') != std::string::npos ? 1
                                                                   : 3;

    int result = 0;
    {
        WaitCursor wait(io.host);
        FrameStore& frames = io.frames;
        switch (kind) {
            case SaveKind::Tiff:
                result = WriteTiffFile(io, path);
                break;
            case SaveKind::Fits:
                result = WriteFits(io.host, path, frames, io.fits, io.fits.EightBitFits != 0, false,
                                   frames.FrameMode);
                break;
            case SaveKind::RgbFits:
                // The RGB planes are built from each slice before WriteFits is called with
                // eight-bit off and the RGB flag on.
                ForEachSlice([&](int slice) {
                    BuildRgbPlanes(frames, io.settings.ColourSaturation, slice);
                });
                result = WriteFits(io.host, path, frames, io.fits, false, true, frames.FrameMode);
                break;
            case SaveKind::Native:
                result = SaveNative(io, path) == 0 ? 0 : 1;
                break;
            case SaveKind::Flat:
                result = SaveFlat(io, path) == 0 ? 0 : 1;
                break;
        }
    }
    // The native writers show their own failure messages, so only the other kinds show the create
    // failure here.
    const bool reportsOwnFailures = kind == SaveKind::Native || kind == SaveKind::Flat;
    if (result != 0 && !reportsOwnFailures)
        ShowMessage(io.host, kMsgFileCreateFailed);
    if (result != 0)
        io.frames.CurrentImageName = previousName;
    else
        io.host.SetCaption(std::string(kApplicationTitle) + " - " + io.frames.CurrentImageName);
    // The directory is remembered even when the write failed.
    io.files.LastDirectory = AbsoluteDirectoryOf(path);
    return result;
}

std::string AutosaveStoredPath(const ProgramSettings& settings, unsigned number) {
    return settings.AutoSaveDirectory() + "\\IMG" + std::to_string(number) + ".FIT";
}

std::optional<std::string> NextAutosaveFile(FileContext io) {
    FileState& files = io.files;
    // A cursor of 0 means no autosave was loaded; a cursor at or above AutosaveCounter is refused.
    // For example, cursor 12 with counter 15 steps to 13, while cursor 15 is refused.
    if (files.AutosaveCursor == 0 || files.AutosaveCursor >= io.settings.AutosaveCounter) {
        ShowMessage(io.host, kMsgNoNextAutosave);
        return std::nullopt;
    }
    ++files.AutosaveCursor;
    return io.root.Map(AutosaveStoredPath(io.settings, files.AutosaveCursor));
}

}  // namespace qdm
