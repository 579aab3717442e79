/*
 * Copies the three colour planes to their undo planes and back, PixelCount samples each; taking
 * and restoring differ only in which side is source and which is destination.
 */
#include "processing/colour/colour_undo.h"

#include <cstring>

#include "core/frame_store.h"

namespace qdm {
namespace {

void CopyPlanes(const std::array<uint16_t*, 3>& from, const std::array<uint16_t*, 3>& to,
                std::size_t samples) {
    // Each of the three planes is copied as one block of samples x 2 bytes.
    for (std::size_t plane = 0; plane < 3; ++plane)
        std::memcpy(to[plane], from[plane], samples * sizeof(uint16_t));
}

}  // namespace

void TakeColourUndoCopy(FrameStore& frames) {
    CopyPlanes(frames.ColourPlanes(), frames.ColourUndoPlanes(),
               static_cast<std::size_t>(frames.Geometry.PixelCount));
}

void RestoreColourUndoCopy(FrameStore& frames) {
    CopyPlanes(frames.ColourUndoPlanes(), frames.ColourPlanes(),
               static_cast<std::size_t>(frames.Geometry.PixelCount));
}

}  // namespace qdm
