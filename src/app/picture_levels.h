#pragma once
// Levels for a dim 8-bit picture such as the guider frame, whose sky sits in the lowest few grey
// levels and whose fainter stars barely rise above it: the sky's level becomes black, the
// brightest pixel white, and a square-root curve between them lifts the faint stars.

#include <QImage>

namespace qdm {

// `picture` with its colour table levelled (an 8-bit indexed picture; any other comes back as it
// is). The pixels are not touched: only the 256 entries of the table change.
QImage Levelled(const QImage& picture);

}  // namespace qdm
