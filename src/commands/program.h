#pragma once
// The composition root: the one place that builds a running program from its parts (clock, data
// root, camera, host, program state, command table). The desktop program, the batch tool and the
// tests all build through it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "sim/simulated_camera.h"

namespace qdm {

enum class ClockKind { Real, Virtual };

struct ProgramOptions {
    std::string root;  // empty: $QDM_R4C_ROOT, else the default under the home folder
    CameraKind camera = CameraKind::Simulated;
    // The virtual clock makes every wait instant: a scripted run against the simulated camera
    // then takes no longer than its work.
    ClockKind clock = ClockKind::Real;
    // The simulated camera's sky, mount and faults (--sim key=value,...).
    SimOptions sim{};
};

// Reads the options the desktop program and the batch tool share (--root DIR, --camera sim|usb,
// --clock real|virtual, --sim key=value,..., also as --name=value) from args[at...], stopping at
// the first argument that is none of them. Returns false with a reason for a bad value.
bool ParseProgramOptions(const std::vector<std::string>& args, std::size_t& at,
                         ProgramOptions& options, std::string& error);

// Process-wide set-up, once, before the program is built: a file-size limit (ulimit -f) makes a
// write fail with EFBIG, which every save reports and cleans up after, instead of killing the
// process by SIGXFSZ with a half-written temporary file left behind.
void PrepareProcess();

// "NAME VERSION" and the libraries it was built with and runs on, one per line, for --version.
std::string VersionText(std::string_view program);

class Program {
  public:
    // `clock`, when given, is used instead of the one the options name (a test's own clock).
    Program(const ProgramOptions& options, Host& host, Clock* clock = nullptr);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    AppState& state() { return *state_; }
    const CommandTable& commands() const { return commands_; }

    // What the program does once at start-up, before the first command: read the settings, and
    // say what of the data root's serial-ports.txt and camera-ids.txt is not used.
    void StartUp();

  private:
    std::vector<std::string> configurationProblems_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<AppState> state_;
    CommandTable commands_;
};

}  // namespace qdm
