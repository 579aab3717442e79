#pragma once
// The two transfers every camera conversation is built from, and the enumeration that finds the
// camera's interface. The USB transport and the simulated camera both stand behind these, so the
// link's rules are the same whichever answers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qdm {

enum class TransferStatus {
    Ok,
    Failed,        // the device refused or the bus reported an error
    Short,         // fewer bytes came than were asked for
    TimedOut,      // nothing complete arrived within the time allowed
    Disconnected,  // the device is gone; the handle is dead
};

struct TransferResult {
    TransferStatus status = TransferStatus::Ok;
    // The system's error number for a failure (errno values), reported in the read message.
    int error = 0;
    std::size_t count = 0;  // bytes actually moved
};

class CameraTransport {
  public:
    virtual ~CameraTransport() = default;
    // One synchronous write of the whole request block.
    virtual TransferResult Write(std::span<const uint8_t> request) = 0;
    // One synchronous read of exactly `into.size()` bytes, given up `timeoutMs` after the camera
    // should have started sending; a transport over a real bus adds the time the bytes take on it.
    virtual TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) = 0;
};

// What the device reports about itself once opened.
struct DeviceAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// The interfaces of the camera driver's class, by index. Discovery asks in the order the link
// prescribes; a fake enumeration in the tests gives every answer it likes.
class DeviceEnumeration {
  public:
    virtual ~DeviceEnumeration() = default;
    // Takes a snapshot of the present interfaces; false when the list cannot be had.
    virtual bool Begin() = 0;
    virtual bool Exists(int index) = 0;
    // The interface's system name, in which "vid_XXXX" and "pid_XXXX" appear; nothing when it
    // cannot be fetched.
    virtual std::optional<std::string> DevicePath(int index) = 0;
    // Nothing when the device cannot be opened.
    virtual std::unique_ptr<CameraTransport> Open(int index) = 0;
    virtual DeviceAttributes Attributes(int index) = 0;
    // UTF-16 texts as the device reports them; nothing when they cannot be read.
    virtual std::optional<std::u16string> Manufacturer(int index) = 0;
    virtual std::optional<std::u16string> Product(int index) = 0;
    // Why the last Open gave nothing, when there is more to say than that it failed (the
    // permission to fix, the driver that holds the device); empty otherwise.
    virtual std::string OpenProblem() const { return {}; }
    // Releases the snapshot.
    virtual void End() = 0;
    // The product identifier text that the camera's model shows in its device path.
    virtual std::string ExpectedProductId() const = 0;
    // The name under which programs take turns at the interface (a CameraLock's name, such as
    // "usb-001-004": the device's place on the bus, so that two cameras of one model are two);
    // empty for an interface no other program can reach (the simulated camera lives in the
    // program that made it).
    virtual std::string LockName(int index) const {
        (void)index;
        return {};
    }
    // A number that names the opened handle in the "Camera Found" report.
    virtual int HandleNumber(int index) const {
        (void)index;
        return 0;
    }
};

}  // namespace qdm
