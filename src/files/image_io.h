#pragma once
// The one load path for image files (the program's own formats are chosen by the file's length;
// a file of any other length may be a FITS file of another program's) and the one save path
// behind every save command.

#include <optional>
#include <string>

#include "files/file_context.h"

namespace qdm {

// The Open dialog of every command that reads a file: the file must exist, and the dialog starts
// with the file type last used.
FileDialogRequest OpenRequest(int32_t lastFileType);

enum class SaveKind { Native, Flat, Fits, RgbFits, Tiff };

// Loads a FITS or native file into the current image; the caller rebuilds the display. A file of
// no length the program writes is opened when it is a FITS file of the camera's size
// (files/foreign_fits.h), and refused with message 12 when not; so is a file of a FITS length the
// program writes whose header is not the program's, before message 14. Refusals and failures are
// shown (messages 11, 12, 13, 14) and leave the current image, its geometry, the colour flag and
// the FITS details as they were. A good load leaves the image it replaced in WorkFrame, and its
// colour planes in ColourWorkPlanes when the file brings planes of its own, so a base image copied
// there beforehand survives. Returns 0 when the file was loaded, 1 when not.
int LoadImageFile(FileContext io, const std::string& name);

constexpr int kSaveCancelled = 2;
// Asks for a file name with the Save-As dialog of the kind and writes the current image there.
// Returns 0 saved, 1 failed (shown: message 29 for FITS, RGB FITS and TIFF; the native writers
// show their own), kSaveCancelled.
int SaveImage(FileContext io, SaveKind kind);

// The file of the autosave after the last one loaded, which becomes the last one loaded; nothing
// (after message 40) when there is no next one.
std::optional<std::string> NextAutosaveFile(FileContext io);

// The stored path of autosave number `number`: the autosave directory + "\IMG<n>.FIT".
std::string AutosaveStoredPath(const ProgramSettings& settings, unsigned number);

}  // namespace qdm
