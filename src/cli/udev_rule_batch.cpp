/*
 * Writes a udev rule for the camera. It starts from the identifiers in the data root's camera-ids
 * file, lets vendor= and product= arguments replace them and lets file= choose where the rule
 * goes. It then writes the rule through SafeFile and tells the user how to make udev load it. A
 * bad argument, an empty rule or a failed write ends the command with Failed and a message.
 */
#include "cli/udev_rule_batch.h"

#include <ostream>

#include "camera/usb_transport.h"
#include "platform/safe_file.h"

namespace qdm {

CommandResult InstallUdevRule(AppState& state, const std::vector<std::string>& args,
                              std::ostream& out) {
    // Run as root, the data root is root's own: the identifiers may come on the command line.
    CameraIds ids = ReadCameraIds(state.root.Root() + "/" + kCameraIdsFile);
    std::string file = kUdevRulePath;
    for (const auto& a : args) {
        const auto eq = a.find('=');
        // An argument without '=' gets an empty key and its whole text as the value, so it fails
        // the vendor/product check below.
        const std::string key = a.substr(0, eq == std::string::npos ? 0 : eq);
        const std::string value = eq == std::string::npos ? a : a.substr(eq + 1);
        if (key == "file" && !value.empty()) {
            file = value;
            continue;
        }
        // Each value is checked by parsing it as a one-line "key value" text; a nonempty problem
        // rejects the argument.
        const CameraIds given = ParseCameraIds(key + " " + value);
        if ((key != "vendor" && key != "product") || !given.problem.empty()) {
            out << "install-udev-rule: bad argument " << a
                << " (vendor=XXXX product=XXXX file=PATH)\n";
            return CommandResult::Failed;
        }
        (key == "vendor" ? ids.vendor : ids.product) =
            key == "vendor" ? given.vendor : given.product;
    }
    const std::string rule = UdevRule(ids);
    // UdevRule returns an empty rule when it cannot build one; the message names the vendor
    // identifier as the unknown part.
    if (rule.empty()) {
        out << "install-udev-rule: the camera's vendor identifier is not known: give "
               "vendor=XXXX product=XXXX or set them in "
            << state.root.Root() << "/" << kCameraIdsFile << "\n";
        return CommandResult::Failed;
    }
    SafeFile safe;
    // The calls short-circuit, so the first step that fails skips the rest; the root hint is added
    // only for the default path.
    if (!safe.Open(file) || !safe.Write(rule.data(), rule.size()) || !safe.Commit()) {
        out << "install-udev-rule: could not write " << file
            << (file == kUdevRulePath ? " (run it as root: sudo qdm-r4c-cli install-udev-rule)"
                                      : "")
            << "\n";
        return CommandResult::Failed;
    }
    out << "wrote " << file << ":\n"
        << rule
        << "Unplug the camera and plug it in again (or run: udevadm control --reload && "
           "udevadm trigger).\n";
    return CommandResult::Done;
}

}  // namespace qdm
