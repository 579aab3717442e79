#pragma once
// Fakes of the two routes for tests of the command sets: a camera whose serial and guide ports
// record what they were sent and when, and a PC serial port that records its calls.

#include <deque>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "core/settings.h"
#include "guiding/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qdm::test {

struct PortWrite {
    uint16_t port;
    std::string bytes;
    uint32_t atMs;
};

struct RelaySet {
    uint8_t pattern;
    uint32_t atMs;
};

class FakeCameraPorts final : public CameraPorts {
  public:
    explicit FakeCameraPorts(Clock& clock) : clock_(clock) {}
    void SerialWrite(uint16_t port, std::span<const uint8_t> bytes) override {
        writes.push_back({port, {bytes.begin(), bytes.end()}, clock_.Milliseconds()});
    }
    std::size_t SerialRead(uint16_t port, std::span<uint8_t> into) override {
        reads.push_back({port, std::string(into.size(), '?'), clock_.Milliseconds()});
        if (failReads)
            return 0;
        // As the camera's port does: what has arrived, up to the count asked for.
        std::size_t n = 0;
        for (; n < into.size() && !replies.empty(); ++n) {
            into[n] = static_cast<uint8_t>(replies.front());
            replies.pop_front();
        }
        return n;
    }
    void GuidePort(uint8_t pattern) override { relays.push_back({pattern, clock_.Milliseconds()}); }
    void ClearGuider() override { clears.push_back(clock_.Milliseconds()); }

    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& w : writes)
            out.push_back(w.bytes);
        return out;
    }

    std::vector<PortWrite> writes;
    std::vector<PortWrite> reads;  // bytes: as many '?' as were asked for
    std::vector<RelaySet> relays;
    std::vector<uint32_t> clears;
    std::deque<char> replies;  // what the ports will answer
    bool failReads = false;

  private:
    Clock& clock_;
};

class FakeSerialPort final : public SerialPort {
  public:
    explicit FakeSerialPort(Clock& clock) : clock_(clock) {}
    int Reset(int port, int rx, int tx) override {
        return Call("Reset " + std::to_string(port) + " " + std::to_string(rx) + " " +
                    std::to_string(tx));
    }
    int Baud(int port, int code) override {
        return Call("Baud " + std::to_string(port) + " " + std::to_string(code));
    }
    int Dtr(int port, char c) override { return Call("Dtr " + std::to_string(port) + " " + c); }
    int Rts(int port, char c) override { return Call("Rts " + std::to_string(port) + " " + c); }
    int Params(int port, int parity, int stop, int data) override {
        return Call("Params " + std::to_string(port) + " " + std::to_string(parity) + " " +
                    std::to_string(stop) + " " + std::to_string(data));
    }
    int Puts(int port, std::span<const uint8_t> bytes) override {
        puts.push_back(
            {static_cast<uint16_t>(port), {bytes.begin(), bytes.end()}, clock_.Milliseconds()});
        const int r = Call("Puts " + std::to_string(port));
        return r < 0 ? r : static_cast<int>(bytes.size());
    }
    int Gets(int port, std::span<uint8_t> into) override {
        const int r = Call("Gets " + std::to_string(port));
        if (r < 0)
            return r;
        std::size_t n = 0;
        for (; n < into.size() && !replies.empty(); ++n) {
            into[n] = static_cast<uint8_t>(replies.front());
            replies.pop_front();
        }
        return static_cast<int>(n);
    }
    int RxClear(int port) override { return Call("RxClear " + std::to_string(port)); }
    int Done(int port) override { return Call("Done " + std::to_string(port)); }

    std::vector<std::string> calls;
    std::vector<PortWrite> puts;
    std::deque<char> replies;
    // The call (by its first word) that fails next, and with what.
    std::string failing;
    int failure = -5;

  private:
    int Call(std::string text) {
        const std::string verb = text.substr(0, text.find(' '));
        calls.push_back(std::move(text));
        if (verb == failing) {
            failing.clear();
            return failure;
        }
        return 0;
    }
    Clock& clock_;
};

// Settings, both routes and a host: everything an operation of the link needs.
struct LinkRig {
    VirtualClock clock{1'700'000'000, 1000};
    ScriptHost host;
    ProgramSettings settings;
    SerialLinkState link;
    FakeCameraPorts camera{clock};
    FakeSerialPort pc{clock};
    SerialContext context{link, settings, pc, camera, clock, host};
};

}  // namespace qdm::test
