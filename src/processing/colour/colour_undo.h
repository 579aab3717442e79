#pragma once
// The undo copy of the colour planes. Every colour filter takes it before it changes the planes,
// so "Undo Last Colour Filter" reverses the last one; undo can be repeated and restores the same
// copy each time.

namespace qdm {

class FrameStore;

// Copies ColourPlanes into ColourUndoPlanes (PixelCount samples of each).
void TakeColourUndoCopy(FrameStore& frames);
// Copies ColourUndoPlanes back into ColourPlanes.
void RestoreColourUndoCopy(FrameStore& frames);

}  // namespace qdm
