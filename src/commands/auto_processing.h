#pragma once
// The recipe of stretches and filters applied to each new frame of an exposure run.

#include <cstdint>

namespace qdm {

struct AppState;
class FrameStore;

// The chosen stretch (with the background removed first when asked), high pass and unsharp mask
// on ImageFrame, each with its undo copy and history line, without showing the picture. The sky
// level for the stretch comes from `backgroundLevel`: the exposure run and the colour commands
// read different parts of the frame for it.
void ApplyProcessingChoices(AppState& state, int32_t (*backgroundLevel)(FrameStore&));

// Runs the chosen steps on ImageFrame in order (background estimate, remove background and the
// non-linear stretch when a stretch is chosen, high pass, unsharp mask), each with its undo copy
// and history line and without showing the picture in between; then rebuilds the display once.
void AutoProcess(AppState& state);

}  // namespace qdm
