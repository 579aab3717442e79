#pragma once
// TIFF export of the current image.

#include <string>

namespace qdm {

class FrameStore;

// Writes ImageFrame (mono) or, for a colour image, the prepared RGB planes (16-bit, from
// BuildRgbPlanes) or RGB bytes (8-bit, from BuildRgbBytes), top row first, in strips. The pixel
// strips are staged in BitmapBytes. Returns 0 on success, 1 on failure; a failure leaves any
// previous file in place.
int WriteTiff(const std::string& path, const FrameStore& frames, bool sixteenBit);

}  // namespace qdm
