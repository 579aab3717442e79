/*
 * Builds the little-endian request blocks written to the camera, and works out the readout windows
 * and exposure times that go into them. Every builder starts from Header, which fills the eight
 * header bytes and sets the block length. It then appends a window, a delay or serial data from
 * byte 8 on, and the block's Sent() span is what gets written.
 */
#include "camera/camera_request.h"

#include <algorithm>

namespace qdm {
namespace {

// Keeps the low 16 bits and puts the low byte first, so a window offset of -5 goes out as FB FF.
void Put16(RequestBlock& block, std::size_t at, int32_t value) {
    const auto v = static_cast<uint16_t>(value);
    block.bytes[at] = static_cast<uint8_t>(v & 0xFF);
    block.bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(RequestBlock& block, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        block.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header holds the type in byte 0, the code in byte 1, the value in bytes 2–3, the index in
// bytes 4–5 and the data length in bytes 6–7; zeroed bytes past the data are never sent.
RequestBlock Header(uint8_t code, uint16_t value, uint16_t index, std::size_t dataLength) {
    RequestBlock block;
    block.bytes[0] = kRequestType;
    block.bytes[1] = code;
    Put16(block, 2, value);
    Put16(block, 4, index);
    Put16(block, 6, static_cast<int32_t>(dataLength));
    block.length = kRequestHeaderBytes + dataLength;
    return block;
}

// The window takes ten bytes from offset 8, matching kReadoutDataBytes; a timed readout adds its
// four-byte delay at 18, for 14 in all.
void PutWindow(RequestBlock& block, const ReadoutWindow& w) {
    Put16(block, 8, w.x);
    Put16(block, 10, w.y);
    Put16(block, 12, w.width);
    Put16(block, 14, w.height);
    block.bytes[16] = static_cast<uint8_t>(w.xBin);
    block.bytes[17] = static_cast<uint8_t>(w.yBin);
}

}  // namespace

RequestBlock ClearRequest(uint16_t value) {
    return Header(kRequestClear, value, kMainSensor, 0);
}

RequestBlock ReadoutRequest(uint16_t index, const ReadoutWindow& window) {
    RequestBlock block = Header(kRequestReadout, kReadoutValue, index, kReadoutDataBytes);
    PutWindow(block, window);
    return block;
}

RequestBlock TimedReadoutRequest(const ReadoutWindow& window, uint32_t delayMs) {
    RequestBlock block =
        Header(kRequestTimedReadout, kReadoutValue, kMainSensor, kTimedReadoutDataBytes);
    PutWindow(block, window);
    Put32(block, 18, delayMs);
    return block;
}

RequestBlock GuidePortRequest(uint16_t pattern) {
    return Header(kRequestGuidePort, pattern, 0, 0);
}

RequestBlock SerialWriteRequest(uint16_t port, std::span<const uint8_t> data) {
    // Capping the data at 56 bytes keeps header plus data within the 64-byte area.
    const std::size_t n = std::min(data.size(), kMaxSerialWriteBytes);
    RequestBlock block = Header(kRequestSerialWrite, 0, port, n);
    std::copy_n(data.begin(), n, block.bytes.begin() + kRequestHeaderBytes);
    return block;
}

RequestBlock SerialReadRequest(uint16_t port, uint16_t count) {
    RequestBlock block = Header(kRequestSerialRead, 0, port, count);
    // The data-length field carries the count wanted; only the header travels.
    block.length = kRequestHeaderBytes;
    return block;
}

ReadoutWindow MainReadoutWindow(int16_t readoutMode, int16_t subFrameChoice,
                                IntPair subFrameCentre) {
    const int32_t cx = subFrameCentre.x;
    const int32_t cy = subFrameCentre.y;
    // Modes 2 to 4 bin the whole sensor; mode 1 and any unknown mode read it unbinned.
    switch (readoutMode) {
        case 2:
            return {0, 0, kFullWidth, kFullHeight, 2, 2};
        case 3:
            return {0, 0, kFullWidth, kFullHeight, 3, 3};
        case 4:
            return {0, 0, kFullWidth, kFullHeight, 4, 4};
        case 5:
            // Each sub-frame starts about half its size left of and above the centre, so a centre
            // near the edge gives negative offsets.
            if (subFrameChoice == 3)
                return {cx - 232, cy - 174, 464, 347, 1, 1};
            if (subFrameChoice == 4)
                return {cx - 174, cy - 130, 348, 260, 1, 1};
            return {cx - 348, cy - 260, 696, 520, 1, 1};
        default:
            return {0, 0, kFullWidth, kFullHeight, 1, 1};
    }
}

ReadoutWindow FocusWindow(IntPair focusOrigin, bool binnedMode, bool binFocusFrame) {
    // Converts to sensor pixels: origin (100, 40) in binned mode becomes (200, 80).
    const int32_t scale = binnedMode ? 2 : 1;
    const int32_t fx = focusOrigin.x * scale;
    const int32_t fy = focusOrigin.y * scale;
    // Either way the reply is 128 by 128 pixels; the binned frame covers twice the span, starting
    // 64 pixels up and left, clamped at 0, so (200, 80) gives (136, 16).
    if (binFocusFrame)
        return {std::max(0, fx - 64), std::max(0, fy - 64), 256, 256, 2, 2};
    return {fx, fy, 128, 128, 1, 1};
}

ReadoutWindow GuiderWindow(bool bin2x2) {
    const int32_t bin = bin2x2 ? 2 : 1;
    return {0, 0, kGuideWidth, kGuideHeight, bin, bin};
}

ReadoutWindow GuiderClearWindow(bool clearCamera) {
    return {0, 0, kGuideWidth, clearCamera ? 50 : 2, 1, 1};
}

// 'q' counts milliseconds, 'h' hundredths, 't' tenths, 'm' minutes and anything else seconds, so
// ('t', 5) gives 500.
int32_t ExposureMs(char range, int32_t value) {
    switch (range) {
        case 'q':
            return value;
        case 'h':
            return 10 * value;
        case 't':
            return 100 * value;
        case 'm':
            return 60'000 * value;
        default:
            return 1000 * value;
    }
}

int32_t FocusExposureMs(char range, int32_t value) {
    return ExposureMs(range == 'm' ? 's' : range, value);
}

int32_t GuiderExposureMs(char range, int32_t value) {
    if (range == 'h')
        return 10 * value;
    if (range == 't')
        return 100 * value;
    return 1000 * value;
}

}  // namespace qdm
