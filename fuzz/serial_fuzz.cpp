// Fuzz target for the LX200, AO unit and filter wheel exchanges over ports whose every answer
// comes from the input: the PC port's calls (opening, line settings, sends, and the bytes each
// read delivers) and the camera's serial ports (whether a read works and what it delivers).
//
// Input: a byte of settings (route, interface, guiding mode, AO bit mode), then up to
// kMostOperations operations, each a byte choosing it and two of parameters; the ports' answers
// are taken from the bytes that follow as they are needed.
//
// Properties: nothing reads or writes out of bounds (the sanitizers), a reply never holds more
// than the reply buffer, and the slew reply text stays within its length.
//
// --make-seeds DIR writes seed inputs: each operation with the answers a good mount gives.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "guiding/ao_unit.h"
#include "guiding/lx200.h"
#include "guiding/serial_link.h"
#include "platform/serial_port.h"

namespace qdm::fuzz {
namespace {

constexpr int kMostOperations = 8;

// Mostly success, sometimes a failure code.
int Code(Feed& feed, int success) {
    const uint8_t b = feed.Byte();
    return b >= 0xF0 ? -static_cast<int>(b & 0x0F) - 1 : success;
}

class FedPort final : public SerialPort {
  public:
    explicit FedPort(Feed& feed) : feed_(feed) {}
    int Reset(int, int, int) override { return Code(feed_, 0); }
    int Baud(int, int) override { return Code(feed_, 0); }
    int Dtr(int, char) override { return Code(feed_, 0); }
    int Rts(int, char) override { return Code(feed_, 0); }
    int Params(int, int, int, int) override { return Code(feed_, 0); }
    int Puts(int, std::span<const uint8_t> bytes) override {
        return Code(feed_, static_cast<int>(bytes.size()));
    }
    int Gets(int, std::span<uint8_t> into) override {
        const int code = Code(feed_, 0);
        return code < 0 ? code : static_cast<int>(feed_.Bytes(into));
    }
    int RxClear(int) override { return Code(feed_, 0); }
    int Done(int) override { return 0; }

  private:
    Feed& feed_;
};

class FedCameraPorts final : public CameraPorts {
  public:
    explicit FedCameraPorts(Feed& feed) : feed_(feed) {}
    void SerialWrite(uint16_t, std::span<const uint8_t>) override {}
    // The port delivers what the equipment sent: any count up to the one asked for, or nothing
    // when the transfer failed.
    std::size_t SerialRead(uint16_t, std::span<uint8_t> into) override {
        if (feed_.Byte() >= 0xF0)
            return 0;
        return feed_.Bytes(into);
    }
    void GuidePort(uint8_t) override {}
    void ClearGuider() override {}

  private:
    Feed& feed_;
};

enum Operation : uint8_t {
    kGoToObject,
    kGoToCoordinates,
    kPulse,
    kAoTilt,
    kAoMountMove,
    kAoReturn,
    kAoCentralise,
    kFilterWheel,
    kMoves,
    kOperations
};

struct Target {
    Feed feed;
    QuietHost host;
    VirtualClock clock;
    FedPort pc{feed};
    FedCameraPorts camera{feed};

    void Run(const uint8_t* data, std::size_t size) {
        feed.Reset(data, size);
        ProgramSettings settings;
        const uint8_t s = feed.Byte();
        settings.SerialRoute = "1233"[s & 3];
        settings.UsePcPort = (s & 4) != 0 ? 1 : 0;
        settings.TelescopeInterface = (s & 8) != 0 ? 'l' : 'n';
        settings.GuidingMode = (s & 16) != 0 ? 'A' : 'T';
        settings.AoPort = static_cast<int16_t>((s >> 5) & 3);
        settings.FilterWheel = (s & 0x80) != 0 ? 1 : 0;
        settings.PcComPort = static_cast<int16_t>(feed.Byte() % 9);
        SerialLinkState link;
        SerialContext c{link, settings, pc, camera, clock, host};

        for (int n = 0; n < kMostOperations; ++n) {
            const uint8_t op = feed.Byte() % kOperations;
            const uint8_t a = feed.Byte();
            const uint8_t b = feed.Byte();
            const char direction = "nsewNSEWx"[a % 9];
            switch (op) {
                case kGoToObject:
                    GoToObject(c, "MSCPx"[a % 5], b * 37 % 9000);
                    break;
                case kGoToCoordinates:
                    GoToCoordinates(c, a % 25, b % 61, static_cast<int16_t>(feed.Byte() % 181 - 90),
                                    feed.Byte() % 61);
                    break;
                case kPulse:
                    if (b & 1)
                        Lx200Pulse(c, direction, a * 10);
                    else
                        GuidePortPulse(c, direction, a * 10);
                    break;
                case kAoTilt:
                    AoTilt(c, direction, (b << 8 | a) % 200, {1 + (b & 7), 1 + (b >> 5)});
                    break;
                case kAoMountMove:
                    AoMountMove(c, direction, a);
                    break;
                case kAoReturn:
                    AoReturn(c);
                    break;
                case kAoCentralise:
                    AoCentralise(c);
                    break;
                case kFilterWheel:
                    FilterWheelPosition(c, a % 9);
                    break;
                default:
                    StartLx200Move(c);
                    StartFocus(c);
                    StopAll(c);
                    StopFocus(c);
                    break;
            }
            Require(link.replyCount <= kReplyBufferBytes, "a reply overran the reply buffer");
            Require(link.replyText.size() <= kReplyTextMax &&
                        link.objectInfoText.size() <= kReplyTextMax,
                    "a reply text is longer than a reply may be");
        }
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

void MakeSeeds(const std::string& folder) {
    // LX200 on the PC port (route 3), then on camera port 1; each operation answered by a mount
    // that replies "1" and an object text.
    const std::vector<uint8_t> reply = {0,   0,   1,   '1', 0,   12,  'M', '4', '2',
                                        ' ', 'O', 'r', 'i', 'o', 'n', ' ', 'N', '#'};
    int n = 0;
    for (const uint8_t settings : {uint8_t{0x0e}, uint8_t{0x08}, uint8_t{0x18}, uint8_t{0x98}}) {
        for (uint8_t op = 0; op < kOperations; ++op) {
            std::vector<uint8_t> seed = {settings, 0, op, 3, 2};
            for (int i = 0; i < 4; ++i)
                seed.insert(seed.end(), reply.begin(), reply.end());
            WriteSeed(folder, "op" + std::to_string(n++), seed);
        }
    }
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
