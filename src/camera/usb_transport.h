#pragma once
// The real camera over libusb-1.0. The identifiers it looks for are configuration, read from a
// small text file in the data root (ROOT/camera-ids.txt):
//
//   # the camera's USB identifiers, four hexadecimal digits each
//   vendor 1234
//   product abcd
//
// Every device of the vendor counts as an interface of the camera's class; the product
// identifier is the one the accept rule compares (unless "Ignore Camera VID/PID" is set).

#include <memory>
#include <string>

#include "camera/camera_transport.h"

namespace qdm {

constexpr const char* kCameraIdsFile = "camera-ids.txt";

struct CameraIds {
    bool read = false;    // the file was there and readable
    std::string vendor;   // four lower-case hexadecimal digits, or empty
    std::string product;  // the same
    std::string problem;  // why the file or a line was not taken, for the report
};

// Reads the identifiers file; a file that cannot be used (not a plain file, over 4 KB,
// unreadable), unknown words and malformed numbers are reported in `problem`. A missing file
// gives nothing and no problem.
CameraIds ReadCameraIds(const std::string& path);
CameraIds ParseCameraIds(const std::string& text);

// Lists the devices of the configured vendor as the camera's interfaces, in bus order.
std::unique_ptr<DeviceEnumeration> MakeUsbEnumeration(const CameraIds& ids);

}  // namespace qdm
