#pragma once
// The simulated camera's settings as one text, "key=value,key=value", for the command line.

#include <string>

#include "sim/simulated_camera.h"

namespace qdm {

// Keys: seed, stars, background, read-noise, hot-pixels, noise (0/1), drift-x, drift-y
// (pixels per second), periodic (pixels), period (seconds), seeing (pixels), and the faults
// no-device (0/1), fail-write-at, short-read-at, stall-read-at, disconnect-after (transfer
// numbers, counted from 1), cloud-at and cloud-for (seconds after the camera opened, and how
// long a cloud hides the stars), guide-rate (the mount's, pixels per second), guider-rotation
// (degrees the guider head is turned against the main sensor) and pty (0/1: serve the
// telescope equipment on a pseudo-terminal and take it for every PC COM port). False with a reason
// for an unknown key or a bad value.
bool ParseSimOptions(const std::string& text, SimOptions& options, std::string& error);

}  // namespace qdm
