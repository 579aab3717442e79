#pragma once
// Night colours: red on black for every window, dialog and picture, so that eyes at the telescope
// stay adapted to the dark. The palette covers the widgets; the pictures the program draws itself
// (the main picture, the tool windows' drawings) are tinted as they are painted.

#include <QPalette>
#include <QRect>

class QPainter;

namespace qdm {

bool NightColours();
// Sets the application's palette (the red-on-black one, or the one it had before) and the flag
// the pictures read.
void ApplyNightColours(bool on);
QPalette NightPalette();

// Keeps only the red of what was painted in `area`: a picture's grey becomes red of the same
// brightness. With `invert` light becomes dark first, for drawings on a white ground.
void TintRed(QPainter& painter, const QRect& area, bool invert = false);

}  // namespace qdm
