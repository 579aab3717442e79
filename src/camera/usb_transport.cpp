/*
 * Connects the program to the camera through libusb. UsbEnumeration lists the devices of the
 * configured vendor. Its Open sets up the chosen one: configuration, bulk endpoints on interface
 * 0, kernel driver detach, interface claim and alternate setting. It then hands the handle to a
 * UsbTransport. The transport sends request blocks on bulk OUT or as control requests, and reads
 * replies on bulk IN with a timeout stretched by reply size and bus speed. After a reply that did
 * not arrive whole, it drains leftover input before the next write. Enumeration and every
 * transport share one reference-counted libusb context, so the context outlives whichever of them
 * is destroyed first.
 */
#include "camera/usb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "camera/camera_link.h"
#include "platform/input_file.h"

namespace qdm {
namespace {

// ReadCameraIds passes this to ReadSmallText, so an identifiers file larger than 4096 bytes is
// refused rather than parsed.
constexpr std::size_t kMaxIdsFileBytes = 4096;
constexpr unsigned kWriteTimeoutMs = 5000;
// Begin stops collecting devices of the vendor once this many are listed; later devices on the bus
// are not offered.
constexpr int kMaxInterfaces = 20;
// Draining reads what is left on the IN endpoint in pieces of this size, and stops at the first
// piece that does not come within kDrainQuietMs.
constexpr std::size_t kDrainPieceBytes = 16384;
constexpr unsigned kDrainQuietMs = 100;
// Bounds a drain to about one receive buffer's worth of pieces plus eight. A device that keeps
// sending therefore cannot hold up a Write indefinitely.
constexpr std::size_t kDrainMaxPieces = kReceiveBufferBytes / kDrainPieceBytes + 8;

// Only length and hex digits are checked here. Case does not matter because ParseCameraIds
// lower-cases the value first.
bool IsHexId(const std::string& word) {
    if (word.size() != 4)
        return false;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Maps the libusb codes the transport distinguishes to errno values for TransferResult.error.
// Every other libusb error becomes EIO.
int ErrnoOf(int usbError) {
    switch (usbError) {
        case LIBUSB_ERROR_TIMEOUT:
            return ETIMEDOUT;
        case LIBUSB_ERROR_NO_DEVICE:
            return ENODEV;
        case LIBUSB_ERROR_PIPE:
            return EPIPE;
        case LIBUSB_ERROR_OVERFLOW:
            return EOVERFLOW;
        case LIBUSB_ERROR_ACCESS:
            return EACCES;
        case LIBUSB_ERROR_BUSY:
            return EBUSY;
        default:
            return EIO;
    }
}

// A negative transferred count is clamped to 0. A successful call that moved fewer bytes than
// wanted is Short with EIO; for example, rc 0, transferred 100 and wanted 512 give Short, count
// 100. A timeout with 300 bytes already moved gives TimedOut, count 300, error ETIMEDOUT.
TransferResult Outcome(int rc, int transferred, std::size_t wanted) {
    TransferResult result;
    result.count = transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    if (rc == LIBUSB_ERROR_NO_DEVICE) {
        result.status = TransferStatus::Disconnected;
    } else if (rc == LIBUSB_ERROR_TIMEOUT) {
        result.status = TransferStatus::TimedOut;
    } else if (rc != 0) {
        result.status = TransferStatus::Failed;
    } else if (result.count < wanted) {
        result.status = TransferStatus::Short;
        result.error = EIO;
        return result;
    }
    if (rc != 0)
        result.error = ErrnoOf(rc);
    return result;
}

// Nominal bus speed in Mbit/s for DownloadAllowanceMs. An unrecognised speed gives 0, which that
// function prices at the full-speed rate.
int SpeedMbit(libusb_device* device) {
    switch (libusb_get_device_speed(device)) {
        case LIBUSB_SPEED_LOW:
            return 1;
        case LIBUSB_SPEED_FULL:
            return 12;
        case LIBUSB_SPEED_HIGH:
            return 480;
        case LIBUSB_SPEED_SUPER:
            return 5000;
        case LIBUSB_SPEED_SUPER_PLUS:
            return 10000;
        default:
            return 0;
    }
}

// Owns one libusb context. It calls libusb_exit only if libusb_init filled the pointer, so a
// failed init leaves nothing to tear down.
struct Context {
    libusb_context* usb = nullptr;
    ~Context() {
        if (usb != nullptr)
            libusb_exit(usb);
    }
};

// The endpoints of the alternate setting of interface 0 that carries them.
struct Endpoints {
    // -1 means no alternate setting qualified; SetUp treats that as failure.
    int altSetting = -1;
    uint8_t out = 0;
    uint8_t in = 0;
    // The IN endpoint's maximum packet size in bytes; 64 until an IN endpoint is found.
    std::size_t inPacket = 64;
};

// The first alternate setting of interface 0 with a bulk IN endpoint, and a bulk OUT one too
// unless the requests go as control requests.
Endpoints FindEndpoints(const libusb_config_descriptor& config, RequestPath requests) {
    // Returned unchanged, with altSetting -1, when interface 0 is missing or no setting qualifies.
    Endpoints found;
    if (config.bNumInterfaces == 0)
        return found;
    const libusb_interface& interface = config.interface[0];
    for (int a = 0; a < interface.num_altsetting; ++a) {
        const libusb_interface_descriptor& alt = interface.altsetting[a];
        Endpoints e;
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            // Interrupt, isochronous and control endpoints are ignored; only bulk endpoints count.
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
                // Only the first bulk IN endpoint of a setting is kept, together with its packet
                // size.
                if (e.in == 0) {
                    e.in = ep.bEndpointAddress;
                    // The low 11 bits of wMaxPacketSize are the packet size; higher bits carry
                    // extra-transaction bits and are dropped. The max with 1 keeps the size from
                    // being zero.
                    e.inPacket = std::max<std::size_t>(ep.wMaxPacketSize & 0x7FF, 1);
                }
            } else if (e.out == 0) {
                e.out = ep.bEndpointAddress;
            }
        }
        // On the control path requests go through endpoint 0, so a bulk IN endpoint alone is
        // enough there.
        if (e.in != 0 && (e.out != 0 || requests == RequestPath::Control)) {
            e.altSetting = alt.bAlternateSetting;
            return e;
        }
    }
    return found;
}

// One opened camera. It keeps a share of the libusb context so that libusb_exit cannot run while
// this handle is still open.
class UsbTransport final : public CameraTransport {
  public:
    UsbTransport(std::shared_ptr<Context> context, libusb_device_handle* handle,
                 const Endpoints& endpoints, RequestPath requests, int speedMbit,
                 bool reattachDriver)
        : context_(std::move(context)),
          handle_(handle),
          endpoints_(endpoints),
          requests_(requests),
          speedMbit_(speedMbit),
          reattachDriver_(reattachDriver),
          scratch_(kDrainPieceBytes) {}
    // The interface is released before the kernel driver is reattached, because the driver cannot
    // bind while this process holds the interface. The handle is closed last.
    ~UsbTransport() override {
        libusb_release_interface(handle_, 0);
        if (reattachDriver_)
            libusb_attach_kernel_driver(handle_, 0);
        libusb_close(handle_);
    }
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    TransferResult Write(std::span<const uint8_t> request) override {
        // Whatever a read left behind would otherwise start the reply to this request.
        if (drainIn_)
            Drain();
        if (requests_ == RequestPath::Control)
            return WriteControl(request);
        // libusb takes a non-const buffer for every bulk transfer; an OUT transfer only reads from
        // it.
        int transferred = 0;
        const int rc =
            libusb_bulk_transfer(handle_, endpoints_.out, const_cast<uint8_t*>(request.data()),
                                 static_cast<int>(request.size()), &transferred, kWriteTimeoutMs);
        // Clearing a stall lets later transfers on the endpoint proceed. This write is still
        // reported as Failed.
        if (rc == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(handle_, endpoints_.out);
        return Outcome(rc, transferred, request.size());
    }

    TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) override {
        // Example: a full-frame reply of 2,895,360 bytes at 480 Mbit/s adds
        // ceil(2·1000·2895360/8e6) = 724 ms to the caller's timeout.
        const uint32_t limit = timeoutMs + DownloadAllowanceMs(into.size(), speedMbit_);
        int transferred = 0;
        int rc = libusb_bulk_transfer(handle_, endpoints_.in, into.data(),
                                      static_cast<int>(into.size()), &transferred, limit);
        // A reply of whole packets may end with a zero-length packet, which the read of the
        // reply did not take: it is all the next read finds. The reply follows it.
        if (rc == 0 && transferred == 0 && !into.empty())
            rc = libusb_bulk_transfer(handle_, endpoints_.in, into.data(),
                                      static_cast<int>(into.size()), &transferred, limit);
        if (rc == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(handle_, endpoints_.in);
        // The result is judged against the whole span, so a reply shorter than `into` comes back
        // as Short.
        const TransferResult result = Outcome(rc, transferred, into.size());
        // After a reply that did not come whole, its rest may still arrive.
        drainIn_ = result.status != TransferStatus::Ok && rc != LIBUSB_ERROR_NO_DEVICE;
        return result;
    }

  private:
    // The first 8 bytes are a USB setup packet: request type, request, then little-endian value,
    // index and length at offsets 2, 4 and 6. Bytes after them form the data stage.
    TransferResult WriteControl(std::span<const uint8_t> request) {
        // A block too short to hold a setup packet is rejected before anything is sent.
        if (request.size() < 8)
            return {TransferStatus::Failed, EINVAL, 0};
        const auto field = [&](std::size_t at) {
            return static_cast<uint16_t>(request[at] | request[at + 1] << 8);
        };
        const uint16_t length = field(6);
        // The data stage is as long as the header says; a header-only block whose length field
        // counts something else (the bytes a serial read asks for) sends zeros there.
        std::array<uint8_t, 256> stage{};
        // The data stage must fit the 256-byte stage buffer; a larger length field is rejected
        // with EINVAL.
        if (length > stage.size())
            return {TransferStatus::Failed, EINVAL, 0};
        // Copies at most `length` bytes; the stage's tail stays zero. Example: a 10-byte block
        // whose length field is 6 carries 2 bytes, followed by 4 zeros.
        const std::size_t carried = std::min<std::size_t>(request.size() - 8, length);
        std::copy_n(request.begin() + 8, carried, stage.begin());
        const int rc = libusb_control_transfer(handle_, request[0], request[1], field(2), field(4),
                                               stage.data(), length, kWriteTimeoutMs);
        // Success reports the whole block as sent, whatever byte count libusb returned for the
        // data stage.
        if (rc >= 0)
            return {TransferStatus::Ok, 0, request.size()};
        return Outcome(rc, 0, request.size());
    }

    // Reads and drops what is waiting on the IN endpoint until it stays quiet.
    void Drain() {
        drainIn_ = false;
        for (std::size_t piece = 0; piece < kDrainMaxPieces; ++piece) {
            int transferred = 0;
            const int rc = libusb_bulk_transfer(handle_, endpoints_.in, scratch_.data(),
                                                static_cast<int>(scratch_.size()), &transferred,
                                                kDrainQuietMs);
            if (rc == LIBUSB_ERROR_PIPE)
                libusb_clear_halt(handle_, endpoints_.in);
            // Overflow means the device sent more than fits in one piece. That data is lost, but
            // more may wait, so draining goes on.
            if (rc == LIBUSB_ERROR_OVERFLOW)
                continue;
            // Stops at any error other than a timeout, and at a piece that brought nothing. A
            // timeout that still brought bytes means the device is still sending, so the loop
            // continues.
            if (rc != 0 || transferred == 0) {
                if (rc != LIBUSB_ERROR_TIMEOUT || transferred == 0)
                    return;
            }
        }
    }

    // Shared with the enumeration and other transports; the last owner to go ends libusb.
    std::shared_ptr<Context> context_;
    libusb_device_handle* handle_;
    Endpoints endpoints_;
    RequestPath requests_;
    int speedMbit_;
    bool reattachDriver_;
    bool drainIn_ = false;
    // Sized to kDrainPieceBytes in the constructor; used only by Drain.
    std::vector<uint8_t> scratch_;
};

// Lists and opens devices of the configured vendor. It owns the libusb device list between Begin
// and End, and creates the shared context on the first Begin.
class UsbEnumeration final : public DeviceEnumeration {
  public:
    explicit UsbEnumeration(CameraIds ids) : ids_(std::move(ids)) {}
    ~UsbEnumeration() override { End(); }

    // End runs first, so calling Begin again frees the earlier list and does not duplicate entries
    // in devices_.
    bool Begin() override {
        End();
        if (!context_) {
            auto context = std::make_shared<Context>();
            // On failure context_ stays empty, so the next Begin tries libusb_init again.
            if (libusb_init(&context->usb) != 0)
                return false;
            context_ = std::move(context);
        }
        const ssize_t count = libusb_get_device_list(context_->usb, &list_);
        if (count < 0) {
            list_ = nullptr;
            return false;
        }
        unsigned vendor = 0;
        // Without a parsable vendor no device is collected, yet Begin still succeeds with an empty
        // list.
        const bool haveVendor =
            !ids_.vendor.empty() && std::sscanf(ids_.vendor.c_str(), "%x", &vendor) == 1;
        for (ssize_t i = 0; i < count && haveVendor; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list_[i], &d) == 0 && d.idVendor == vendor &&
                devices_.size() < kMaxInterfaces) {
                // The handle stays null until Open succeeds for this entry.
                devices_.push_back({list_[i], d, nullptr});
            }
        }
        return true;
    }

    bool Exists(int index) override {
        return index >= 0 && static_cast<std::size_t>(index) < devices_.size();
    }

    std::optional<std::string> DevicePath(int index) override {
        if (!Exists(index))
            return std::nullopt;
        const Device& d = devices_[index];
        char path[64];
        // Example: vendor 1234, product abcd, bus 1, address 5 give
        // "usb#vid_1234&pid_abcd#001-005".
        std::snprintf(path, sizeof path, "usb#vid_%04x&pid_%04x#%03u-%03u", d.descriptor.idVendor,
                      d.descriptor.idProduct, libusb_get_bus_number(d.device),
                      libusb_get_device_address(d.device));
        return std::string(path);
    }

    // Unlike DevicePath, an out-of-range index gives an empty name rather than no value.
    std::string LockName(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= devices_.size())
            return {};
        char name[32];
        std::snprintf(name, sizeof name, "usb-%03u-%03u",
                      static_cast<unsigned>(libusb_get_bus_number(devices_[index].device)),
                      static_cast<unsigned>(libusb_get_device_address(devices_[index].device)));
        return name;
    }

    std::unique_ptr<CameraTransport> Open(int index) override {
        // Cleared so that OpenProblem describes only this attempt.
        problem_.clear();
        if (!Exists(index))
            return nullptr;
        Device& d = devices_[index];
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(d.device, &handle);
        if (opened != 0) {
            problem_ =
                opened == LIBUSB_ERROR_ACCESS ? PermissionMessage(ids_) : Problem("open", opened);
            return nullptr;
        }
        bool reattach = false;
        Endpoints endpoints;
        // If setup fails after detaching the kernel driver, the driver is given back before the
        // handle is closed.
        if (!SetUp(d.device, handle, endpoints, reattach)) {
            if (reattach)
                libusb_attach_kernel_driver(handle, 0);
            libusb_close(handle);
            return nullptr;
        }
        // Remembered so that Manufacturer and Product can read string descriptors through the open
        // handle.
        d.handle = handle;
        return std::make_unique<UsbTransport>(context_, handle, endpoints, ids_.requests,
                                              SpeedMbit(d.device), reattach);
    }

    std::string OpenProblem() const override { return problem_; }

    DeviceAttributes Attributes(int index) override {
        if (!Exists(index))
            return {};
        return {devices_[index].descriptor.idVendor, devices_[index].descriptor.idProduct};
    }

    // No value until this entry has been opened here, or when the device declares no manufacturer
    // string.
    std::optional<std::u16string> Manufacturer(int index) override {
        if (!Exists(index))
            return std::nullopt;
        return Text(devices_[index], devices_[index].descriptor.iManufacturer);
    }

    std::optional<std::u16string> Product(int index) override {
        if (!Exists(index))
            return std::nullopt;
        return Text(devices_[index], devices_[index].descriptor.iProduct);
    }

    // devices_ is cleared before the list is freed because its device pointers come from that
    // list. Passing 1 drops the list's references to the devices.
    void End() override {
        devices_.clear();
        if (list_ != nullptr)
            libusb_free_device_list(list_, 1);
        list_ = nullptr;
    }

    std::string ExpectedProductId() const override { return ids_.product; }

    // Example: bus 2, address 7 give 2007; an out-of-range index gives 0.
    int HandleNumber(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= devices_.size())
            return 0;
        const Device& d = devices_[index];
        return libusb_get_bus_number(d.device) * 1000 + libusb_get_device_address(d.device);
    }

  private:
    struct Device {
        libusb_device* device;
        libusb_device_descriptor descriptor;
        libusb_device_handle* handle;  // owned by the transport Open made
    };

    // Builds the report text from the failing step and libusb's name for the error code.
    static std::string Problem(const char* step, int rc) {
        return std::string("The camera was found but could not be set up (") + step + ": " +
               libusb_error_name(rc) + ").";
    }

    // Configuration, the kernel's driver, interface 0 and the alternate setting that carries
    // the endpoints. `reattach` tells that the kernel's driver was detached.
    bool SetUp(libusb_device* device, libusb_device_handle* handle, Endpoints& endpoints,
               bool& reattach) {
        // The steps run in a fixed order. The configuration must be set before its descriptor is
        // read, the kernel driver must be detached before the claim, and the claim must precede
        // choosing an alternate setting.
        int configuration = 0;
        if (const int rc = libusb_get_configuration(handle, &configuration); rc != 0) {
            problem_ = Problem("get configuration", rc);
            return false;
        }
        libusb_config_descriptor* config = nullptr;
        // Configuration value 0 means the device is unconfigured.
        if (configuration == 0) {
            // Unconfigured: take the first configuration. Setting the one already active would
            // reset the device, so only then.
            if (libusb_get_config_descriptor(device, 0, &config) != 0) {
                problem_ = "The camera was found but reports no configuration.";
                return false;
            }
            // The value is copied out before the descriptor is freed.
            const int value = config->bConfigurationValue;
            libusb_free_config_descriptor(config);
            config = nullptr;
            if (const int rc = libusb_set_configuration(handle, value); rc != 0) {
                problem_ = rc == LIBUSB_ERROR_ACCESS ? PermissionMessage(ids_)
                                                     : Problem("set configuration", rc);
                return false;
            }
        }
        // Read in both cases, so the endpoints come from whichever configuration is now active.
        if (libusb_get_active_config_descriptor(device, &config) != 0) {
            problem_ = "The camera was found but reports no configuration.";
            return false;
        }
        endpoints = FindEndpoints(*config, ids_.requests);
        libusb_free_config_descriptor(config);
        if (endpoints.altSetting < 0) {
            problem_ = "The camera was found but its interface 0 has no bulk endpoints " +
                       std::string(ids_.requests == RequestPath::Control
                                       ? "(an IN endpoint is needed)."
                                       : "(an IN and an OUT endpoint are needed).");
            return false;
        }
        // Only a definite answer of 1 triggers a detach. An error here, such as where libusb
        // cannot query drivers, is treated as no driver.
        if (libusb_kernel_driver_active(handle, 0) == 1) {
            if (const int rc = libusb_detach_kernel_driver(handle, 0);
                rc != 0 && rc != LIBUSB_ERROR_NOT_FOUND) {
                problem_ = rc == LIBUSB_ERROR_ACCESS ? PermissionMessage(ids_)
                                                     : Problem("detach the kernel's driver", rc);
                return false;
            }
            reattach = true;
        }
        // BUSY gets its own message because another process holding the interface is the usual
        // cause.
        if (const int rc = libusb_claim_interface(handle, 0); rc != 0) {
            problem_ = rc == LIBUSB_ERROR_ACCESS ? PermissionMessage(ids_)
                       : rc == LIBUSB_ERROR_BUSY
                           ? "The camera is in use by another program: close it and try again."
                           : Problem("claim interface 0", rc);
            return false;
        }
        // Setting 0 is active after the claim, so it is selected only when a different setting
        // carries the endpoints.
        if (endpoints.altSetting != 0) {
            if (const int rc = libusb_set_interface_alt_setting(handle, 0, endpoints.altSetting);
                rc != 0) {
                // The claim is undone here; Open then reattaches the driver if needed and closes
                // the handle.
                libusb_release_interface(handle, 0);
                problem_ = Problem("alternate setting", rc);
                return false;
            }
        }
        return true;
    }

    // Asks for the string in language ID 0x0409. Byte 0 of the descriptor is its length, byte 1
    // its type, and UTF-16LE text follows. Example: n = 10 and raw[0] = 10 give four code units
    // from bytes 2 to 9.
    static std::optional<std::u16string> Text(const Device& d, uint8_t descriptorIndex) {
        if (d.handle == nullptr || descriptorIndex == 0)
            return std::nullopt;
        unsigned char raw[256];
        const int n =
            libusb_get_string_descriptor(d.handle, descriptorIndex, 0x0409, raw, sizeof raw);
        if (n < 2 || raw[1] != LIBUSB_DT_STRING)
            return std::nullopt;
        std::u16string text;
        // The smaller of the received and the declared length bounds the text, so neither a
        // truncated read nor padding adds characters.
        const int end = std::min<int>(n, raw[0]);
        for (int i = 2; i + 1 < end; i += 2)
            text += static_cast<char16_t>(raw[i] | raw[i + 1] << 8);
        return text;
    }

    CameraIds ids_;
    std::shared_ptr<Context> context_;
    libusb_device** list_ = nullptr;
    std::vector<Device> devices_;
    std::string problem_;
};

}  // namespace

// `read` is set whatever the text holds. Each line loses a "#" comment; the first word is the key
// and the second, lower-cased, the value; further words are ignored. A later valid line overrides
// an earlier one, blank lines are skipped, and only the first bad line is reported (for example
// "Vendor 1234", since keys are case-sensitive).
CameraIds ParseCameraIds(const std::string& text) {
    CameraIds ids;
    ids.read = true;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key))
            continue;
        words >> value;
        for (char& c : value)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "ABCD" is accepted as "abcd" because the value was lower-cased above.
        if ((key == "vendor" || key == "product") && IsHexId(value)) {
            (key == "vendor" ? ids.vendor : ids.product) = value;
        } else if (key == "requests" && (value == "bulk" || value == "control")) {
            ids.requests = value == "bulk" ? RequestPath::Bulk : RequestPath::Control;
        } else if (ids.problem.empty()) {
            ids.problem = "line " + std::to_string(number) +
                          ": expected \"vendor XXXX\" or \"product XXXX\" (four hexadecimal "
                          "digits) or \"requests bulk|control\"";
        }
    }
    return ids;
}

// A missing file gives default identifiers, with `read` false and no problem, which callers tell
// apart from a refused file. Only a file read in full is parsed.
CameraIds ReadCameraIds(const std::string& path) {
    std::string text;
    std::string problem;
    switch (ReadSmallText(path, kMaxIdsFileBytes, text, problem)) {
        case SmallTextRead::Missing:
            return {};
        case SmallTextRead::Refused: {
            CameraIds ids;
            ids.problem = "the file is not used: " + problem;
            return ids;
        }
        case SmallTextRead::Read:
            break;
    }
    return ParseCameraIds(text);
}

// The uaccess tag lets udev grant the logged-in local user access to the matching device. Without
// a product the rule matches every device of the vendor.
std::string UdevRule(const CameraIds& ids) {
    if (ids.vendor.empty())
        return {};
    std::string rule =
        "# The QDM R4C camera, for the person at the seat (written by qdm-r4c-cli "
        "install-udev-rule)\nSUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", "
        "ATTR{idVendor}==\"" +
        ids.vendor + "\"";
    if (!ids.product.empty())
        rule += ", ATTR{idProduct}==\"" + ids.product + "\"";
    return rule + ", TAG+=\"uaccess\"\n";
}

// The suggested install command carries whichever identifiers are configured, so the installed
// rule matches what discovery searches for.
std::string PermissionMessage(const CameraIds& ids) {
    std::string command = "sudo qdm-r4c-cli install-udev-rule";
    if (!ids.vendor.empty())
        command += " vendor=" + ids.vendor;
    if (!ids.product.empty())
        command += " product=" + ids.product;
    return "The camera was found but this user may not open it (permission denied on "
           "/dev/bus/usb).\nInstall the udev rule for it once:\n    " +
           command + "\nthen unplug the camera and plug it in again.";
}

// Example: the 32,768-byte focus reply at 12 Mbit/s uses 400e3 bytes/s, so 2·1000·32768/400e3 =
// 163.84 ms, rounded up to 164. Speed 0 takes the full-speed rate through the explicit check; low
// speed (1) gets 40e3.
uint32_t DownloadAllowanceMs(std::size_t bytes, int speedMbit) {
    // Bytes per second that a bulk reply keeps up on a shared hub, well under the bus's peak
    // (full speed moves at most 1.2 MB/s); the allowance is twice the time at that pace.
    const double rate = speedMbit >= 5000  ? 40e6
                        : speedMbit >= 480 ? 8e6
                        : speedMbit > 1    ? 400e3
                                           : 40e3;
    const double ms = 2.0 * 1000.0 * static_cast<double>(bytes) / (speedMbit == 0 ? 400e3 : rate);
    return static_cast<uint32_t>(std::ceil(ms));
}

// The enumeration keeps its own copy of the identifiers.
std::unique_ptr<DeviceEnumeration> MakeUsbEnumeration(const CameraIds& ids) {
    return std::make_unique<UsbEnumeration>(ids);
}

}  // namespace qdm
