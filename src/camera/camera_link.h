#pragma once
// The one camera link of a program: discovery, the link state and the two primitive transfers.
//
// The link is in one of four states, and every call checks it first and answers with its own
// status for the state it found, so that no caller can reach a device that is not there:
//   Absent   no camera found (at start, or the last discovery found none);
//   Present  an accepted interface was found but could not be opened (or another program holds
//            it: a camera is driven by one program at a time, see CameraLock);
//   Open     the camera is open; transfers go to it;
//   Failed   the device went away during a transfer; its handle is dead and nothing more is sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "camera/camera_transport.h"
#include "platform/camera_lock.h"

namespace qdm {

class Host;

enum class LinkState { Absent, Present, Open, Failed };

// Small numbers, as the callers turn them into messages.
enum class LinkStatus : int {
    Ok = 0,
    NoCamera = 1,     // Absent: nothing was found
    NotOpened = 2,    // Present: found but not open
    AlreadyOpen = 3,  // Open: discovery is not run again
    LinkFailed = 4,   // Failed: the device went away
    WriteFailed = 5,  // the write was refused
    ReadFailed = 6,   // the read failed, came short or timed out: the buffer holds nothing new
    ListUnavailable = 7,
    NoSystemName = 8,
    OpenFailed = 9,
    NotFound = 10,
    InUse = 11,  // Present: another program holds the camera
};

// One interface index's entry of the device table.
struct DeviceTableEntry {
    uint16_t vendorId = 0;
    std::string manufacturer;
    uint16_t productId = 0;
    std::string product;
};

constexpr int kDeviceTableEntries = 20;
using DeviceTable = std::array<DeviceTableEntry, kDeviceTableEntries>;

// The largest reply: a full-resolution frame of 16-bit samples.
constexpr std::size_t kReceiveBufferBytes = 1392u * 1040u * 2u;
constexpr std::size_t kRequestAreaBytes = 64;

// The discovery settings of "Set Program Defaults".
struct DiscoveryOptions {
    bool ignoreVidPid = false;
    bool showInterfaceDetails = false;
};

class CameraLink {
  public:
    explicit CameraLink(std::unique_ptr<DeviceEnumeration> enumeration);
    ~CameraLink();
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;

    LinkState state() const { return state_; }
    bool CameraPresent() const { return state_ == LinkState::Open; }
    // The number that names the open handle in the report; 0 when none is open.
    int CameraHandle() const { return handleNumber_; }
    const std::string& ProductIdText() const { return productIdText_; }
    const std::string& VendorIdText() const { return vendorIdText_; }

    // Finds and opens the camera, filling `table`. Ok when a camera is open afterwards;
    // AlreadyOpen (and nothing done) when one already was. Every failure is shown on `host`.
    // An interface another program holds is passed over; when that leaves none, InUse, with the
    // holder named ("The camera is in use by qdm-r4c-cli (process 1234)").
    // `anyEnumerated` tells whether at least one interface of the class was seen.
    LinkStatus Discover(Host& host, const DiscoveryOptions& options, DeviceTable& table,
                        bool* anyEnumerated = nullptr);

    // Writes the request. A refused write is shown ("Could not write REZUZ Output ...").
    LinkStatus Write(Host& host, std::span<const uint8_t> request);
    // Reads exactly `bytes` of reply into the receive buffer, given up after `timeoutMs`. A
    // failed, short or timed-out read is shown ("Error %d trying to read REZUZ data from USB")
    // and returns ReadFailed: the buffer's content is then not a reply and must not be used.
    LinkStatus Read(Host& host, std::size_t bytes, uint32_t timeoutMs);
    // Reads a serial port's reply of at most `bytes`: the port delivers what the equipment has
    // sent, which may be fewer (a mount's text ends at its "#"), so a short count is the reply
    // itself and `delivered` tells how many came. A failed or timed-out read is shown and
    // refused as by Read, with `delivered` 0.
    LinkStatus ReadUpTo(Host& host, std::size_t bytes, uint32_t timeoutMs, std::size_t& delivered);
    // Closes the handle (the program's end) and lets other programs have the camera. The link is
    // Absent afterwards.
    LinkStatus Close();

    // The reply of the last successful read.
    std::span<const uint8_t> ReceiveBuffer() const { return {receive_.get(), kReceiveBufferBytes}; }

  private:
    struct FreeBlock {
        void operator()(uint8_t* p) const;
    };
    LinkStatus StateRefusal() const;
    void NoteFailure(const TransferResult& result);
    LinkStatus Refuse(Host& host, const TransferResult& result);

    std::unique_ptr<DeviceEnumeration> enumeration_;
    std::unique_ptr<CameraTransport> transport_;
    // Held while the transport is open; a dead handle lets it go.
    std::unique_ptr<CameraLock> lock_;
    // Calloc'd once: zero pages are mapped only when a reply first lands there.
    std::unique_ptr<uint8_t, FreeBlock> receive_;
    LinkState state_ = LinkState::Absent;
    int handleNumber_ = 0;
    std::string productIdText_;
    std::string vendorIdText_;
};

// The 16-bit characters' low bytes, up to the first zero.
std::string NarrowDeviceText(const std::u16string& text);

}  // namespace qdm
