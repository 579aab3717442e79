#pragma once
// The real camera over libusb-1.0. The identifiers it looks for are configuration, read from a
// small text file in the data root (ROOT/camera-ids.txt):
//
//   # the camera's USB identifiers, four hexadecimal digits each
//   vendor 1234
//   product abcd
//   requests bulk      # or "control": how the request blocks travel (bulk is the default)
//
// Every device of the vendor counts as an interface of the camera's class; the product
// identifier is the one the accept rule compares (unless "Ignore Camera VID/PID" is set).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "camera/camera_transport.h"

namespace qdm {

constexpr const char* kCameraIdsFile = "camera-ids.txt";

// How a request block reaches the camera: as data on the bulk OUT endpoint, or as a vendor
// control request on endpoint 0 whose setup packet is the block's 8-byte header and whose data
// stage is the rest of the block.
enum class RequestPath { Bulk, Control };

struct CameraIds {
    bool read = false;    // the file was there and readable
    std::string vendor;   // four lower-case hexadecimal digits, or empty
    std::string product;  // the same
    RequestPath requests = RequestPath::Bulk;
    std::string problem;  // why the file or a line was not taken, for the report
};

// Reads the identifiers file; a file that cannot be used (not a plain file, over 4 KB,
// unreadable), unknown words and malformed numbers are reported in `problem`. A missing file
// gives nothing and no problem.
CameraIds ReadCameraIds(const std::string& path);
CameraIds ParseCameraIds(const std::string& text);

// The udev rule that lets the person at the seat open the camera, for the configured identifiers
// (empty when the vendor is not set), and where it is installed.
std::string UdevRule(const CameraIds& ids);
constexpr const char* kUdevRulePath = "/etc/udev/rules.d/70-qdm-r4c.rules";
// What to do when the camera's device node may not be opened.
std::string PermissionMessage(const CameraIds& ids);

// The time a reply of `bytes` may take over a bus of `speedMbit` (12 full speed, 480 high speed;
// 0 unknown, taken as full speed), with room for a busy hub.
uint32_t DownloadAllowanceMs(std::size_t bytes, int speedMbit);

// Lists the devices of the configured vendor as the camera's interfaces, in bus order.
std::unique_ptr<DeviceEnumeration> MakeUsbEnumeration(const CameraIds& ids);

}  // namespace qdm
