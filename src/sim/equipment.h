#pragma once
// The simulated telescope equipment: an LX200 mount, an adaptive-optics unit and a filter wheel.
// They hang on every serial route at once (the camera's two ports and the PC port's
// pseudo-terminal); each command's first byte tells whose it is, as it does on the real lines:
// "#" the mount, 0xA5 the wheel, "G", "M", "K" and "H" the AO unit. The camera's guide-port
// relays drive the mount. The mount's motion and the AO tilt move the sky both cameras see.
//
// The PC route is served from a thread of its own (the far end of the pseudo-terminal), so every
// call locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/mount.h"

namespace qdm {

class Clock;

struct EquipmentOptions {
    MotionRates rates;
    double aoStepsPerPixel = 25.0;
};

// What the equipment was told, for tests and the curious.
struct EquipmentRecord {
    std::vector<std::string> lx200;  // each mount command as received, "#:" and "#" included
    std::vector<std::string> ao;     // each AO command
    uint32_t bumps = 0;              // mount moves through the AO unit
    int32_t aoTiltX = 0;             // AO steps from the centre, east and north counting up
    int32_t aoTiltY = 0;
    int filterPosition = 0;  // 0: never moved
    uint32_t filterCommands = 0;
    uint32_t badFilterCommands = 0;
    uint32_t strayBytes = 0;  // bytes no device took
    uint32_t slews = 0;
    uint8_t relays = 0;
    std::string target;  // what "#:MS#" would slew to
};

class SimEquipment {
  public:
    enum Route { kCameraPort0 = 0, kCameraPort1 = 1, kPcPort = 2, kRoutes = 3 };

    SimEquipment(Clock& clock, const EquipmentOptions& options);

    // Bytes sent to the equipment on a route; answers are queued on the same route.
    void Receive(int route, std::span<const uint8_t> bytes);
    // Moves up to `into.size()` queued answer bytes of the route into `into`, the rest of `into`
    // zeroed. The count moved.
    std::size_t TakeReply(int route, std::span<uint8_t> into);
    void SetRelays(uint8_t pattern);
    // The shift of the sky that the commanded motion and the AO tilt add, now.
    SkyShift Shift();
    EquipmentRecord Record();

  private:
    struct Parser {
        std::string frame;
        std::size_t expected = 0;  // bytes of a fixed-length frame; 0 for an LX200 one
    };
    void Take(int route, uint8_t byte);
    void Lx200(int route, const std::string& body);
    void Ao(int route, const std::string& command);
    void Wheel(const std::string& command);
    void Answer(int route, std::string_view text);

    std::mutex mutex_;
    Clock& clock_;
    EquipmentOptions options_;
    MountMotion motion_;
    std::array<Parser, kRoutes> parsers_;
    std::array<std::deque<uint8_t>, kRoutes> replies_;
    char selectedKind_ = 0;
    int selectedNumber_ = 0;
    std::string targetRa_;
    std::string targetDec_;
    EquipmentRecord record_;
};

}  // namespace qdm
