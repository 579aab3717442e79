/*
 * Emulates the camera's transfer interface. Write decodes a request block and then records it,
 * forwards serial and guide-port traffic to the optional equipment, or renders a readout into the
 * reply buffer. Read returns that reply once the clock reaches its ready time. Both share
 * replyPending_, replyBytes_ and readyAt_: a readout or serial read is meant to be followed by one
 * Read, and a new request before that Read replaces the waiting reply. One transfer counter,
 * advanced by both, drives the injected faults. The enumeration offers one device whose Open
 * builds a fresh camera on the stored options and shared equipment.
 */
#include "sim/simulated_camera.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "camera/camera_request.h"
#include "platform/clock.h"

namespace qdm {
namespace {

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The guider head sees a field of its own beside the main one: another seed, no colour matrix.
SkyOptions GuiderSky(SkyOptions sky) {
    // Keeps the guider's field reproducible from the same seed while making it differ from the
    // main one. Star count is an eighth, at least 4: 200 gives 25, 20 gives 4.
    sky.seed = sky.seed * 31u + 17u;
    sky.starCount = std::max(sky.starCount / 8, 4);
    return sky;
}

}  // namespace

SimulatedCamera::SimulatedCamera(Clock& clock, const SimOptions& options,
                                 std::shared_ptr<SimEquipment> equipment)
    : clock_(clock),
      options_(options),
      main_(options.sky, kFullWidth, kFullHeight, true),
      guider_(GuiderSky(options.sky), kGuideWidth, kGuideHeight, false),
      mount_(options.mount),
      equipment_(std::move(equipment)),
      startMs_(clock.Milliseconds()),
      integratingSince_(startMs_),
      guiderSince_(startMs_),
      samples_(kFrameSamples),
      reply_(kFrameSamples * 2) {}

SkyShift SimulatedCamera::Shift(double seconds) {
    // Adds the equipment's own shift to the mount model's motion; without equipment only the model
    // moves the sky.
    SkyShift shift = mount_.At(seconds, record_.readouts);
    if (equipment_) {
        const SkyShift moved = equipment_->Shift();
        shift.x += moved.x;
        shift.y += moved.y;
    }
    return shift;
}

double SimulatedCamera::StarLight(double fromSeconds, double toSeconds) const {
    const SimFaults& f = options_.faults;
    if (f.cloudForSeconds <= 0)
        return 1.0;
    const double cloudEnd = f.cloudAtSeconds + f.cloudForSeconds;
    // For a zero-length exposure the light is all or nothing, depending on whether that instant
    // lies inside the cloud.
    if (toSeconds <= fromSeconds)
        return fromSeconds >= f.cloudAtSeconds && fromSeconds < cloudEnd ? 0.0 : 1.0;
    // Example: cloud at 10 s for 5 s, exposure 8 to 12 s: covered = min(12, 15) - max(8, 10) = 2,
    // so 1 - 2/4 = 0.5. Disjoint spans give a negative overlap, which is clamped to 0.
    const double covered =
        std::max(0.0, std::min(toSeconds, cloudEnd) - std::max(fromSeconds, f.cloudAtSeconds));
    return 1.0 - covered / (toSeconds - fromSeconds);
}

SkyShift SimulatedCamera::ShiftNow() {
    return Shift((clock_.Milliseconds() - startMs_) / 1000.0);
}

TransferResult SimulatedCamera::Refuse(int error) {
    return {TransferStatus::Failed, error, 0};
}

TransferResult SimulatedCamera::Write(std::span<const uint8_t> request) {
    // Writes and reads share this counter, so each fault number names one place in a single
    // sequence. The counter advances even for transfers that then fail.
    const uint32_t n = ++record_.transfers;
    const SimFaults& faults = options_.faults;
    // With disconnectAfter = 3, transfer 4 and every later one report Disconnected, because gone_
    // stays set.
    if (gone_ || (faults.disconnectAfter != 0 && n > faults.disconnectAfter)) {
        gone_ = true;
        return {TransferStatus::Disconnected, ENODEV, 0};
    }
    if (faults.failWriteAt == n)
        return Refuse(EIO);
    // The header's layout as read below: byte 0 is the type, byte 1 the code, bytes 2–3 the value,
    // 4–5 the index and 6–7 the data length.
    if (request.size() < kRequestHeaderBytes || request[0] != kRequestType)
        return Refuse(EINVAL);
    const uint8_t* block = request.data();
    const uint16_t value = Get16(block + 2);
    const uint16_t dataLength = Get16(block + 6);
    const uint8_t code = block[1];
    if (code == kRequestSerialRead) {
        // The port delivers what the equipment has sent, up to the count asked for: a mount's
        // answer shorter than that comes as a short reply.
        if (request.size() != kRequestHeaderBytes)
            return Refuse(EINVAL);
        // The equipment fills at most dataLength bytes, and replyBytes_ counts what it gave. A
        // later Read with a larger buffer therefore returns Short.
        const std::span<uint8_t> into(reply_.data(), dataLength);
        replyBytes_ = equipment_ ? equipment_->TakeReply(Get16(block + 4), into) : 0;
        replyPending_ = true;
        // A serial reply is ready at once; only readouts carry a delay.
        readyAt_ = clock_.Milliseconds();
        return {TransferStatus::Ok, 0, request.size()};
    }
    // Every request apart from a serial read must carry exactly dataLength bytes after the header.
    if (request.size() != kRequestHeaderBytes + dataLength)
        return Refuse(EINVAL);
    switch (code) {
        case kRequestClear:
            ++record_.clears;
            // Value 8 drains the sensor's registers; value 0 starts the integration.
            if (value == 0)
                integratingSince_ = clock_.Milliseconds();
            break;
        case kRequestTimedReadout:
            // Timed readouts are accepted only for the main sensor's index.
            if (dataLength != kTimedReadoutDataBytes || Get16(block + 4) != kMainSensor)
                return Refuse(EINVAL);
            if (!PrepareReadout(block, true))
                return Refuse(EINVAL);
            break;
        case kRequestReadout:
            if (dataLength != kReadoutDataBytes || !PrepareReadout(block, false))
                return Refuse(EINVAL);
            break;
        case kRequestGuidePort:
            record_.lastGuidePort = value;
            // The request's value goes to the equipment's relays as its low byte only.
            if (equipment_)
                equipment_->SetRelays(static_cast<uint8_t>(value));
            break;
        case kRequestSerialWrite:
            if (equipment_)
                equipment_->Receive(Get16(block + 4), request.subspan(kRequestHeaderBytes));
            break;
        default:
            return Refuse(EINVAL);
    }
    return {TransferStatus::Ok, 0, request.size()};
}

bool SimulatedCamera::PrepareReadout(const uint8_t* block, bool timed) {
    const uint16_t index = Get16(block + 4);
    const auto x = static_cast<int16_t>(Get16(block + 8));
    const auto y = static_cast<int16_t>(Get16(block + 10));
    const int32_t width = Get16(block + 12);
    const int32_t height = Get16(block + 14);
    // A bin of 0 counts as 1.
    const int32_t xBin = std::max<int32_t>(block[16], 1);
    const int32_t yBin = std::max<int32_t>(block[17], 1);
    // Partial bins are dropped: a width of 100 with xBin 3 gives 33 columns.
    const std::size_t pixels = static_cast<std::size_t>(width / xBin) * (height / yBin);
    const bool guider = index == kGuiderHead;
    // The window must fit the chosen head's sample count, so a full-frame window on the guider
    // head is refused.
    if (index > kGuiderHead || pixels > (guider ? kGuideSamples : kFrameSamples))
        return false;
    const uint32_t now = clock_.Milliseconds();
    // The delay is capped at 60 s.
    const uint32_t delay = timed ? std::min<uint32_t>(Get32(block + 18), 60'000) : 0;
    uint32_t& since = guider ? guiderSince_ : integratingSince_;
    // A timed readout integrates for its delay from now; a plain one sends what the sensor
    // gathered since it was cleared (the guider head: since its last readout).
    const double exposureMs = timed ? delay : static_cast<double>(now - since);
    readyAt_ = now + delay;
    // The next plain readout of this head integrates from this point, so back-to-back plain
    // readouts do not count the same light twice.
    since = readyAt_;
    // The exposure's midpoint, in seconds since the camera was made. Ready at 5000 ms with a 2000
    // ms exposure gives 4.0 s.
    const double middle = (static_cast<double>(readyAt_ - startMs_) - exposureMs / 2) / 1000.0;
    // The commanded motion is taken as it stands at the readout.
    SkyShift shift = Shift(middle);
    if (guider && options_.guiderRotationDegrees != 0) {
        // An anticlockwise rotation: at 90 degrees a shift of (1, 0) becomes (0, 1).
        const double a = options_.guiderRotationDegrees * std::numbers::pi / 180.0;
        shift = {shift.x * std::cos(a) - shift.y * std::sin(a),
                 shift.x * std::sin(a) + shift.y * std::cos(a)};
    }
    // Each readout advances the count, so every frame gets new noise, while the same options
    // repeat the same sequence of frames.
    const uint32_t frameSeed = options_.sky.seed * 1'000'003u + ++record_.readouts;
    const double end = static_cast<double>(readyAt_ - startMs_) / 1000.0;
    (guider ? guider_ : main_)
        .Render(x, y, width, height, xBin, yBin, exposureMs, shift.x, shift.y, frameSeed,
                samples_.data(), StarLight(end - exposureMs / 1000.0, end));
    if (guider) {
        record_.lastGuiderExposureMs = exposureMs;
        // The guider sends one byte per pixel, the high byte of each sample: 0x1234 becomes 0x12.
        for (std::size_t i = 0; i < pixels; ++i)
            reply_[i] = static_cast<uint8_t>(samples_[i] >> 8);
        replyBytes_ = pixels;
    } else {
        record_.lastExposureMs = exposureMs;
        for (std::size_t i = 0; i < pixels; ++i) {
            // The main sensor sends two bytes per pixel, low byte first.
            reply_[2 * i] = static_cast<uint8_t>(samples_[i] & 0xFF);
            reply_[2 * i + 1] = static_cast<uint8_t>(samples_[i] >> 8);
        }
        replyBytes_ = pixels * 2;
    }
    replyPending_ = true;
    return true;
}

TransferResult SimulatedCamera::Read(std::span<uint8_t> into, uint32_t timeoutMs) {
    const uint32_t n = ++record_.transfers;
    const SimFaults& faults = options_.faults;
    if (gone_ || (faults.disconnectAfter != 0 && n > faults.disconnectAfter)) {
        gone_ = true;
        return {TransferStatus::Disconnected, ENODEV, 0};
    }
    const uint32_t now = clock_.Milliseconds();
    const uint32_t giveUp = now + timeoutMs;
    const bool stalled = faults.stallReadAt == n;
    // A stall, no waiting reply, or a reply not ready by giveUp all use up the whole timeout and
    // discard the reply.
    if (stalled || !replyPending_ || !Reached(giveUp, readyAt_)) {
        // Nothing arrives in time: the camera's reply, if any, is lost with the transfer.
        clock_.WaitUntil(giveUp);
        replyPending_ = false;
        return {TransferStatus::TimedOut, ETIMEDOUT, 0};
    }
    // The read blocks until the ready time, so a timed readout costs its delay on the program's
    // clock.
    clock_.WaitUntil(readyAt_);
    std::size_t count = std::min(into.size(), replyBytes_);
    // The short-read fault halves the count: 1000 bytes become 500, reported as Short.
    if (faults.shortReadAt == n)
        count /= 2;
    std::memcpy(into.data(), reply_.data(), count);
    replyPending_ = false;
    // Any reply smaller than the buffer, such as a short mount answer, still delivers its bytes
    // but is reported Short with EIO.
    if (count < into.size())
        return {TransferStatus::Short, EIO, count};
    return {TransferStatus::Ok, 0, count};
}

std::optional<std::string> SimulatedEnumeration::DevicePath(int index) {
    (void)index;
    return std::string("sim#vid_0000&pid_0001#simulated-camera");
}

std::unique_ptr<CameraTransport> SimulatedEnumeration::Open(int index) {
    (void)index;
    // Each Open builds a new camera, so its record, counters and start time begin again, while the
    // equipment is shared.
    return std::make_unique<SimulatedCamera>(clock_, options_, equipment_);
}

DeviceAttributes SimulatedEnumeration::Attributes(int index) {
    (void)index;
    return {0x0000, 0x0001};
}

std::optional<std::u16string> SimulatedEnumeration::Manufacturer(int index) {
    (void)index;
    return u"qdm-r4c simulator";
}

std::optional<std::u16string> SimulatedEnumeration::Product(int index) {
    (void)index;
    return u"Simulated R4C camera";
}

}  // namespace qdm
