// Fuzz target for the readers of the short texts the program takes from the person: a batch
// script, the data root's serial-ports.txt and camera-ids.txt.
//
// Input: two bytes giving the lengths of the script and of the port map (each a share of what
// follows), then the three texts one after another (the identifiers file takes the rest).
//
// Properties:
//   - The script: no word holds a line end (a line is one command).
//   - The port map: every port has a device, without blanks around it or a line end in it; a
//     port the file does not name keeps its default; every problem names the file; nothing is
//     taken from a file that is reported as not used.
//   - The identifiers: each is empty or four lower-case hexadecimal digits; a file that is read
//     has no problem, or it names a line.
//
// --make-seeds DIR writes seed inputs: the examples of the README and a few damaged lines.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/usb_transport.h"
#include "cli/batch.h"
#include "fuzz_support.h"
#include "platform/serial_port.h"

namespace qdm::fuzz {
namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IdText(const std::string& id) {
    return id.empty() || (id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          }));
}

struct Target {
    std::string script = ScratchPath("script.txt");
    std::string ports = ScratchPath("serial-ports.txt");
    std::string ids = ScratchPath("camera-ids.txt");

    void Run(const uint8_t* data, std::size_t size) {
        if (size < 2)
            return;
        const std::size_t rest = size - 2;
        const std::size_t scriptBytes = rest * data[0] / 255;
        const std::size_t portBytes = (rest - scriptBytes) * data[1] / 255;
        const uint8_t* text = data + 2;
        WriteWholeFile(script, text, scriptBytes);
        WriteWholeFile(ports, text + scriptBytes, portBytes);
        WriteWholeFile(ids, text + scriptBytes + portBytes, rest - scriptBytes - portBytes);

        std::vector<Invocation> invocations;
        std::string error;
        Require(ReadScript(script, invocations, error), "a plain script was refused");
        for (const Invocation& i : invocations) {
            Require(i.name.find('\n') == std::string::npos, "a script word holds a line end");
            for (const std::string& word : i.args)
                Require(word.find('\n') == std::string::npos, "a script word holds a line end");
        }

        const SerialPortMap map = ReadSerialPortMap(ports);
        const SerialPortPaths defaults = DefaultSerialPortPaths();
        const std::string portText(reinterpret_cast<const char*>(text + scriptBytes), portBytes);
        for (std::size_t p = 0; p < map.paths.size(); ++p) {
            const std::string& device = map.paths[p];
            Require(!device.empty() && !Blank(device.front()) && !Blank(device.back()) &&
                        device.find('\n') == std::string::npos,
                    "a port's device is empty, has blanks around it or a line end in it");
            const std::string name = "COM" + std::to_string(p + 1);
            const std::string lower = "com" + std::to_string(p + 1);
            if (portText.find(name) == std::string::npos &&
                portText.find(lower) == std::string::npos)
                Require(device == defaults[p], "a port the file does not name lost its default");
        }
        for (const std::string& problem : map.problems)
            Require(problem.rfind(ports, 0) == 0, "a port map problem does not name the file");
        if (!map.read)
            Require(map.paths == defaults, "a map that was not read changed a port");

        const CameraIds cameraIds = ReadCameraIds(ids);
        Require(IdText(cameraIds.vendor) && IdText(cameraIds.product),
                "an identifier is not four lower-case hexadecimal digits");
        Require(cameraIds.read || (cameraIds.vendor.empty() && cameraIds.product.empty()),
                "identifiers taken from a file that was not read");
        Require(!cameraIds.read || cameraIds.problem.empty() ||
                    cameraIds.problem.rfind("line ", 0) == 0,
                "a problem of a file that was read does not name its line");
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

void MakeSeeds(const std::string& folder) {
    auto seed = [&](const std::string& name, const std::string& script, const std::string& ports,
                    const std::string& ids) {
        const std::size_t rest = script.size() + ports.size() + ids.size();
        std::vector<uint8_t> bytes(2);
        // The shares that give back these lengths (rounded up, so the division lands on them).
        bytes[0] = static_cast<uint8_t>(rest == 0 ? 0 : (script.size() * 255 + rest - 1) / rest);
        const std::size_t after = rest - script.size();
        bytes[1] = static_cast<uint8_t>(after == 0 ? 0 : (ports.size() * 255 + after - 1) / after);
        for (const std::string* part : {&script, &ports, &ids})
            bytes.insert(bytes.end(), part->begin(), part->end());
        WriteSeed(folder, name, bytes);
    };
    seed("readme",
         "# a night\nopen \"m 42.fit\" -- mirror-image\r\nsave-as-fits-file object=M42 out.fit\n",
         "COM1=/dev/ttyUSB0\nCOM3 = /dev/serial/by-id/usb-FTDI_mount-if00-port0\n",
         "# ids\nvendor 1234\nproduct abcd\n");
    seed("damaged", "\"unclosed # quote\nhelp\n\n#only\n", "COM8=/dev/x\nCOM2\ncom4 =\n\tCOM5=a\n",
         "vendor 12345\nproduct\nmaker 1\n");
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
