#pragma once
// A tool window's drawing written out by the batch tool: as text, one shape a line, or as a PNG
// picture of the lines and rectangles (texts are left out of the picture; the text form and the
// fields carry them).

#include <string>

#include "core/report.h"

namespace qdm {

// "line X0 Y0 X1 Y1 #RRGGBB", "rect LEFT TOP RIGHT BOTTOM #RRGGBB filled|outline" and
// "text X Y "TEXT"" (line breaks as \n), in drawing order.
std::string PlotText(const ToolReport& report);

// An RGB PNG as large as the drawing (or its canvas), white where nothing is drawn, lines drawn
// as the window draws them (the end point left out).
std::string PlotPng(const ToolReport& report);

// Writes `bytes` to `path` through the safe writer; false when it could not.
bool WritePlotFile(const std::string& path, const std::string& bytes);

}  // namespace qdm
