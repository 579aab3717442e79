/*
 * Emulates a USB camera inside a umockdev test bed by answering the usbdevfs ioctls made on its
 * device node. A submitted URB either completes at once or, for a read on the IN endpoint, waits
 * in pendingIn_; blocks sent by control or bulk transfer go to a SimulatedCamera, whose replies
 * are cut into packets and served into waiting reads. Finished URBs sit in done_ until the client
 * reaps them. Every public entry point takes mutex_, so the test thread's setters and inspectors
 * and the ioctl handler see one consistent state, and FailNextReply spoils only the next reply.
 */
#include "usb/emulated_camera.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "camera/camera_request.h"

namespace qdm::test {
namespace {

// The node and sysfs path the device is added under; Unplug removes it by the same sysfs path.
constexpr const char* kDevNode = "/dev/bus/usb/001/007";
constexpr const char* kSysPath = "/sys/devices/pci0000:00/usb1/1-1";
// A control transfer's buffer starts with its eight-byte setup packet, and any data stage follows
// it.
constexpr std::size_t kSetupBytes = 8;

// Device, configuration, interface 0 (alternate settings 0 and 1) and its two bulk endpoints.
constexpr const char* kDescriptors =
    "12011001000000400912010000010102"
    "0001"
    "09022900010100803209040000"
    "00ff000000"
    "0904000102ff000000"
    "07050102400000"
    "07058202400000";

// Text for the string descriptor indices the device answers; any other index gives an empty
// string.
std::u16string StringDescriptor(int index) {
    switch (index) {
        case 1:
            return u"qdm-r4c test bed";
        case 2:
            return u"Emulated R4C camera";
        default:
            return {};
    }
}

// The requests the camera answers with a reply on its IN endpoint.
bool HasReply(uint8_t code) {
    return code == kRequestTimedReadout || code == kRequestReadout || code == kRequestSerialRead;
}

}  // namespace

EmulatedCamera::EmulatedCamera(const EmulatedOptions& options)
    : options_(options), scratch_(kFrameSamples * 2) {
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr)
        throw std::runtime_error("no umockdev test bed");
    // The returned root string belongs to the caller, so it is copied into root_ and then freed.
    char* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    // The device is at the same place on the bus in every test bed: each keeps its camera locks
    // to itself, so that test programs running side by side never see each other's.
    ::setenv("QDM_R4C_LOCK_DIR", (root_ + "/locks").c_str(), 1);
    handler_ = umockdev_ioctl_base_new();
    // Connected after the default handler; OnIoctl returns TRUE for the requests Ioctl handled.
    g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(&EmulatedCamera::OnIoctl), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach the ioctl handler: " + why);
    }
    // The device is added only after the ioctl handler is attached to its node.
    Plug();
}

EmulatedCamera::~EmulatedCamera() {
    ::unsetenv("QDM_R4C_LOCK_DIR");
    {
        // Each queued Urb holds a reference to its ioctl data, dropped here for URBs that were
        // never reaped.
        std::lock_guard lock(mutex_);
        for (Urb& u : pendingIn_)
            g_object_unref(u.data);
        for (Urb& u : done_)
            g_object_unref(u.data);
        pendingIn_.clear();
        done_.clear();
    }
    g_clear_object(&handler_);
    g_clear_object(&testbed_);
}

void EmulatedCamera::AddDevice() {
    // In umockdev's record text, P is the sysfs path, N the node, E udev properties, A attributes
    // and H a binary attribute in hex; the escaped \n makes each attribute value end with a
    // newline.
    std::string text = std::string("P: /devices/pci0000:00/usb1/1-1\n") +
                       "N: bus/usb/001/007\n"
                       "E: SUBSYSTEM=usb\n"
                       "E: DEVTYPE=usb_device\n"
                       "E: DRIVER=usb\n"
                       "E: BUSNUM=001\n"
                       "E: DEVNUM=007\n"
                       "E: DEVNAME=/dev/bus/usb/001/007\n"
                       "A: busnum=1\\n\n"
                       "A: devnum=7\\n\n"
                       "A: bConfigurationValue=1\\n\n"
                       "A: speed=" +
                       options_.speed + "\\n\nH: descriptors=" + kDescriptors + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
        const std::string why = error != nullptr ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot add the device: " + why);
    }
}

void EmulatedCamera::Plug() {
    {
        std::lock_guard lock(mutex_);
        // A camera plugged in is a fresh one: nothing queued, nothing halted.
        equipment_ = std::make_shared<SimEquipment>(clock_, EquipmentOptions{});
        camera_ = std::make_unique<SimulatedCamera>(clock_, SimOptions{}, equipment_);
        packets_.clear();
        late_.clear();
        halted_ = false;
        gone_ = false;
        record_.altSetting = 0;
    }
    AddDevice();
}

void EmulatedCamera::Unplug() {
    {
        std::lock_guard lock(mutex_);
        // The device is marked gone and waiting reads end with ESHUTDOWN before the remove uevent,
        // so a client woken by the removal finds its reads already finished.
        gone_ = true;
        EndPendingReads(-ESHUTDOWN);
    }
    umockdev_testbed_uevent(testbed_, kSysPath, "remove");
    umockdev_testbed_remove_device(testbed_, kSysPath);
}

void EmulatedCamera::FailNextReply(ReplyFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

EmulatedRecord EmulatedCamera::Record() {
    std::lock_guard lock(mutex_);
    return record_;
}

SimRecord EmulatedCamera::CameraRecord() {
    std::lock_guard lock(mutex_);
    return camera_->record();
}

EquipmentRecord EmulatedCamera::Equipment() {
    std::lock_guard lock(mutex_);
    return equipment_->Record();
}

std::vector<uint8_t> EmulatedCamera::LastReply() {
    std::lock_guard lock(mutex_);
    return lastReply_;
}

std::size_t EmulatedCamera::Waiting() {
    std::lock_guard lock(mutex_);
    // Bytes not yet delivered: a held late reply plus every queued packet, with zero-length
    // packets adding nothing.
    std::size_t bytes = late_.size();
    for (const auto& p : packets_)
        bytes += p.size();
    return bytes;
}

int EmulatedCamera::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // Static trampoline for the GObject signal: self is the camera passed at connect time.
    return static_cast<EmulatedCamera*>(self)->Ioctl(client) ? TRUE : FALSE;
}

void EmulatedCamera::Complete(Urb urb, int status) {
    // Status and length are written into the client's usbdevfs_urb; the Urb then waits in done_,
    // with its reference, until it is reaped.
    auto* u = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
    u->status = status;
    u->actual_length = static_cast<int>(urb.filled);
    done_.push_back(urb);
}

void EmulatedCamera::EndPendingReads(int status) {
    // Completes in submission order, so reaps see the oldest reads first.
    while (!pendingIn_.empty()) {
        Complete(pendingIn_.front(), status);
        pendingIn_.pop_front();
    }
}

// Hands the reply to the IN endpoint as packets of 64 bytes; a reply of whole packets ends with
// a zero-length packet only when the device sends them.
void EmulatedCamera::Queue(const uint8_t* bytes, std::size_t count) {
    // Example: 130 bytes become packets of 64, 64 and 2; 128 bytes become 64 and 64, plus an empty
    // packet when zeroLengthPackets is set; a count of 0 yields only that empty packet, or
    // nothing.
    for (std::size_t at = 0; at < count; at += kEmulatedPacket)
        packets_.emplace_back(bytes + at, bytes + std::min(count, at + kEmulatedPacket));
    if (count % kEmulatedPacket == 0 && options_.zeroLengthPackets)
        packets_.emplace_back();
}

// Fills the oldest pending IN URB from the packets: it completes when full, on a short packet,
// or with an overflow when a packet does not fit.
void EmulatedCamera::Serve() {
    while (!pendingIn_.empty() && !packets_.empty()) {
        Urb& urb = pendingIn_.front();
        auto* u = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
        const auto room = static_cast<std::size_t>(u->buffer_length) - urb.filled;
        std::vector<uint8_t>& packet = packets_.front();
        auto* into = static_cast<uint8_t*>(u->buffer) + urb.filled;
        // -1 marks a URB that still has room and keeps waiting for more packets.
        int status = -1;
        // The packet is dropped whole even when only part of it fits.
        if (packet.size() > room) {
            std::memcpy(into, packet.data(), room);
            urb.filled += room;
            status = -EOVERFLOW;
        } else {
            if (!packet.empty())  // a zero-length packet copies nothing
                std::memcpy(into, packet.data(), packet.size());
            urb.filled += packet.size();
            // Example: a 100-byte read fed 64 then 64 stays pending after the first packet, then
            // takes 36 bytes of the second and ends with -EOVERFLOW; fed 64 then 2, it ends with
            // status 0 at 66 bytes.
            if (packet.size() < kEmulatedPacket ||
                urb.filled == static_cast<std::size_t>(u->buffer_length))
                status = 0;
        }
        packets_.pop_front();
        if (status != -1) {
            Complete(urb, status);
            pendingIn_.pop_front();
        }
    }
}

// One request block reaches the camera. `status` is the URB status of the transfer that carried
// it: a block the simulated camera refuses stalls the pipe, as a firmware would.
void EmulatedCamera::Request(std::vector<uint8_t> block, int& status) {
    // Every block counts, refused ones too.
    ++record_.requests;
    const TransferResult written = camera_->Write(block);
    // A refused write fails the carrying transfer with -EPIPE, and no reply is read.
    status = written.status == TransferStatus::Ok ? 0 : -EPIPE;
    // block[1] is the request code; only codes accepted by HasReply produce a reply.
    if (status != 0 || !HasReply(block[1]))
        return;
    const TransferResult read = camera_->Read(scratch_, 600'000);
    const std::size_t count = read.count;
    // lastReply_ keeps the reply as the camera produced it, whatever fault is then applied to what
    // is sent.
    lastReply_.assign(scratch_.begin(), scratch_.begin() + static_cast<long>(count));
    const ReplyFault fault = fault_;
    // Cleared before it is applied, so a fault affects one reply only.
    fault_ = ReplyFault::None;
    switch (fault) {
        case ReplyFault::None:
            Queue(scratch_.data(), count);
            break;
        case ReplyFault::Silent:
            break;
        case ReplyFault::Late:
            // A late reply is held until the client discards a pending read.
            late_.assign(scratch_.begin(), scratch_.begin() + static_cast<long>(count));
            break;
        case ReplyFault::Short:
            // Example: a 1000-byte reply sends only 499 bytes.
            Queue(scratch_.data(), count / 2 - 1);
            break;
        case ReplyFault::Babble:
            // Sends one packet's worth of bytes from scratch_ past the reply's end.
            Queue(scratch_.data(), count + kEmulatedPacket);
            break;
        case ReplyFault::Stall:
            // The IN pipe stays halted until CLEAR_HALT names it.
            halted_ = true;
            EndPendingReads(-EPIPE);
            break;
        case ReplyFault::Unplug:
            // Later submissions fail with ENODEV, while the node itself stays in the test bed.
            gone_ = true;
            EndPendingReads(-ESHUTDOWN);
            break;
    }
    // Delivers any queued packets to reads that are already waiting.
    Serve();
}

void EmulatedCamera::Submit(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // After the second resolve, u->buffer addresses the transfer buffer's mapped bytes, which this
    // code reads and fills.
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* u = reinterpret_cast<usbdevfs_urb*>(data->data);
    g_autoptr(UMockdevIoctlData) buffer = umockdev_ioctl_data_resolve(
        data, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(u->buffer_length), nullptr);
    if (gone_) {
        // data's reference is kept only when the URB is queued; here it is dropped at once.
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    Urb urb{data, 0};
    auto* bytes = static_cast<uint8_t*>(u->buffer);
    const auto length = static_cast<std::size_t>(u->buffer_length);
    // The bulk endpoints exist only in alternate setting 1.
    const bool endpointsUp = record_.altSetting == 1;
    if (u->type == USBDEVFS_URB_TYPE_CONTROL && length >= kSetupBytes) {
        const uint8_t type = bytes[0];
        const uint8_t code = bytes[1];
        // Setup fields are little-endian: the value comes from bytes 2 and 3, the requested length
        // from bytes 6 and 7.
        const int value = bytes[2] | bytes[3] << 8;
        const std::size_t wanted = static_cast<std::size_t>(bytes[6] | bytes[7] << 8);
        if (type == 0x80 && code == 6 && value >> 8 == 3) {
            // GET_DESCRIPTOR (string)
            const std::u16string text = StringDescriptor(value & 0xFF);
            // A string descriptor is its length, type 3 and the text as little-endian UTF-16;
            // "Emulated R4C camera" has 19 characters, so its length is 40. Index 0 answers a
            // fixed four-byte language list instead.
            std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
            if ((value & 0xFF) == 0)
                d = {4, 3, 0x09, 0x04};
            for (char16_t c : text) {
                d.push_back(static_cast<uint8_t>(c & 0xFF));
                d.push_back(static_cast<uint8_t>(c >> 8));
            }
            // A host asking for fewer bytes, such as the two-byte header alone, gets only that
            // many.
            const std::size_t n = std::min(wanted, d.size());
            std::memcpy(bytes + kSetupBytes, d.data(), n);
            urb.filled = n;
            Complete(urb, 0);
        } else if (type == kRequestType && options_.controlRequests) {
            // The setup packet is the block's header; a serial read's data stage is padding.
            const std::size_t stage =
                code == kRequestSerialRead ? 0 : std::min(wanted, length - kSetupBytes);
            std::vector<uint8_t> block(bytes, bytes + kSetupBytes + stage);
            int status = 0;
            Request(std::move(block), status);
            // The whole data stage is reported as transferred, whatever part of it the block used.
            urb.filled = length - kSetupBytes;
            Complete(urb, status);
        } else {
            // Only refused vendor requests are counted; other unsupported control requests stall
            // as well.
            if (type == kRequestType)
                ++record_.refusedRequests;
            Complete(urb, -EPIPE);
        }
    } else if (u->type == USBDEVFS_URB_TYPE_BULK && u->endpoint == kEmulatedOut && endpointsUp) {
        // In control-request mode the bulk OUT endpoint refuses every block.
        if (options_.controlRequests) {
            ++record_.refusedRequests;
            Complete(urb, -EPIPE);
        } else {
            int status = 0;
            Request(std::vector<uint8_t>(bytes, bytes + length), status);
            urb.filled = length;
            Complete(urb, status);
        }
    } else if (u->type == USBDEVFS_URB_TYPE_BULK && u->endpoint == kEmulatedIn && endpointsUp) {
        // A halted IN pipe fails new reads at once until CLEAR_HALT.
        if (halted_) {
            Complete(urb, -EPIPE);
        } else {
            pendingIn_.push_back(urb);
            Serve();
        }
    } else {
        // No such endpoint in the current alternate setting.
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, -1, ENOENT);
        return;
    }
    // The ioctl itself succeeds; a transfer error shows up as the URB status when it is reaped.
    umockdev_ioctl_client_complete(client, 0, 0);
}

bool EmulatedCamera::Ioctl(UMockdevIoctlClient* client) {
    // Held for the whole request, including Submit, Request, Serve and Complete, which take no
    // lock themselves.
    std::lock_guard lock(mutex_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            g_autoptr(UMockdevIoctlData) d = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
            const uint32_t caps = USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                  USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(d->data, &caps, sizeof caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_GETDRIVER:
            // ENODATA tells the client that no kernel driver is bound to the interface.
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return true;
        case USBDEVFS_CLAIMINTERFACE:
            // Claims count even after the device has gone, where they fail with ENODEV.
            ++record_.claims;
            umockdev_ioctl_client_complete(client, gone_ ? -1 : 0, gone_ ? ENODEV : 0);
            return true;
        case USBDEVFS_RELEASEINTERFACE:
            ++record_.releases;
            umockdev_ioctl_client_complete(client, gone_ ? -1 : 0, gone_ ? ENODEV : 0);
            return true;
        case USBDEVFS_SETINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_setinterface), nullptr);
            const auto* s = static_cast<const usbdevfs_setinterface*>(static_cast<void*>(d->data));
            // Only interface 0 exists, with alternate settings 0 and 1.
            const bool ok = s->interface == 0 && s->altsetting <= 1 && !gone_;
            if (ok)
                record_.altSetting = static_cast<int>(s->altsetting);
            umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EINVAL);
            return true;
        }
        case USBDEVFS_CLEAR_HALT: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            unsigned endpoint = 0;
            std::memcpy(&endpoint, d->data, sizeof endpoint);
            ++record_.clearHalts;
            // Only the IN endpoint carries a halt, but clearing any endpoint still counts.
            if (endpoint == kEmulatedIn)
                halted_ = false;
            umockdev_ioctl_client_complete(client, gone_ ? -1 : 0, gone_ ? ENODEV : 0);
            return true;
        }
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP:
            // Accepted and otherwise ignored.
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        case USBDEVFS_SUBMITURB:
            Submit(client);
            return true;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            // Both reap forms return at once, with EAGAIN while nothing is done or ENODEV once the
            // device is gone, so a blocking reap never blocks here.
            if (done_.empty()) {
                umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
                return true;
            }
            Urb urb = done_.front();
            done_.pop_front();
            g_autoptr(UMockdevIoctlData) pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            // Writes the client's own URB address back into its pointer, then drops this side's
            // reference.
            umockdev_ioctl_data_set_ptr(pointer, 0, urb.data);
            g_object_unref(urb.data);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            void* pointer = nullptr;
            // The argument is the client's URB pointer itself, compared with each pending read's
            // client address.
            std::memcpy(&pointer, arg->data, sizeof pointer);
            const auto address = reinterpret_cast<gulong>(pointer);
            // Only reads still pending can be discarded; any other pointer gets EINVAL.
            for (auto it = pendingIn_.begin(); it != pendingIn_.end(); ++it) {
                if (it->data->client_addr != address)
                    continue;
                ++record_.discards;
                Complete(*it, -ENOENT);
                pendingIn_.erase(it);
                // The late reply goes out now, into a read that is no longer there.
                Queue(late_.data(), late_.size());
                late_.clear();
                umockdev_ioctl_client_complete(client, 0, 0);
                return true;
            }
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        default:
            // Unhandled requests are reported on stderr, and returning false marks the request as
            // not handled.
            std::fprintf(stderr, "emulated camera: ioctl 0x%lx not handled\n", request);
            return false;
    }
}

}  // namespace qdm::test
