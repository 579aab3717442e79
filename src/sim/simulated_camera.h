#pragma once
// The simulated camera: it takes the same request blocks as the real one, answers with the same
// reply sizes and keeps the same timing on the program's clock (a timed readout arrives once its
// delay has passed; a plain readout carries the light gathered since the sensor was cleared).
// Faults can be injected to show how the link copes.

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/camera_transport.h"
#include "core/frame_store.h"
#include "sim/equipment.h"
#include "sim/mount.h"
#include "sim/sky.h"

namespace qdm {

class Clock;

// Transfers are counted from 1 across writes and reads; 0 means never.
struct SimFaults {
    bool noDevice = false;
    uint32_t failWriteAt = 0;
    uint32_t shortReadAt = 0;
    uint32_t stallReadAt = 0;  // the read never completes: the caller's time-out ends it
    uint32_t disconnectAfter = 0;
    // A cloud over both cameras from this many seconds after the camera opened, for this long
    // (0: no cloud): the stars' light is gone for the part of an exposure it covers.
    double cloudAtSeconds = 0;
    double cloudForSeconds = 0;
};

struct SimOptions {
    SkyOptions sky;
    MountOptions mount;
    SimFaults faults;
    EquipmentOptions equipment;
    // The guider head turned against the main sensor, degrees anticlockwise: the mount's motion
    // reaches its frames turned by this much.
    double guiderRotationDegrees = 0;
    // Serve the equipment on a pseudo-terminal as well, and take it for every PC COM port.
    bool pcPty = false;
};

// What the simulated camera was asked, for tests and the curious.
struct SimRecord {
    uint32_t transfers = 0;
    uint32_t clears = 0;
    uint32_t readouts = 0;
    double lastExposureMs = 0;        // of the last main-sensor readout
    double lastGuiderExposureMs = 0;  // of the last guider readout
    uint16_t lastGuidePort = 0;
};

class SimulatedCamera final : public CameraTransport {
  public:
    // `equipment`, when given, hangs on the camera's serial ports and guide port and moves the sky.
    SimulatedCamera(Clock& clock, const SimOptions& options,
                    std::shared_ptr<SimEquipment> equipment = nullptr);

    TransferResult Write(std::span<const uint8_t> request) override;
    TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) override;

    const SimRecord& record() const { return record_; }
    SkyRenderer& mainSky() { return main_; }
    SkyShift ShiftNow();

  private:
    SkyShift Shift(double seconds);
    // The share of the stars' light an exposure from `fromSeconds` to `toSeconds` gathers.
    double StarLight(double fromSeconds, double toSeconds) const;
    TransferResult Refuse(int error);
    bool PrepareReadout(const uint8_t* block, bool timed);

    Clock& clock_;
    SimOptions options_;
    SkyRenderer main_;
    SkyRenderer guider_;
    MountModel mount_;
    std::shared_ptr<SimEquipment> equipment_;
    uint32_t startMs_;
    uint32_t integratingSince_;
    uint32_t guiderSince_;
    bool gone_ = false;
    // The reply waiting to be read: its bytes and the clock time it is ready.
    std::vector<uint16_t> samples_;
    std::vector<uint8_t> reply_;
    std::size_t replyBytes_ = 0;
    bool replyPending_ = false;
    uint32_t readyAt_ = 0;
    SimRecord record_;
};

// The enumeration of the simulated camera: one interface, or none with the no-device fault.
class SimulatedEnumeration final : public DeviceEnumeration {
  public:
    SimulatedEnumeration(Clock& clock, const SimOptions& options,
                         std::shared_ptr<SimEquipment> equipment = nullptr)
        : clock_(clock), options_(options), equipment_(std::move(equipment)) {}
    bool Begin() override { return true; }
    bool Exists(int index) override { return index == 0 && !options_.faults.noDevice; }
    std::optional<std::string> DevicePath(int index) override;
    std::unique_ptr<CameraTransport> Open(int index) override;
    DeviceAttributes Attributes(int index) override;
    std::optional<std::u16string> Manufacturer(int index) override;
    std::optional<std::u16string> Product(int index) override;
    void End() override {}
    std::string ExpectedProductId() const override { return "0001"; }
    int HandleNumber(int index) const override { return index + 1; }

  private:
    Clock& clock_;
    SimOptions options_;
    std::shared_ptr<SimEquipment> equipment_;
};

}  // namespace qdm
