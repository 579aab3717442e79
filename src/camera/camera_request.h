#pragma once
// The request block every camera transfer starts with, the readout windows of every acquisition
// mode and the exposure-time rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/frame_store.h"

namespace qdm {

enum RequestCode : uint8_t {
    kRequestClear = 1,
    kRequestTimedReadout = 2,
    kRequestReadout = 3,
    kRequestGuidePort = 9,
    kRequestSerialWrite = 10,
    kRequestSerialRead = 11,
};

constexpr uint8_t kRequestType = 0x40;
constexpr std::size_t kRequestHeaderBytes = 8;
constexpr std::size_t kReadoutDataBytes = 10;
constexpr std::size_t kTimedReadoutDataBytes = 14;
constexpr std::size_t kMaxSerialWriteBytes = 56;
constexpr uint16_t kReadoutValue = 3;
constexpr uint16_t kMainSensor = 0;
constexpr uint16_t kGuiderHead = 1;

// A window on a sensor, in unbinned pixels. Offsets travel as 16-bit values as they are: a
// window off the sensor is the picker's business, not the request's.
struct ReadoutWindow {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xBin = 1;
    int32_t yBin = 1;

    int32_t Columns() const { return width / xBin; }
    int32_t Rows() const { return height / yBin; }
    std::size_t Pixels() const { return static_cast<std::size_t>(Columns()) * Rows(); }
};

// The bytes to write: the first `length` of the 64-byte request area.
struct RequestBlock {
    std::array<uint8_t, 64> bytes{};
    std::size_t length = 0;
    std::span<const uint8_t> Sent() const { return {bytes.data(), length}; }
};

RequestBlock ClearRequest(uint16_t value);
// A plain readout of a window of the main sensor (index 0) or the guider head (index 1).
RequestBlock ReadoutRequest(uint16_t index, const ReadoutWindow& window);
// A readout that the camera times: it integrates for `delayMs` and then sends the pixels.
RequestBlock TimedReadoutRequest(const ReadoutWindow& window, uint32_t delayMs);
RequestBlock GuidePortRequest(uint16_t pattern);
// `data` holds at most kMaxSerialWriteBytes bytes; any more are not sent.
RequestBlock SerialWriteRequest(uint16_t port, std::span<const uint8_t> data);
RequestBlock SerialReadRequest(uint16_t port, uint16_t count);

// The main sensor's window for ReadoutMode 1..5 (5: the user sub-frame of `subFrameChoice`
// around `subFrameCentre`, in sensor pixels).
ReadoutWindow MainReadoutWindow(int16_t readoutMode, int16_t subFrameChoice,
                                IntPair subFrameCentre);
// The focus frame's window; `focusOrigin` is in the current geometry's coordinates.
ReadoutWindow FocusWindow(IntPair focusOrigin, bool binnedMode, bool binFocusFrame);
ReadoutWindow GuiderWindow(bool bin2x2);
// The dummy readout that clears the guider head: 50 rows, or 2 without "Clear Camera".
ReadoutWindow GuiderClearWindow(bool clearCamera);

// Bytes per pixel of a reply: 2 from the main sensor, 1 from the guider head.
constexpr std::size_t kMainPixelBytes = 2;
constexpr std::size_t kGuiderPixelBytes = 1;

// Exposure in milliseconds from a unit letter and a count.
int32_t ExposureMs(char range, int32_t value);
// The focus loop does not know minutes: 'm' counts as seconds.
int32_t FocusExposureMs(char range, int32_t value);
// The guider knows only hundredths and tenths; anything else is seconds.
int32_t GuiderExposureMs(char range, int32_t value);

// Exposures up to this long are timed by the camera; longer ones by the computer.
constexpr int32_t kLongestCameraTimedMs = 1000;

}  // namespace qdm
