/*
 * Checks that the request builders produce the exact bytes of hand-assembled blocks, and checks
 * the reply sizes and exposure-unit conversions. Block, Le16 and Join build the expected bytes: an
 * eight-byte header followed by any payload. Sent copies a request's bytes into a vector so that
 * gtest compares them element by element and prints both sides on a mismatch.
 */
#include "camera/camera_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace qdm {
namespace {

// The block as the camera's table lays it out, by the test's own hand: header, then the
// window, the binning and the delay where the request carries them.
std::vector<uint8_t> Block(uint8_t code, uint16_t value, uint16_t index, uint16_t dataLength,
                           std::vector<uint8_t> data = {}) {
    // The header is 0x40, the code, then value, index and data length as 16-bit fields with the
    // low byte first. For example, Block(11, 0, 1, 300) ends its header with 0x2C, 0x01.
    std::vector<uint8_t> b = {0x40,
                              code,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index),
                              static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(dataLength),
                              static_cast<uint8_t>(dataLength >> 8)};
    for (uint8_t d : data)
        b.push_back(d);
    return b;
}

// Masking keeps each field to two bytes even for negative inputs: -248 becomes 0x08, 0xFF, which
// is how the off-sensor window is expected on the wire.
std::vector<uint8_t> Le16(std::initializer_list<int> values) {
    std::vector<uint8_t> b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    for (uint8_t d : b)
        a.push_back(d);
    return a;
}

std::vector<uint8_t> Sent(const RequestBlock& r) {
    return {r.Sent().begin(), r.Sent().end()};
}

TEST(CameraRequest, HeaderOnlyAndSerialRequests) {
    const uint8_t text[3] = {':', 'Q', '#'};
    // The clear count travels in the value field, and no payload follows the header.
    EXPECT_EQ(Sent(ClearRequest(8)), (std::vector<uint8_t>{0x40, 1, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Sent(ClearRequest(0)), (std::vector<uint8_t>{0x40, 1, 0, 0, 0, 0, 0, 0}));
    // The value 0x0102 is sent low byte first: 2, then 1.
    EXPECT_EQ(Sent(GuidePortRequest(0x0102)), (std::vector<uint8_t>{0x40, 9, 2, 1, 0, 0, 0, 0}));
    // For a serial write, the port goes in the index field and the text length in the data length,
    // with the text appended as payload.
    EXPECT_EQ(Sent(SerialWriteRequest(2, text)), Block(10, 0, 2, 3, {':', 'Q', '#'}));
    // The read carries 300 in its data length but sends no payload bytes after the header.
    EXPECT_EQ(Sent(SerialReadRequest(1, 300)), Block(11, 0, 1, 300));
}

TEST(CameraRequest, TimedReadoutLiteral) {
    // Full frame, camera-timed for 1000 ms: 22 bytes.
    const std::vector<uint8_t> expected = {0x40, 2,    3, 0,    0, 0, 14, 0,    0, 0, 0,
                                           0,    0x70, 5, 0x10, 4, 1, 1,  0xE8, 3, 0, 0};
    // The length 14 covers x 0, y 0, width 1392 (0x70, 0x05), height 1040 (0x10, 0x04), bin 1 and
    // 1, then 1000 ms as four bytes 0xE8, 0x03, 0, 0, giving 8 + 14 = 22 bytes.
    EXPECT_EQ(Sent(TimedReadoutRequest({0, 0, 1392, 1040, 1, 1}, 1000)), expected);
}

TEST(CameraRequest, EveryReadoutWindow) {
    struct Case {
        const char* what;
        ReadoutWindow window;
        std::vector<int> fields;  // x, y, width, height
        int bin;
        std::size_t replyBytes;
    };
    const IntPair centre{700, 500};
    // Binned sizes truncate: 1040 / 3 gives 346 rows, so 464 × 346 × 2 = 321,088. The third-size
    // window instead keeps 347 rows, giving 322,016.
    const Case cases[] = {
        {"full", MainReadoutWindow(1, 2, centre), {0, 0, 1392, 1040}, 1, 2'895'360},
        {"2x2", MainReadoutWindow(2, 2, centre), {0, 0, 1392, 1040}, 2, 723'840},
        {"3x3", MainReadoutWindow(3, 2, centre), {0, 0, 1392, 1040}, 3, 321'088},
        {"4x4", MainReadoutWindow(4, 2, centre), {0, 0, 1392, 1040}, 4, 180'960},
        {"half", MainReadoutWindow(5, 2, centre), {352, 240, 696, 520}, 1, 723'840},
        {"third", MainReadoutWindow(5, 3, centre), {468, 326, 464, 347}, 1, 322'016},
        {"quarter", MainReadoutWindow(5, 4, centre), {526, 370, 348, 260}, 1, 180'960},
        {"focus", FocusWindow({586, 451}, false, false), {586, 451, 128, 128}, 1, 32'768},
        {"focus, binned geometry",
         FocusWindow({300, 200}, true, false),
         {600, 400, 128, 128},
         1,
         32'768},
        {"focus binned", FocusWindow({586, 451}, false, true), {522, 387, 256, 256}, 2, 32'768},
        {"focus binned at the corner",
         FocusWindow({40, 10}, false, true),
         {0, 0, 256, 256},
         2,
         32'768},
        {"sub-frame off the sensor",
         MainReadoutWindow(5, 2, {100, 100}),
         {-248, -160, 696, 520},
         1,
         723'840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& f = c.fields;
        // The window payload is x, y, width and height as 16-bit fields, followed by the bin
        // factor written twice.
        const std::vector<uint8_t> window =
            Join(Le16({f[0], f[1], f[2], f[3]}),
                 {static_cast<uint8_t>(c.bin), static_cast<uint8_t>(c.bin)});
        EXPECT_EQ(Sent(ReadoutRequest(0, c.window)), Block(3, 3, 0, 10, window));
        // The timed form adds 70,000 ms as 0x00011170, sent low byte first, which lifts the data
        // length from 10 to 14.
        EXPECT_EQ(Sent(TimedReadoutRequest(c.window, 70'000)),
                  Block(2, 3, 0, 14, Join(window, {0x70, 0x11, 0x01, 0x00})));
        // Main-camera replies take two bytes per pixel. For example, a 696 × 520 half frame is
        // 361,920 pixels, or 723,840 bytes.
        EXPECT_EQ(c.window.Pixels() * 2, c.replyBytes);
    }
}

TEST(CameraRequest, GuiderWindows) {
    struct Case {
        ReadoutWindow window;
        std::vector<int> fields;
        int bin;
        std::size_t replyBytes;
    };
    const Case cases[] = {
        {GuiderWindow(false), {0, 0, 500, 290}, 1, 145'000},
        {GuiderWindow(true), {0, 0, 500, 290}, 2, 36'250},
        {GuiderClearWindow(true), {0, 0, 500, 50}, 1, 25'000},
        {GuiderClearWindow(false), {0, 0, 500, 2}, 1, 1'000},
    };
    for (const Case& c : cases) {
        const auto& f = c.fields;
        const std::vector<uint8_t> window =
            Join(Le16({f[0], f[1], f[2], f[3]}),
                 {static_cast<uint8_t>(c.bin), static_cast<uint8_t>(c.bin)});
        // Guider readouts use index 1 where the main camera uses 0. Their expected reply size
        // equals the pixel count, for example 250 × 145 = 36,250 when binned.
        EXPECT_EQ(Sent(ReadoutRequest(1, c.window)), Block(3, 3, 1, 10, window));
        EXPECT_EQ(c.window.Pixels(), c.replyBytes);
    }
}

TEST(CameraRequest, ExposureUnits) {
    struct Case {
        char range;
        int value;
        int main;
        int focus;
        int guider;
    };
    // 'q' passes the value through for main and focus but multiplies it by 1000 for the guider.
    // 'm' gives minutes (2 → 120,000) only for the main camera, while focus and guider treat it as
    // seconds.
    const Case cases[] = {
        {'q', 7, 7, 7, 7000},       {'h', 7, 70, 70, 70},          {'t', 7, 700, 700, 700},
        {'s', 7, 7000, 7000, 7000}, {'m', 2, 120'000, 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(ExposureMs(c.range, c.value), c.main);
        EXPECT_EQ(FocusExposureMs(c.range, c.value), c.focus);
        EXPECT_EQ(GuiderExposureMs(c.range, c.value), c.guider);
    }
}

}  // namespace
}  // namespace qdm
