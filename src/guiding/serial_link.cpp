/*
 * Carries bytes between the program and its equipment over three routes: the camera's serial ports
 * through CameraPorts, the PC's COM port through SerialPort, and the camera's guide-port relays.
 * Send and Receive choose the route from UsePcPort; the PC port is opened on first use by a send
 * or receive, and closed by Drop after a failed call, with portOpen tracking which. Every read
 * first zeroes the reply buffer and then sets replyCount. Around these sit the direction-to-relay
 * mapping, the port choice from SerialRoute, the filter wheel command and the escaping of replies
 * for display.
 */
#include "guiding/serial_link.h"

#include <algorithm>

#include "core/host.h"
#include "core/messages.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qdm {
namespace {

void WaitFor(Clock& clock, uint32_t ms) {
    clock.WaitUntil(clock.Milliseconds() + ms);
}

// A failed call has left the port unusable: close it, so that the next send opens it again.
void Drop(SerialContext& c) {
    // Closing and clearing the flag together make the next SendToPc or ReceiveFromPc reopen the
    // port.
    c.pc.Done(c.settings.PcComPort);
    c.link.portOpen = false;
}

}  // namespace

uint8_t RelayPattern(char direction) {
    switch (direction) {
        case 'n':
            return kRelayNorth;
        case 'e':
            return kRelayEast;
        case 'w':
            return kRelayWest;
        case 's':
            return kRelaySouth;
        default:
            return 0;
    }
}

uint16_t TelescopePortIndex(const ProgramSettings& settings) {
    // Only '1' selects port 0; every other value, unset included, selects 1.
    return settings.SerialRoute == '1' ? 0 : 1;
}

bool OpenPcPort(SerialContext& c) {
    const int port = c.settings.PcComPort;
    SerialPort& pc = c.pc;
    // Each step needs the one before: the first failure ends the open, so that no later call
    // goes to a port that is not there and a failed open is never taken for an open port.
    int r = pc.Reset(port, kPcQueueBytes, kPcQueueBytes);
    if (r >= 0)
        r = pc.Baud(port, kPcBaudCode);
    if (r >= 0)
        r = pc.Dtr(port, 'S');
    if (r >= 0)
        r = pc.Rts(port, 'S');
    if (r >= 0)
        r = pc.Params(port, 0, 0, 8);
    if (r < 0) {
        // The failing code is reported before the port is closed and the message shown.
        CheckResult(c.host, r);
        pc.Done(port);
        ShowMessage(c.host, kMsgOwnText, "Open Communications Failed");
        c.link.portOpen = false;
        return false;
    }
    c.link.portOpen = true;
    return true;
}

void SendToPc(SerialContext& c, std::span<const uint8_t> bytes, uint32_t settleMs) {
    // The AO unit's commands are already in the buffer.
    if (bytes.data() != c.link.command.data()) {
        // Keeps at most 15 bytes plus a NUL in the command buffer; a longer command is still sent
        // whole.
        const std::size_t kept = std::min(bytes.size(), c.link.command.size() - 1);
        std::copy_n(bytes.begin(), kept, c.link.command.begin());
        c.link.command[kept] = 0;
    }
    if (!c.link.portOpen && !OpenPcPort(c))
        return;
    uint32_t t = c.clock.Milliseconds();
    // A failed write closes the port, but the waits below still run: 1 + 10 + settleMs, at least
    // 61 ms with the default.
    if (c.pc.Puts(c.settings.PcComPort, bytes) < 0)
        Drop(c);
    c.clock.WaitUntil(t + 1);
    t = c.clock.Milliseconds();
    c.clock.WaitUntil(t + 10);
    t = c.clock.Milliseconds();
    c.clock.WaitUntil(t + settleMs);
}

void Send(SerialContext& c, uint16_t port, std::span<const uint8_t> bytes) {
    // Only the camera route uses `port`; the PC route always writes to the configured COM port.
    if (c.settings.UsePcPort == 0) {
        c.camera.SerialWrite(port, bytes);
        return;
    }
    SendToPc(c, bytes, kPcSettleMs);
}

void Send(SerialContext& c, uint16_t port, std::string_view text) {
    Send(c, port, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::size_t ReceiveFromPc(SerialContext& c) {
    // Zeroed first so that bytes past replyCount read 0, and a failed read leaves an empty reply.
    std::fill(c.link.reply.begin(), c.link.reply.end(), uint8_t{0});
    c.link.replyCount = 0;
    if (!c.link.portOpen && !OpenPcPort(c))
        return 0;
    const int got = c.pc.Gets(c.settings.PcComPort, c.link.reply);
    if (got < 0) {
        Drop(c);
        return 0;
    }
    // Input is cleared after the read so that bytes arriving late are not taken for the next
    // reply.
    c.pc.RxClear(c.settings.PcComPort);
    c.link.replyCount = static_cast<std::size_t>(got);
    return c.link.replyCount;
}

std::size_t Receive(SerialContext& c, uint16_t port, std::size_t count) {
    if (c.settings.UsePcPort != 0)
        return ReceiveFromPc(c);
    return ReceiveFromCamera(c, port, count);
}

std::size_t ReceiveFromCamera(SerialContext& c, uint16_t port, std::size_t count) {
    std::fill(c.link.reply.begin(), c.link.reply.end(), uint8_t{0});
    c.link.replyCount = 0;
    // Capped at the 50-byte buffer; the camera writes only what it delivers, the rest stays 0.
    count = std::min(count, c.link.reply.size());
    c.link.replyCount = c.camera.SerialRead(port, std::span(c.link.reply.data(), count));
    return c.link.replyCount;
}

void GuidePortOutput(SerialContext& c, uint8_t pattern) {
    c.camera.GuidePort(pattern);
}

uint16_t FilterWheelPortIndex(const ProgramSettings& settings) {
    // Only '2' selects port 0; every other value selects 1.
    return settings.SerialRoute == '2' ? 0 : 1;
}

bool FilterWheelPosition(SerialContext& c, int position) {
    if (position < 1 || position > 7)
        return false;
    const auto n = static_cast<uint8_t>(position);
    // The last byte is the sum of the three before it, kept in a byte; e.g. position 3 gives A5 01
    // 03 A9.
    const uint8_t bytes[] = {0xA5, 0x01, n, static_cast<uint8_t>(0xA5 + 0x01 + n)};
    Send(c, FilterWheelPortIndex(c.settings), bytes);
    return true;
}

std::string PrintableReply(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        // Doubling the backslash keeps a literal "\x" in the reply apart from an escaped byte.
        if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text += ch;
        } else {
            // e.g. byte 0x0D becomes "\x0D".
            text += "\\x";
            text += kHex[b >> 4];
            text += kHex[b & 0xF];
        }
    }
    return text;
}

void WaitMs(Clock& clock, uint32_t ms) {
    WaitFor(clock, ms);
}

}  // namespace qdm
