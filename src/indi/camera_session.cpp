/*
 * Runs one camera link for the INDI driver. Open loads the settings, builds a simulated or USB
 * enumeration and the serial port objects, then discovers the camera. Close opens the guide-port
 * relays and tears everything down. TakeMain and TakeGuider each clear their sensor under link_,
 * wait for the exposure, then relock to read out and copy the windowed samples into the caller's
 * buffer under the caller's lock. MessageHost keeps the last message the camera code showed, and
 * Failure turns that message and a LinkStatus into the reason and a ReadResult.
 */
#include "indi/camera_session.h"

#include <algorithm>

#include "camera/camera_commands.h"
#include "camera/readout_decode.h"
#include "camera/usb_transport.h"
#include "core/fits_details.h"
#include "core/messages.h"
#include "platform/paths.h"

namespace qdm {
namespace {

// The abortable wait looks at the flag this often.
constexpr uint32_t kWaitSliceMs = 20;

// When the range is empty (lo > hi), hi wins because min is applied last: Clamp(5, 3, 1) gives
// max(5, 3) = 5, then min(5, 1) = 1.
int Clamp(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

// Counts every message and keeps only the latest, flattened to one line so it can serve as a log
// reason. It always returns 1, whatever the box would have offered.
int CameraSession::MessageHost::ShowMessageBox(std::string_view caption, std::string_view text) {
    ++messages;
    // The program's own caption says nothing in a driver's log.
    last.assign(caption == kMessageCaption ? std::string_view() : caption);
    // The separator appears only when both parts are present: caption "USB" with text "timeout"
    // gives "USB: timeout"; the program caption with text "timeout" gives just "timeout".
    if (!last.empty() && !text.empty())
        last += ": ";
    last.append(text);
    for (char& c : last)
        if (c == '\n' || c == '\r')
            c = ' ';
    return 1;
}

// Example on the 1392 x 1040 main sensor at binning 4: the readout is 348 x 260. A window at x
// 1300, width 400 gives cut.x 325 and cut.columns Clamp(100, 1, 23) = 23, clipped to the right
// edge.
ChipCut CutOf(const ChipWindow& window, int sensorColumns, int sensorRows) {
    // A binning of 0 or below counts as 1, so the divisions below never divide by zero.
    const int bin = std::max(window.binning, 1);
    const int columns = sensorColumns / bin;
    const int rows = sensorRows / bin;
    ChipCut cut;
    cut.x = Clamp(window.x / bin, 0, columns - 1);
    cut.y = Clamp(window.y / bin, 0, rows - 1);
    // A width or height under one binned pixel still yields one column or row.
    cut.columns = Clamp(window.width / bin, 1, columns - cut.x);
    cut.rows = Clamp(window.height / bin, 1, rows - cut.y);
    return cut;
}

// Only the low bit of each offset and coordinate matters. With offsets (0, 0) and the first sample
// at (1, 0), c is true and r is false, giving "GRBG". With lineOffset 1 and y 0, r is true and c
// is false, giving "GBRG".
const char* BayerPattern(int pixelOffset, int lineOffset, int x, int y) {
    // Row and column phase of the frame's first sample: with both 0 red is at the top left.
    const bool r = ((lineOffset ^ y) & 1) != 0;
    const bool c = ((pixelOffset ^ x) & 1) != 0;
    if (!r)
        return c ? "GRBG" : "RGGB";
    return c ? "BGGR" : "GBRG";
}

CameraSession::CameraSession(Clock& clock) : clock_(clock) {}

CameraSession::~CameraSession() {
    Close();
}

bool CameraSession::Open(const SessionOptions& options, std::string& reason) {
    std::lock_guard lock(link_);
    DataRoot root(DataRoot::Choose(options.root));
    // A missing or damaged settings file leaves the defaults: the driver has nobody to ask.
    FitsDetails fits;
    // Reset to defaults first, so a failed load cannot keep values from an earlier Open.
    settings_ = ProgramSettings{};
    LoadSettings(root.Map(kSettingsPath), settings_, fits, host_);
    SerialPortPaths comPorts = ReadSerialPortMap(root.Root() + "/" + kSerialPortsFile).paths;
    std::unique_ptr<DeviceEnumeration> cameras;
    // Dropped before either branch, so a USB session reports no simulated equipment.
    equipment_.reset();
    if (options.simulate) {
        equipment_ = std::make_shared<SimEquipment>(clock_, options.sim.equipment);
        cameras = std::make_unique<SimulatedEnumeration>(clock_, options.sim, equipment_);
    } else {
        cameras = MakeUsbEnumeration(ReadCameraIds(root.Root() + "/" + kCameraIdsFile));
    }
    camera_ = std::make_unique<CameraLink>(std::move(cameras));
    pcPort_ = std::make_unique<TermiosSerialPort>(comPorts);
    ports_ = std::make_unique<CameraSerialPorts>(CameraContext{*camera_, host_, clock_});
    serial_ = SerialLinkState{};
    // Cleared so that, on failure, the reason reflects only what discovery reported.
    host_.last.clear();
    DeviceTable table;
    camera_->Discover(host_, {settings_.IgnoreVidPid != 0, false}, table);
    // On failure ports_ and camera_ are released, so IsOpen is false and the Take and Select calls
    // answer "Camera not connected". pcPort_ and equipment_ stay until Close.
    if (camera_->CameraPresent())
        return true;
    reason = host_.last.empty() ? "Camera not found" : host_.last;
    ports_.reset();
    camera_.reset();
    return false;
}

// Writes relay pattern 0 before teardown, and only while the camera is present. ports_ is released
// before camera_ because it was built from a context referring to *camera_. Called a second time
// it finds no camera and only resets empty pointers.
void CameraSession::Close() {
    std::lock_guard lock(link_);
    if (camera_ && camera_->CameraPresent()) {
        CameraContext camera{*camera_, host_, clock_};
        Transfer(camera, GuidePortRequest(0), 0, 0);
    }
    ports_.reset();
    if (camera_)
        camera_->Close();
    camera_.reset();
    pcPort_.reset();
    equipment_.reset();
}

bool CameraSession::IsOpen() {
    std::lock_guard lock(link_);
    return camera_ && camera_->CameraPresent();
}

bool CameraSession::LinkLost() {
    std::lock_guard lock(link_);
    return camera_ && camera_->state() == LinkState::Failed;
}

// The deadline counts from `from`, not from now, so time already spent since the clear is part of
// the exposure. A negative ms counts as 0 and returns Ok at once unless abort is set. Sleeping in
// kWaitSliceMs slices means abort is seen within about one slice. Example: from 1000, ms 50 gives
// deadline 1050; at now 1010 it sleeps until 1030, then until 1050.
ReadResult CameraSession::Wait(uint32_t from, int32_t ms, const std::atomic<bool>& abort) {
    const uint32_t deadline = from + static_cast<uint32_t>(std::max(ms, 0));
    for (;;) {
        if (abort.load())
            return ReadResult::Aborted;
        const uint32_t now = clock_.Milliseconds();
        if (Reached(now, deadline))
            return ReadResult::Ok;
        const uint32_t next = now + kWaitSliceMs;
        clock_.WaitUntil(Reached(next, deadline) ? deadline : next);
    }
}

// Example: with no message kept and status value 3, the reason is "Camera transfer failed (3)".
// LinkLost is returned for LinkFailed or NoCamera, or when the link itself reports Failed; the
// driver disconnects on it.
ReadResult CameraSession::Failure(LinkStatus status, std::string& reason) {
    reason = host_.last.empty()
                 ? "Camera transfer failed (" + std::to_string(static_cast<int>(status)) + ")"
                 : host_.last;
    if (status == LinkStatus::LinkFailed || status == LinkStatus::NoCamera ||
        (camera_ && camera_->state() == LinkState::Failed))
        return ReadResult::LinkLost;
    return ReadResult::Failed;
}

ReadResult CameraSession::TakeMain(const ChipWindow& window, int32_t exposureMs,
                                   std::span<uint16_t> out, std::mutex& outLock,
                                   const std::atomic<bool>& abort, std::string& reason) {
    const int bin = Clamp(window.binning, 1, kMaxMainBinning);
    const ChipCut cut = CutOf(window, kMainColumns, kMainRows);
    // Checked before any transfer, so an undersized buffer costs no clear or readout.
    if (out.size() < cut.Samples()) {
        reason = "frame buffer too small";
        return ReadResult::Failed;
    }
    // Binnings 1 to 4 are the camera's readout modes 1 to 4, each at its own size.
    const ReadoutWindow readout = MainReadoutWindow(static_cast<int16_t>(bin), 2, {696, 520});
    // Up to kLongestCameraTimedMs the camera times the exposure itself: the request carries it and
    // the read timeout grows by it, e.g. 500 ms gives kReadMarginMs + 500. A longer exposure, e.g.
    // 5000 ms, is waited out here and followed by a plain readout with kReadMarginMs.
    const bool timed = exposureMs <= kLongestCameraTimedMs;
    uint32_t start = 0;
    {
        std::lock_guard lock(link_);
        if (!camera_)
            return reason = "Camera not connected", ReadResult::LinkLost;
        host_.last.clear();
        CameraContext camera{*camera_, host_, clock_};
        const LinkStatus cleared = ClearSensor(camera);
        if (cleared != LinkStatus::Ok)
            return Failure(cleared, reason);
        // Taken after the clear has finished, so the wait runs from an emptied sensor.
        start = clock_.Milliseconds();
    }
    if (!timed && Wait(start, exposureMs, abort) == ReadResult::Aborted)
        return ReadResult::Aborted;
    std::lock_guard lock(link_);
    if (!camera_)
        return reason = "Camera not connected", ReadResult::LinkLost;
    // Rechecked after relocking: an abort set during the wait, or while the lock was held by a
    // relay or wheel call, skips the readout. For timed exposures this is the only check before
    // the transfer.
    if (abort.load())
        return ReadResult::Aborted;
    host_.last.clear();
    CameraContext camera{*camera_, host_, clock_};
    const RequestBlock request =
        timed ? TimedReadoutRequest(readout, static_cast<uint32_t>(std::max(exposureMs, 0)))
              : ReadoutRequest(kMainSensor, readout);
    const uint32_t timeout = kReadMarginMs + (timed ? static_cast<uint32_t>(exposureMs) : 0);
    const LinkStatus status =
        Transfer(camera, request, readout.Pixels() * kMainPixelBytes, timeout);
    if (status != LinkStatus::Ok)
        return Failure(status, reason);
    // A readout that completed after abort was set is discarded, and `out` is left untouched.
    if (abort.load())
        return ReadResult::Aborted;
    const uint8_t* reply = camera_->ReceiveBuffer().data();
    const int columns = readout.Columns();
    // outLock is held only for the copy, so a reader of `out` sees either the previous frame or
    // the whole new one.
    std::lock_guard frame(outLock);
    for (int r = 0; r < cut.rows; ++r) {
        // The offset is in bytes at two per sample, in the readout's own row width. Example: cut.y
        // 25, cut.x 50 and row r 0 start at (25 * columns + 50) * 2.
        const std::size_t from = (static_cast<std::size_t>(cut.y + r) * columns + cut.x) * 2;
        DecodeSamples(reply + from, static_cast<std::size_t>(cut.columns),
                      out.data() + static_cast<std::size_t>(r) * cut.columns);
    }
    return ReadResult::Ok;
}

ReadResult CameraSession::TakeGuider(const ChipWindow& window, int32_t exposureMs,
                                     std::span<uint16_t> out, std::mutex& outLock,
                                     const std::atomic<bool>& abort, std::string& reason) {
    const bool binned = window.binning >= 2;
    const ChipCut cut = CutOf(window, kGuiderColumns, kGuiderRows);
    if (out.size() < cut.Samples()) {
        reason = "frame buffer too small";
        return ReadResult::Failed;
    }
    uint32_t start = 0;
    {
        // The guider head integrates from its previous readout: empty it first.
        std::lock_guard lock(link_);
        if (!camera_)
            return reason = "Camera not connected", ReadResult::LinkLost;
        host_.last.clear();
        CameraContext camera{*camera_, host_, clock_};
        const LinkStatus cleared = ClearGuider(camera, true);
        if (cleared != LinkStatus::Ok)
            return Failure(cleared, reason);
        start = clock_.Milliseconds();
    }
    // Unlike the main chip, the guider always waits here: its readout request carries no exposure
    // time.
    if (Wait(start, exposureMs, abort) == ReadResult::Aborted)
        return ReadResult::Aborted;
    std::lock_guard lock(link_);
    if (!camera_)
        return reason = "Camera not connected", ReadResult::LinkLost;
    host_.last.clear();
    CameraContext camera{*camera_, host_, clock_};
    const ReadoutWindow readout = GuiderWindow(binned);
    const LinkStatus status = Transfer(camera, ReadoutRequest(kGuiderHead, readout),
                                       readout.Pixels() * kGuiderPixelBytes, kReadMarginMs);
    if (status != LinkStatus::Ok)
        return Failure(status, reason);
    if (abort.load())
        return ReadResult::Aborted;
    const uint8_t* reply = camera_->ReceiveBuffer().data();
    const int columns = readout.Columns();
    std::lock_guard frame(outLock);
    for (int r = 0; r < cut.rows; ++r) {
        // One byte per sample, so the offset counts samples directly.
        const uint8_t* row = reply + static_cast<std::size_t>(cut.y + r) * columns + cut.x;
        uint16_t* to = out.data() + static_cast<std::size_t>(r) * cut.columns;
        for (int c = 0; c < cut.columns; ++c)
            to[c] = static_cast<uint16_t>(row[c] << 8);
    }
    return ReadResult::Ok;
}

// True only when the transfer reports Ok. host_.last is not cleared here, so a failure's message
// stays for whichever call reads it next.
bool CameraSession::SetRelays(uint8_t pattern) {
    std::lock_guard lock(link_);
    if (!camera_)
        return false;
    CameraContext camera{*camera_, host_, clock_};
    return Transfer(camera, GuidePortRequest(pattern), 0, 0) == LinkStatus::Ok;
}

// Between 1 and 7 whatever the settings say; the driver's filter property range uses the same
// bounds.
int CameraSession::FilterSlots() const {
    return Clamp(settings_.FilterCount, 1, 7);
}

// The slot is checked before any serial traffic. FilterWheelPosition returns no status, so success
// is judged by the camera link still being Open afterwards.
bool CameraSession::SelectFilter(int slot, std::string& reason) {
    std::lock_guard lock(link_);
    if (!camera_ || !ports_) {
        reason = "Camera not connected";
        return false;
    }
    if (slot < 1 || slot > FilterSlots()) {
        reason = "No filter slot " + std::to_string(slot) + ": the wheel has " +
                 std::to_string(FilterSlots());
        return false;
    }
    host_.last.clear();
    SerialContext context{serial_, settings_, *pcPort_, *ports_, clock_, host_};
    FilterWheelPosition(context, slot);
    if (camera_->state() != LinkState::Open) {
        reason = host_.last.empty() ? "Camera link failed" : host_.last;
        return false;
    }
    return true;
}

}  // namespace qdm
