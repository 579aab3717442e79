#pragma once
// The one load path for image files (the format is chosen by the file's length) and the one save
// path behind every save command.

#include <string>

namespace qdm {

struct AppState;

enum class SaveKind { Native, Flat, Fits, RgbFits, Tiff };

// Loads a FITS or native file into the current image and rebuilds the display. Refusals and
// failures are shown (messages 11, 12, 13, 14) and leave the current image, its geometry, the
// colour flag and the FITS details as they were. A good load leaves the image it replaced in
// WorkFrame, and its colour planes in ColourWorkPlanes when the file brings planes of its own, so
// a base image copied there beforehand survives. Returns 0 when the file was loaded, 1 when not.
int LoadImageFile(AppState& state, const std::string& name);

// Asks for a file name with the Save-As dialog of the kind and writes the current image there.
// Returns 0 saved, 1 failed (shown: message 29 for FITS, RGB FITS and TIFF; the native writers
// show their own), 2 cancelled.
int SaveImage(AppState& state, SaveKind kind);

// Loads the autosave after the last one loaded. Returns 0 when it was loaded, 1 when not
// (message 40 when there is no next one).
int LoadNextAutosave(AppState& state);

// The stored path of autosave number `number`: the autosave directory + "\IMG<n>.FIT".
std::string AutosaveStoredPath(const AppState& state, unsigned number);

}  // namespace qdm
