/*
 * Builds a running program from its options. The command-line options are parsed here. The
 * constructor picks the clock, data root, serial-port map and camera source, then makes the
 * program state and command table from them. Problems found in the data root's configuration files
 * are collected during construction and shown as messages only when StartUp runs, after the
 * settings have been read. VersionText and PrepareProcess stand apart as helpers for the entry
 * points.
 */
#include "commands/program.h"

#include <fitsio.h>
#include <libusb.h>

#include <csignal>
#include <cstdio>

#include "camera/usb_transport.h"
#include "core/messages.h"
#include "sim/sim_options.h"

namespace qdm {
namespace {

// "--name VALUE" or "--name=VALUE"; false when args[at] is not this option.
bool TakeOption(const std::vector<std::string>& args, std::size_t& at, std::string_view name,
                std::string& value, bool& missing) {
    // A bare name takes the next argument as its value. A bare name at the end sets missing but
    // still returns true, so the caller reports it against this same argument.
    const std::string& a = args[at];
    if (a == name) {
        if (at + 1 >= args.size()) {
            missing = true;
            return true;
        }
        value = args[++at];
        return true;
    }
    // The '=' check keeps a longer option such as --rooted from being taken as --root, while
    // --root= gives an empty value.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

bool ParseProgramOptions(const std::vector<std::string>& args, std::size_t& at,
                         ProgramOptions& options, std::string& error) {
    // Example: {"--root", "/d", "--camera=sim", "img.fits"} from at 0 sets root to /d and camera
    // to Simulated, then stops with at 3 on img.fits and returns true.
    for (; at < args.size(); ++at) {
        std::string value;
        bool missing = false;
        if (TakeOption(args, at, "--root", value, missing)) {
            options.root = value;
        } else if (TakeOption(args, at, "--camera", value, missing)) {
            if (value == "sim") {
                options.camera = CameraKind::Simulated;
            } else if (value == "usb") {
                options.camera = CameraKind::Usb;
            } else if (!missing) {
                error = "unknown camera \"" + value + "\": use sim or usb";
                return false;
            }
        } else if (TakeOption(args, at, "--sim", value, missing)) {
            if (!missing && !ParseSimOptions(value, options.sim, error))
                return false;
        } else if (TakeOption(args, at, "--clock", value, missing)) {
            if (value == "real") {
                options.clock = ClockKind::Real;
            } else if (value == "virtual") {
                options.clock = ClockKind::Virtual;
            } else if (!missing) {
                error = "unknown clock \"" + value + "\": use real or virtual";
                return false;
            }
        } else {
            // The first argument that is none of these options ends parsing without error, with at
            // left on it.
            return true;
        }
        if (missing) {
            error = args[at] + " needs a value";
            return false;
        }
    }
    return true;
}

std::string VersionText(std::string_view program) {
    const libusb_version* usb = libusb_get_version();
    float fitsVersion = 0;
    fits_get_version(&fitsVersion);
    // snprintf truncates rather than overruns if the text would pass 320 bytes.
    char text[320];
    std::snprintf(text, sizeof text,
                  "%.*s %s\nlibusb-1.0: built for API 0x%08x, running %d.%d.%d\n"
                  "CFITSIO: built with %d.%d, running %.2f\ncompiler: %s\n",
                  static_cast<int>(program.size()), program.data(), QDM_VERSION,
                  static_cast<unsigned>(LIBUSB_API_VERSION), usb->major, usb->minor, usb->micro,
                  CFITSIO_MAJOR, CFITSIO_MINOR, static_cast<double>(fitsVersion), __VERSION__);
    return text;
}

void PrepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
}

Program::Program(const ProgramOptions& options, Host& host, Clock* clock) {
    // ownClock_ is declared before state_, so the state that holds this clock is destroyed before
    // the clock.
    if (clock == nullptr) {
        if (options.clock == ClockKind::Virtual)
            ownClock_ = std::make_unique<VirtualClock>(RealClock().Now());
        else
            ownClock_ = std::make_unique<RealClock>();
        clock = ownClock_.get();
    }
    DataRoot root(DataRoot::Choose(options.root));
    SerialPortMap portMap = ReadSerialPortMap(root.Root() + "/" + kSerialPortsFile);
    SerialPortPaths comPorts = portMap.paths;
    configurationProblems_ = std::move(portMap.problems);
    std::unique_ptr<DeviceEnumeration> cameras;
    std::shared_ptr<SimEquipment> equipment;
    if (options.camera == CameraKind::Usb) {
        const std::string idsPath = root.Root() + "/" + kCameraIdsFile;
        const CameraIds ids = ReadCameraIds(idsPath);
        if (!ids.problem.empty())
            configurationProblems_.push_back(idsPath + ": " + ids.problem + ".");
        cameras = MakeUsbEnumeration(ids);
    } else {
        equipment = std::make_shared<SimEquipment>(*clock, options.sim.equipment);
        cameras = std::make_unique<SimulatedEnumeration>(*clock, options.sim, equipment);
    }
    state_ = std::make_unique<AppState>(host, *clock, std::move(root), std::move(cameras));
    state_->camera = options.camera;
    state_->simEquipment = equipment;
    // The pseudo-terminal needs the shared simulated equipment, so it can exist only for the
    // simulated camera.
    if (equipment && options.sim.pcPty) {
        state_->simPty = std::make_unique<PtyEndpoint>(*equipment);
        if (state_->simPty->ok())
            comPorts.fill(state_->simPty->devicePath());
    }
    // The serial port is built after the port paths may have been filled with the
    // pseudo-terminal's device path, so it is given those paths.
    state_->serialPort = std::make_unique<TermiosSerialPort>(comPorts);
    commands_ = CommandTable::Build();
}

void Program::StartUp() {
    qdm::StartUp(*state_);
    // One message per configuration problem, shown after the settings have been read.
    for (const std::string& problem : configurationProblems_)
        ShowMessage(state_->host, kMsgOwnText, problem);
}

}  // namespace qdm
