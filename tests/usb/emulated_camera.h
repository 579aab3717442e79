#pragma once
// The camera as a USB device on an umockdev test bed: sysfs entries and a /dev/bus/usb node that
// libusb finds as it finds real hardware, and an ioctl handler that answers libusb's usbdevfs
// calls (URB submit, reap and discard, claim, alternate setting, clear halt) with the simulated
// camera's replies. The program's USB transport runs unmodified against it.
//
// The device speaks full speed with 64-byte bulk packets: interface 0 has an alternate setting 0
// without endpoints and an alternate setting 1 with bulk OUT 0x01 and bulk IN 0x82, so that the
// transport must pick the setting that carries them. Request blocks come either as bulk data on
// 0x01 or as vendor control requests on endpoint 0 (the header is the setup packet), and the
// reply goes out on 0x82 as packets of 64 bytes, the last one short.
//
// The handler runs on umockdev's worker thread; every call here locks.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/equipment.h"
#include "sim/simulated_camera.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace qdm::test {

constexpr uint16_t kEmulatedVendor = 0x1209;
constexpr uint16_t kEmulatedProduct = 0x0001;
constexpr uint8_t kEmulatedOut = 0x01;
constexpr uint8_t kEmulatedIn = 0x82;
constexpr std::size_t kEmulatedPacket = 64;

// What goes wrong with the reply to the next request that has one.
enum class ReplyFault {
    None,
    Silent,  // the camera never answers
    Late,    // it answers only after the host gave the read up
    Short,   // it sends less than half and ends the transfer
    Babble,  // it sends 64 bytes more than the reply
    Stall,   // the IN endpoint halts until the host clears it
    Unplug,  // the camera goes away instead of answering
};

struct EmulatedOptions {
    bool controlRequests = false;    // requests as vendor control requests, else bulk OUT data
    bool zeroLengthPackets = false;  // a reply of whole packets ends with a zero-length packet
    std::string speed = "12";        // the sysfs speed in Mbit/s
};

// What the device saw.
struct EmulatedRecord {
    int claims = 0;
    int releases = 0;
    int altSetting = 0;
    int clearHalts = 0;
    int requests = 0;         // request blocks taken
    int refusedRequests = 0;  // request blocks that came the way this device does not take them
    int discards = 0;
};

class EmulatedCamera {
  public:
    explicit EmulatedCamera(const EmulatedOptions& options = {});
    ~EmulatedCamera();
    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;

    // Unplugs the device (a "remove" uevent and its sysfs entries gone) or plugs a fresh one in.
    void Unplug();
    void Plug();

    void FailNextReply(ReplyFault fault);
    EmulatedRecord Record();
    SimRecord CameraRecord();
    EquipmentRecord Equipment();
    // The last reply the camera made, as it made it, and the bytes not yet taken from the IN
    // endpoint.
    std::vector<uint8_t> LastReply();
    std::size_t Waiting();

  private:
    struct Urb {
        UMockdevIoctlData* data = nullptr;  // holds a reference
        std::size_t filled = 0;
    };
    static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool Ioctl(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client);
    void Request(std::vector<uint8_t> block, int& status);
    void Queue(const uint8_t* bytes, std::size_t count);
    void Serve();
    void Complete(Urb urb, int status);
    void EndPendingReads(int status);
    void AddDevice();

    EmulatedOptions options_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string root_;

    std::mutex mutex_;
    VirtualClock clock_;
    std::shared_ptr<SimEquipment> equipment_;
    std::unique_ptr<SimulatedCamera> camera_;
    std::vector<uint8_t> scratch_;
    std::deque<std::vector<uint8_t>> packets_;  // on their way to the IN endpoint
    std::vector<uint8_t> lastReply_;
    std::vector<uint8_t> late_;  // sent once the pending read is given up
    std::deque<Urb> pendingIn_;
    std::deque<Urb> done_;
    ReplyFault fault_ = ReplyFault::None;
    bool halted_ = false;
    bool gone_ = false;
    EmulatedRecord record_;
};

}  // namespace qdm::test
