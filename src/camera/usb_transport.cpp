#include "camera/usb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/input_file.h"

namespace qdm {
namespace {

constexpr std::size_t kMaxIdsFileBytes = 4096;
constexpr unsigned kWriteTimeoutMs = 5000;
constexpr int kMaxInterfaces = 20;

bool IsHexId(const std::string& word) {
    if (word.size() != 4)
        return false;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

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

struct Context {
    libusb_context* usb = nullptr;
    ~Context() {
        if (usb != nullptr)
            libusb_exit(usb);
    }
};

class UsbTransport final : public CameraTransport {
  public:
    UsbTransport(std::shared_ptr<Context> context, libusb_device_handle* handle, uint8_t out,
                 uint8_t in)
        : context_(std::move(context)), handle_(handle), out_(out), in_(in) {}
    ~UsbTransport() override {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    TransferResult Write(std::span<const uint8_t> request) override {
        int transferred = 0;
        const int rc =
            libusb_bulk_transfer(handle_, out_, const_cast<uint8_t*>(request.data()),
                                 static_cast<int>(request.size()), &transferred, kWriteTimeoutMs);
        return Outcome(rc, transferred, request.size());
    }

    TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) override {
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_, in_, into.data(),
                                            static_cast<int>(into.size()), &transferred, timeoutMs);
        return Outcome(rc, transferred, into.size());
    }

    libusb_device_handle* handle() const { return handle_; }

  private:
    std::shared_ptr<Context> context_;
    libusb_device_handle* handle_;
    uint8_t out_;
    uint8_t in_;
};

class UsbEnumeration final : public DeviceEnumeration {
  public:
    explicit UsbEnumeration(CameraIds ids) : ids_(std::move(ids)) {}
    ~UsbEnumeration() override { End(); }

    bool Begin() override {
        End();
        if (!context_) {
            auto context = std::make_shared<Context>();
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
        const bool haveVendor =
            !ids_.vendor.empty() && std::sscanf(ids_.vendor.c_str(), "%x", &vendor) == 1;
        for (ssize_t i = 0; i < count && haveVendor; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list_[i], &d) == 0 && d.idVendor == vendor &&
                devices_.size() < kMaxInterfaces) {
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
        std::snprintf(path, sizeof path, "usb#vid_%04x&pid_%04x#%03u-%03u", d.descriptor.idVendor,
                      d.descriptor.idProduct, libusb_get_bus_number(d.device),
                      libusb_get_device_address(d.device));
        return std::string(path);
    }

    std::unique_ptr<CameraTransport> Open(int index) override {
        if (!Exists(index))
            return nullptr;
        Device& d = devices_[index];
        uint8_t out = 0;
        uint8_t in = 0;
        if (!BulkEndpoints(d.device, out, in))
            return nullptr;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(d.device, &handle) != 0)
            return nullptr;
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (libusb_claim_interface(handle, 0) != 0) {
            libusb_close(handle);
            return nullptr;
        }
        d.handle = handle;
        return std::make_unique<UsbTransport>(context_, handle, out, in);
    }

    DeviceAttributes Attributes(int index) override {
        if (!Exists(index))
            return {};
        return {devices_[index].descriptor.idVendor, devices_[index].descriptor.idProduct};
    }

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

    void End() override {
        devices_.clear();
        if (list_ != nullptr)
            libusb_free_device_list(list_, 1);
        list_ = nullptr;
    }

    std::string ExpectedProductId() const override { return ids_.product; }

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

    // The first bulk endpoints of interface 0, one each way.
    static bool BulkEndpoints(libusb_device* device, uint8_t& out, uint8_t& in) {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0)
            return false;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
                    if (in == 0)
                        in = ep.bEndpointAddress;
                } else if (out == 0) {
                    out = ep.bEndpointAddress;
                }
            }
        }
        libusb_free_config_descriptor(config);
        return out != 0 && in != 0;
    }

    static std::optional<std::u16string> Text(const Device& d, uint8_t descriptorIndex) {
        if (d.handle == nullptr || descriptorIndex == 0)
            return std::nullopt;
        unsigned char raw[256];
        const int n =
            libusb_get_string_descriptor(d.handle, descriptorIndex, 0x0409, raw, sizeof raw);
        if (n < 2 || raw[1] != LIBUSB_DT_STRING)
            return std::nullopt;
        std::u16string text;
        const int end = std::min<int>(n, raw[0]);
        for (int i = 2; i + 1 < end; i += 2)
            text += static_cast<char16_t>(raw[i] | raw[i + 1] << 8);
        return text;
    }

    CameraIds ids_;
    std::shared_ptr<Context> context_;
    libusb_device** list_ = nullptr;
    std::vector<Device> devices_;
};

}  // namespace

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
        if ((key == "vendor" || key == "product") && IsHexId(value)) {
            (key == "vendor" ? ids.vendor : ids.product) = value;
        } else if (ids.problem.empty()) {
            ids.problem =
                "line " + std::to_string(number) +
                ": expected \"vendor XXXX\" or \"product XXXX\" (four hexadecimal digits)";
        }
    }
    return ids;
}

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

std::unique_ptr<DeviceEnumeration> MakeUsbEnumeration(const CameraIds& ids) {
    return std::make_unique<UsbEnumeration>(ids);
}

}  // namespace qdm
