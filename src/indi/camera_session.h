#pragma once
// The camera as the INDI driver holds it: one link (USB or the simulated camera) shared by the
// main-chip reader, the guider reader, the guide-port relays and the filter wheel. Every request
// and its reply run under one lock, so a relay change or a wheel command never falls inside a
// readout; the exposure waits run outside it.
//
// Nothing here knows INDI: the driver class turns these calls into properties.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "camera/camera_link.h"
#include "commands/telescope_link.h"
#include "core/quiet_host.h"
#include "core/settings.h"
#include "guiding/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "sim/simulated_camera.h"

namespace qdm {

constexpr int kMainColumns = 1392;
constexpr int kMainRows = 1040;
constexpr int kGuiderColumns = 500;
constexpr int kGuiderRows = 290;
constexpr int kMaxMainBinning = 4;
constexpr int kMaxGuiderBinning = 2;

// A frame as a client asks for it: the window in unbinned sensor pixels and the binning.
struct ChipWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int binning = 1;
};

// Where the delivered frame lies in the binned readout, in binned pixels.
struct ChipCut {
    int x = 0;
    int y = 0;
    int columns = 0;
    int rows = 0;
    std::size_t Samples() const { return static_cast<std::size_t>(columns) * rows; }
};

// The cut of `window` out of a readout of `sensorColumns` x `sensorRows` binned by
// window.binning: the binned origin and size, kept inside the readout.
ChipCut CutOf(const ChipWindow& window, int sensorColumns, int sensorRows);

// The colour matrix pattern ("RGGB", "GRBG", "GBRG" or "BGGR") of an unbinned frame whose first
// sample is sensor pixel (x, y), for the matrix phase of the settings (PixelOffset, LineOffset).
const char* BayerPattern(int pixelOffset, int lineOffset, int x, int y);

enum class ReadResult { Ok, Aborted, Failed, LinkLost };

struct SessionOptions {
    bool simulate = true;
    SimOptions sim{};
    std::string root;  // empty: $QDM_R4C_ROOT, else the default data root
};

class CameraSession {
  public:
    explicit CameraSession(Clock& clock);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Reads the settings and looks for the camera. False with the reason when none was opened.
    bool Open(const SessionOptions& options, std::string& reason);
    void Close();
    bool IsOpen();

    // A main-chip exposure: clear, the wait (the camera times up to 1000 ms, the computer
    // longer), the readout at the window's binning, its samples cut to the window into `out`
    // (CutOf(...).Samples() of them). `abort` ends the wait at once, and a readout that was
    // running when it was set is dropped. `out` is touched only by a whole readout, under
    // `outLock`.
    ReadResult TakeMain(const ChipWindow& window, int32_t exposureMs, std::span<uint16_t> out,
                        std::mutex& outLock, const std::atomic<bool>& abort, std::string& reason);
    // A guider-head exposure: the clearing readout, the wait, the readout (binning 1 or 2), each
    // 8-bit sample widened to 16 bits.
    ReadResult TakeGuider(const ChipWindow& window, int32_t exposureMs, std::span<uint16_t> out,
                          std::mutex& outLock, const std::atomic<bool>& abort, std::string& reason);
    // Sets the guide-port relays (kRelayNorth | kRelayEast ...). False when the link failed.
    bool SetRelays(uint8_t pattern);
    // Moves the filter wheel to `slot` (1..FilterSlots()). False for a slot out of range or a
    // failed link.
    bool SelectFilter(int slot, std::string& reason);
    int FilterSlots() const;

    // True once a transfer found the camera gone; the driver then disconnects.
    bool LinkLost();

    const ProgramSettings& settings() const { return settings_; }
    // The simulated equipment (mount, wheel), when the simulator runs; for tests.
    std::shared_ptr<SimEquipment> equipment() const { return equipment_; }

  private:
    class MessageHost final : public QuietHost {
      public:
        int ShowMessageBox(std::string_view caption, std::string_view text) override;
        std::string last;
    };
    ReadResult Wait(uint32_t from, int32_t ms, const std::atomic<bool>& abort);
    ReadResult Failure(LinkStatus status, std::string& reason);

    Clock& clock_;
    std::mutex link_;  // every transfer, and the members below
    MessageHost host_;
    std::unique_ptr<CameraLink> camera_;
    std::shared_ptr<SimEquipment> equipment_;
    std::unique_ptr<TermiosSerialPort> pcPort_;
    std::unique_ptr<CameraSerialPorts> ports_;
    SerialLinkState serial_;
    ProgramSettings settings_;
};

}  // namespace qdm
