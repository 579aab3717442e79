#pragma once
// The recipe of stretches and filters applied to each new frame of an exposure run.

namespace qdm {

struct AppState;

// Runs the chosen steps on ImageFrame in order (background estimate, remove background and the
// non-linear stretch when a stretch is chosen, high pass, unsharp mask), each with its undo copy
// and history line and without showing the picture in between; then rebuilds the display once.
void AutoProcess(AppState& state);

}  // namespace qdm
