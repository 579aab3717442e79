/*
 * Counts how often each palette index occurs, takes the most common index as the sky and the
 * highest index used as the top, and rebuilds the 256-entry colour table so the sky's grey maps to
 * black and the top's grey to white along a square-root curve. Non-indexed pictures, pictures with
 * an empty table and flat ones come back unchanged.
 */
#include "app/picture_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qdm {

QImage Levelled(const QImage& picture) {
    if (picture.format() != QImage::Format_Indexed8 || picture.colorCount() == 0)
        return picture;
    std::array<uint32_t, 256> counts{};
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            ++counts[row[x]];
    }
    const QList<QRgb> table = picture.colorTable();
    const auto grey = [&table](int index) {
        // Indexes past the table's end count as grey 0.
        return index < table.size() ? qGray(table[index]) : 0;
    };
    // The sky: the most common level. The top: the brightest level present.
    int sky = 0;
    int top = 0;
    // The strict > keeps the lowest index among equally common ones; top ends as the highest index
    // with any pixel.
    for (int i = 0; i < 256; ++i) {
        if (counts[i] > counts[sky])
            sky = i;
        if (counts[i] > 0)
            top = i;
    }
    const int black = grey(sky);
    const int white = grey(top);
    // Also covers a one-level picture, and keeps the division below from meeting zero.
    if (white <= black)
        return picture;
    QList<QRgb> levelled(256);
    for (int i = 0; i < 256; ++i) {
        const double t =
            std::clamp((grey(i) - black) / static_cast<double>(white - black), 0.0, 1.0);
        // Example: black 10, white 50, grey 20 gives t = 0.25, sqrt 0.5, v = 128; greys below
        // black clamp to 0.
        const int v = static_cast<int>(std::lround(255.0 * std::sqrt(t)));
        levelled[i] = qRgb(v, v, v);
    }
    QImage out = picture;
    out.setColorTable(levelled);
    return out;
}

}  // namespace qdm
