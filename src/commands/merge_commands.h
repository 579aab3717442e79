#pragma once
// The Open command's part in merging two images.

#include <string>

namespace qdm {

struct AppState;

// Open while merging: the file becomes the image to merge and the base image, with its colour
// planes, goes to the work buffers. A file that does not load leaves the base image, its planes
// and the first stage as they were; in the second stage, a file that failed after overwriting
// part of the base kept in the work buffers takes merging back to the first stage, the image
// shown becoming the base with its mark. 0 loaded, 1 not.
int OpenImageToMerge(AppState& state, const std::string& path);

}  // namespace qdm
