#pragma once
// The measuring windows' commands and what the mouse modes hand them: the histogram, the row
// profile, the 3-D plot, photometry and the pixel values.

#include <memory>

#include "commands/tool_controls.h"
#include "core/frame_store.h"
#include "core/mouse_modes.h"

namespace qdm {

struct AppState;

// The controls of each open (or last opened) tool window, kept alive for the window.
struct AnalysisWindows {
    std::unique_ptr<ToolControls> histogram;
    std::unique_ptr<ToolControls> rowProfile;
    std::unique_ptr<ToolControls> threeD;
    std::unique_ptr<ToolControls> photometry;
    std::unique_ptr<ToolControls> pixelValues;
};

// A left click in row-profile mode picked this image row.
void PickProfileRow(AppState& state, int32_t row);
// A left (or snapped right) click in photometry mode at this image position. False when it
// measured nothing (refused off the image, or photometry is not on).
bool PickPhotometryAt(AppState& state, IntPair at);
void TrackPhotometry(AppState& state, IntPair at, uint16_t value);
void TrackPixelValues(AppState& state, const PixelProbe& probe);
// The main window was painted: the histogram window shows the counters that paint left.
void RefreshHistogramWindow(AppState& state);

}  // namespace qdm
