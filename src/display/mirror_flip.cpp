/*
 * Mirrors or flips the current image in place, and its three colour planes when it is a colour
 * image. When the image frame is labelled, the first 10 rows are left untouched. TurnImage has
 * TurnRows write the turned rows into a work buffer, then copies the span from the first turned
 * row to the end of the frame back. The grey frame and each colour plane go through the same two
 * steps with the same first row.
 */
#include "display/mirror_flip.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/frame_store.h"

namespace qdm {
namespace {

enum class Turn { Mirror, Flip };

// Rows first..LastRow of `from`, mirrored or flipped within that range, into `to`.
void TurnRows(const FrameGeometry& g, int32_t first, Turn turn, const uint16_t* from,
              uint16_t* to) {
    const std::size_t width = static_cast<std::size_t>(g.Width);
    for (int32_t y = first; y <= g.LastRow; ++y) {
        uint16_t* out = to + static_cast<std::size_t>(y) * width;
        if (turn == Turn::Mirror) {
            const uint16_t* in = from + static_cast<std::size_t>(y) * width;
            std::reverse_copy(in, in + width, out);
        } else {
            // The flip reverses only rows first..LastRow: with first 10 and LastRow 99, output row
            // 10 takes input row 99 and output row 99 takes input row 10.
            const uint16_t* in = from + static_cast<std::size_t>(first + g.LastRow - y) * width;
            std::memcpy(out, in, width * sizeof(uint16_t));
        }
    }
}

void TurnImage(FrameStore& frames, Turn turn) {
    const FrameGeometry& g = frames.Geometry;
    const int32_t first = IsLabelled(frames.ImageFrame()) ? 10 : 0;
    const std::size_t start = static_cast<std::size_t>(first) * static_cast<std::size_t>(g.Width);
    const std::size_t bytes = (static_cast<std::size_t>(g.PixelCount) - start) * sizeof(uint16_t);

    TurnRows(g, first, turn, frames.ImageFrame(), frames.WorkFrame());
    // The turn reads from ImageFrame, so it cannot write there directly; only the turned span is
    // copied back, so the label rows stay as they were.
    std::memcpy(frames.ImageFrame() + start, frames.WorkFrame() + start, bytes);
    if (frames.ColourImage) {
        for (std::size_t p = 0; p < 3; ++p) {
            TurnRows(g, first, turn, frames.ColourPlanes()[p], frames.ColourWorkPlanes()[p]);
            std::memcpy(frames.ColourPlanes()[p] + start, frames.ColourWorkPlanes()[p] + start,
                        bytes);
        }
    }
}

}  // namespace

void MirrorImage(FrameStore& frames) {
    TurnImage(frames, Turn::Mirror);
}

void FlipImage(FrameStore& frames) {
    TurnImage(frames, Turn::Flip);
}

}  // namespace qdm
