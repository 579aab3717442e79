/*
 * Keeps the camera link's state and moves its bytes. Discover walks the enumeration, fills the
 * device table, takes the camera's named lock and opens the matching interface. Write, Read and
 * ReadUpTo then go through that transport, with every reply landing in one receive buffer
 * allocated at construction. state_ gates every call: StateRefusal lets I/O reach the transport
 * only while Open. A disconnect seen in any transfer releases the transport and lock and moves to
 * Failed, so later transfers return LinkFailed until Discover succeeds again.
 */
#include "camera/camera_link.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host.h"
#include "core/messages.h"

namespace qdm {
namespace {

constexpr std::string_view kErrorCaption = "Error";

// The four characters that start four after `key` (the digits after "vid_" or "pid_").
void TakeIdText(const std::string& path, std::string_view key, std::string& text) {
    // If the key is missing, `text` keeps its earlier value. Found at offset 10, "vid" gives the
    // four characters from 14, skipping one separator; std::min keeps substr from throwing near
    // the end, where fewer characters come back.
    const auto at = path.find(key);
    if (at == std::string::npos)
        return;
    text = path.substr(std::min(path.size(), at + 4), 4);
}

// The kernel's release as major.minor ("6.8.0-45" gives 6 and 8).
void SystemVersion(int& major, int& minor) {
    // Zeroed first, so a failed uname or a release that does not parse leaves 0.0.
    major = minor = 0;
    utsname name{};
    if (uname(&name) == 0)
        std::sscanf(name.release, "%d.%d", &major, &minor);
}

}  // namespace

// Keeps only the low byte of each code unit (U+00E9 stays 0xE9, U+4E2D becomes 0x2D) and stops at
// the first zero unit.
std::string NarrowDeviceText(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        if (c == 0)
            break;
        narrow += static_cast<char>(c & 0xFF);
    }
    return narrow;
}

void CameraLink::FreeBlock::operator()(uint8_t* p) const {
    std::free(p);
}

// The buffer is zero-filled, and FreeBlock releases it with free to match calloc.
CameraLink::CameraLink(std::unique_ptr<DeviceEnumeration> enumeration)
    : enumeration_(std::move(enumeration)),
      receive_(static_cast<uint8_t*>(std::calloc(kReceiveBufferBytes, 1))) {}

CameraLink::~CameraLink() = default;

LinkStatus CameraLink::StateRefusal() const {
    switch (state_) {
        case LinkState::Absent:
            return LinkStatus::NoCamera;
        case LinkState::Present:
            return LinkStatus::NotOpened;
        case LinkState::Failed:
            return LinkStatus::LinkFailed;
        case LinkState::Open:
            break;
    }
    return LinkStatus::Ok;
}

LinkStatus CameraLink::Discover(Host& host, const DiscoveryOptions& options, DeviceTable& table,
                                bool* anyEnumerated) {
    // Cleared first, so it holds a defined value on every return.
    if (anyEnumerated != nullptr)
        *anyEnumerated = false;
    // Allowed from Absent, Present and Failed; an open link is left as it is, table included.
    if (state_ == LinkState::Open)
        return LinkStatus::AlreadyOpen;
    if (enumeration_ == nullptr || !enumeration_->Begin()) {
        ShowMessage(host, kMsgOwnText, "Could not attach to PnP node");
        return LinkStatus::ListUnavailable;
    }
    const std::string expected = enumeration_->ExpectedProductId();
    std::unique_ptr<CameraTransport> accepted;
    std::unique_ptr<CameraLock> acceptedLock;
    std::string inUse;
    int acceptedIndex = -1;
    for (int index = 0; index < kDeviceTableEntries; ++index) {
        // Each entry is emptied, so only the interfaces accepted in this pass keep a vendor id.
        table[index].vendorId = 0;
        if (!enumeration_->Exists(index))
            continue;
        if (anyEnumerated != nullptr)
            *anyEnumerated = true;
        const auto path = enumeration_->DevicePath(index);
        if (!path) {
            enumeration_->End();
            host.ShowMessageBox(kErrorCaption,
                                "Could not find the system name for this HID device");
            return LinkStatus::NoSystemName;
        }
        // Overwritten by each existing entry, so after the loop they hold the last one examined,
        // not necessarily the accepted one.
        TakeIdText(*path, "vid", vendorIdText_);
        TakeIdText(*path, "pid", productIdText_);
        if (productIdText_ != expected && !options.ignoreVidPid)
            continue;
        // Taken before the device is opened, so that a held camera is never touched.
        std::unique_ptr<CameraLock> lock;
        // An empty lock name means no lock is taken. A busy camera is skipped, and its text is
        // reported only if nothing else is accepted.
        if (const std::string name = enumeration_->LockName(index); !name.empty()) {
            lock = std::make_unique<CameraLock>(name);
            if (lock->busy()) {
                inUse = lock->InUseText();
                continue;
            }
        }
        auto opened = enumeration_->Open(index);
        // One failed open ends the whole discovery, even after an earlier interface was accepted.
        if (!opened) {
            const std::string problem = enumeration_->OpenProblem();
            enumeration_->End();
            host.ShowMessageBox(kErrorCaption, "Could not open HID device");
            if (!problem.empty())
                ShowMessage(host, kMsgOwnText, problem);
            // The camera is there but cannot be used; an interface opened earlier in the loop is
            // closed with `accepted`.
            state_ = LinkState::Present;
            return LinkStatus::OpenFailed;
        }
        // A later accepted interface replaces an earlier one, whose handle closes here.
        accepted = std::move(opened);
        acceptedLock = std::move(lock);
        acceptedIndex = index;
        DeviceTableEntry& entry = table[index];
        const DeviceAttributes attributes = enumeration_->Attributes(index);
        entry.vendorId = attributes.vendorId;
        entry.productId = attributes.productId;
        const auto maker = enumeration_->Manufacturer(index);
        // A missing manufacturer is recorded as a placeholder; a missing product is recorded as
        // empty.
        entry.manufacturer = maker ? NarrowDeviceText(*maker) : "- not present -";
        const auto product = enumeration_->Product(index);
        entry.product = product ? NarrowDeviceText(*product) : std::string();
    }
    if (!accepted && !inUse.empty()) {
        enumeration_->End();
        ShowMessage(host, kMsgOwnText, inUse);
        state_ = LinkState::Present;
        return LinkStatus::InUse;
    }
    if (!accepted) {
        enumeration_->End();
        ShowMessage(host, kMsgOwnText, "USB REZUZ device not found");
        state_ = LinkState::Absent;
        return LinkStatus::NotFound;
    }
    // Read before End(). The transport and lock become the link's only on success.
    handleNumber_ = enumeration_->HandleNumber(acceptedIndex);
    enumeration_->End();
    transport_ = std::move(accepted);
    lock_ = std::move(acceptedLock);
    state_ = LinkState::Open;
    if (options.showInterfaceDetails) {
        int major = 0;
        int minor = 0;
        SystemVersion(major, minor);
        // snprintf cuts the message to fit the 160 bytes.
        char text[160];
        std::snprintf(text, sizeof text, "Camera Found, \nREZUZ = %6d\nO/S = %4d.%4d\nPID = %s",
                      handleNumber_, major, minor, productIdText_.c_str());
        ShowMessage(host, kMsgOwnText, text);
    }
    return LinkStatus::Ok;
}

// Only a disconnect drops the link. A timeout or short transfer leaves it Open, so the next call
// tries the transport again.
void CameraLink::NoteFailure(const TransferResult& result) {
    if (result.status == TransferStatus::Disconnected) {
        transport_.reset();
        lock_.reset();
        handleNumber_ = 0;
        state_ = LinkState::Failed;
    }
}

LinkStatus CameraLink::Write(Host& host, std::span<const uint8_t> request) {
    if (const LinkStatus refusal = StateRefusal(); refusal != LinkStatus::Ok)
        return refusal;
    const TransferResult result = transport_->Write(request);
    // A partial write counts as a failure.
    if (result.status == TransferStatus::Ok && result.count == request.size())
        return LinkStatus::Ok;
    ShowMessage(host, kMsgOwnText, "Could not write REZUZ Output - try rebooting USB device");
    NoteFailure(result);
    return LinkStatus::WriteFailed;
}

LinkStatus CameraLink::Read(Host& host, std::size_t bytes, uint32_t timeoutMs) {
    if (const LinkStatus refusal = StateRefusal(); refusal != LinkStatus::Ok)
        return refusal;
    // A request too large for the buffer fails with no message and leaves the state unchanged.
    if (bytes > kReceiveBufferBytes)
        return LinkStatus::ReadFailed;
    const TransferResult result = transport_->Read({receive_.get(), bytes}, timeoutMs);
    if (result.status == TransferStatus::Ok && result.count == bytes)
        return LinkStatus::Ok;
    return Refuse(host, result);
}

LinkStatus CameraLink::ReadUpTo(Host& host, std::size_t bytes, uint32_t timeoutMs,
                                std::size_t& delivered) {
    delivered = 0;
    if (const LinkStatus refusal = StateRefusal(); refusal != LinkStatus::Ok)
        return refusal;
    if (bytes > kReceiveBufferBytes)
        return LinkStatus::ReadFailed;
    const TransferResult result = transport_->Read({receive_.get(), bytes}, timeoutMs);
    // Unlike Read, a short reply is accepted, and its count is reported through `delivered`; a
    // count above the request is refused.
    const bool delivers =
        result.status == TransferStatus::Ok || result.status == TransferStatus::Short;
    if (delivers && result.count <= bytes) {
        delivered = result.count;
        return LinkStatus::Ok;
    }
    return Refuse(host, result);
}

LinkStatus CameraLink::Refuse(Host& host, const TransferResult& result) {
    int error = result.error;
    // A failure without an errno is shown as ETIMEDOUT for a timeout and EIO otherwise, so the
    // message never reads "Error 0".
    if (error == 0)
        error = result.status == TransferStatus::TimedOut ? ETIMEDOUT : EIO;
    char text[80];
    std::snprintf(text, sizeof text, "Error %d trying to read REZUZ data from USB\n", error);
    ShowMessage(host, kMsgOwnText, text);
    NoteFailure(result);
    return LinkStatus::ReadFailed;
}

// Open and Failed links both release the transport and become Absent. Absent and Present are
// refused, because there is nothing to close.
LinkStatus CameraLink::Close() {
    if (state_ == LinkState::Absent)
        return LinkStatus::NoCamera;
    if (state_ == LinkState::Present)
        return LinkStatus::NotOpened;
    transport_.reset();
    lock_.reset();
    handleNumber_ = 0;
    state_ = LinkState::Absent;
    return LinkStatus::Ok;
}

}  // namespace qdm
