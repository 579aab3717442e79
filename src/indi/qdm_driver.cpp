/*
 * Implements the INDI CCD device on top of CameraSession. Main and guider exposures and filter
 * moves each run as jobs on their own ExposureWorker thread, one job at a time, each job given an
 * abort flag. GuidePulses owns a thread that times the guide relays and reports each axis's end
 * through a callback. chipState_ guards the InExposure flags and end times: StartChip sets them,
 * Finish (on a worker) clears them, and TimerHit reports time left from them. A lost link is only
 * flagged by the workers; TimerHit acts on it by disconnecting. filterLock_ guards the slot and
 * names that the FITS FILTER keyword is built from.
 */
#include "indi/qdm_driver.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/fits_details.h"
#include "guiding/serial_link.h"
#include "sim/sim_options.h"

namespace qdm {
namespace {

// The sensors' pixel pitch in micrometres. The camera does not report it. The main chip's is the
// one the program's FITS files state (PIXWIDTH, in millimetres); the guider head's is a nominal
// value, which clients let the observer correct.
const float kMainPixelMicrons = static_cast<float>(FitsDetails{}.PixelWidth * 1000.0);
constexpr float kGuiderPixelMicrons = 9.8f;
constexpr const char* kFilterGroup = "Filter Wheel";

using Steady = std::chrono::steady_clock;

}  // namespace

// ---------------------------------------------------------------------------------------------
ExposureWorker::ExposureWorker() : thread_([this] { Run(); }) {}

// quit_ and abort_ are set together, so a running job's wait ends early. A job queued but not yet
// started still runs, with abort already set, before Run sees quit_ and returns.
ExposureWorker::~ExposureWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        abort_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Holds one job at a time. It waits up to 500 ms for the previous job to finish and returns false
// if it has not. abort_ is cleared before the new job is posted, so a stale abort does not end it.
bool ExposureWorker::Start(std::function<void(const std::atomic<bool>&)> job) {
    std::unique_lock lock(mutex_);
    // A job that has just handed its image over may still be returning.
    if (!idle_.wait_for(lock, std::chrono::milliseconds(500), [&] { return !running_; }))
        return false;
    abort_ = false;
    job_ = std::move(job);
    running_ = true;
    wake_.notify_one();
    return true;
}

bool ExposureWorker::Busy() {
    std::lock_guard lock(mutex_);
    return running_;
}

// abort_ is set before taking the mutex so a running job sees it without waiting. The thread is
// not stopped, and Start works again afterwards.
void ExposureWorker::Drain() {
    abort_ = true;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !running_; });
}

// The mutex is released while the job runs, so Start, Busy and Drain do not block on a long
// exposure. running_ is cleared only after the job returns, which is what Start and Drain wait
// for.
void ExposureWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || job_; });
        if (!job_)
            return;
        auto job = std::move(job_);
        job_ = nullptr;
        lock.unlock();
        job(abort_);
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------
GuidePulses::GuidePulses(CameraSession& session, Done done)
    : session_(session), done_(std::move(done)), thread_([this] { Run(); }) {}

// Run's exit writes relay pattern 0 if any pattern was written, so no relay stays closed after
// destruction.
GuidePulses::~GuidePulses() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// One slot per axis, declination at index 1 and everything else at 0. A new pulse replaces any
// pending or running pulse on its axis, including its relay, so North during a running South
// switches the relay at once. It always returns true.
bool GuidePulses::Pulse(INDI_EQ_AXIS axis, uint8_t relay, uint32_t ms) {
    {
        std::lock_guard lock(mutex_);
        Axis& a = axes_[axis == AXIS_DE ? 1 : 0];
        a.relay = relay;
        a.ms = ms;
        a.state = Axis::Pending;
        dirty_ = true;
    }
    wake_.notify_all();
    return true;
}

// Axes go straight to Idle, so Run writes the new relay pattern but calls done_ for none of them.
void GuidePulses::Stop() {
    {
        std::lock_guard lock(mutex_);
        for (Axis& a : axes_)
            a.state = Axis::Idle;
        dirty_ = true;
    }
    wake_.notify_all();
}

// Each pass expires ended pulses, ORs the relays of every non-idle axis into `want`, and writes it
// only when it differs from the last written pattern. Example: an East pulse of 200 ms is Pending,
// so East is written, it becomes Running with end now + 200 ms, and the thread sleeps until then.
// On waking it goes Idle, 0 is written and done_(AXIS_RA) is called.
void GuidePulses::Run() {
    std::unique_lock lock(mutex_);
    uint8_t written = 0;
    while (!quit_) {
        dirty_ = false;
        auto now = Steady::now();
        uint8_t want = 0;
        bool ended[2] = {false, false};
        bool starting = false;
        for (int i = 0; i < 2; ++i) {
            Axis& a = axes_[i];
            if (a.state == Axis::Running && a.end <= now) {
                a.state = Axis::Idle;
                ended[i] = true;
            }
            if (a.state == Axis::Pending)
                starting = true;
            if (a.state != Axis::Idle)
                want |= a.relay;
        }
        if (want != written) {
            // Unlocked while writing, so Pulse and Stop are not held up while the camera link is
            // busy with a readout.
            lock.unlock();
            session_.SetRelays(want);
            lock.lock();
            written = want;
        }
        // A pulse's time runs from the moment its relay closed, so a transfer that held the link
        // does not shorten it.
        if (starting) {
            now = Steady::now();
            for (Axis& a : axes_) {
                if (a.state == Axis::Pending && (want & a.relay) != 0) {
                    a.state = Axis::Running;
                    a.end = now + std::chrono::milliseconds(a.ms);
                }
            }
        }
        if (ended[0] || ended[1]) {
            // Callbacks run without the mutex, so they may call Pulse or Stop themselves.
            lock.unlock();
            for (int i = 0; i < 2; ++i)
                if (ended[i])
                    done_(i == 1 ? AXIS_DE : AXIS_RA);
            lock.lock();
        }
        Steady::time_point next = Steady::time_point::max();
        for (const Axis& a : axes_)
            if (a.state == Axis::Running && a.end < next)
                next = a.end;
        // dirty_ set while the mutex was released forces another pass before sleeping, so a
        // request made during a relay write is not missed.
        if (dirty_ || quit_)
            continue;
        if (next == Steady::time_point::max())
            wake_.wait(lock, [&] { return dirty_ || quit_; });
        else
            wake_.wait_until(lock, next, [&] { return dirty_ || quit_; });
    }
    lock.unlock();
    if (written != 0)
        session_.SetRelays(0);
}

// ---------------------------------------------------------------------------------------------
QdmDriver::QdmDriver()
    : session_(clock_), pulses_(std::make_unique<GuidePulses>(session_, [this](INDI_EQ_AXIS axis) {
          // Runs on the GuidePulses thread, outside its mutex.
          GuideComplete(axis);
      })) {
    setVersion(1, 0);
}

// Workers are drained first so no job is still using the session. pulses_ is reset before Close
// because its thread's exit writes relay pattern 0 through the session.
QdmDriver::~QdmDriver() {
    mainWorker_.Drain();
    guideWorker_.Drain();
    filterWorker_.Drain();
    pulses_.reset();
    session_.Close();
}

bool QdmDriver::initProperties() {
    INDI::CCD::initProperties();
    // The filter wheel is exposed through FILTER_INTERFACE together with the driver's own
    // FILTER_SLOT and FILTER_NAME properties, not through a separate device.
    SetCCDCapability(CCD_CAN_ABORT | CCD_CAN_BIN | CCD_CAN_SUBFRAME | CCD_HAS_GUIDE_HEAD |
                     CCD_HAS_ST4_PORT | CCD_HAS_BAYER);

    // Holds the simulator's key=value list. It is only checked when edited; Connect parses it
    // again into the session options.
    simOptionsTP[0].fill("OPTIONS", "key=value,...", "");
    simOptionsTP.fill(getDeviceName(), "SIM_OPTIONS", "Simulator", OPTIONS_TAB, IP_RW, 60,
                      IPS_IDLE);
    // The range 1 to 7 matches FilterSlots' bounds; DefineFilterProperties narrows the maximum to
    // the configured count at connect.
    filterSlotNP[0].fill("FILTER_SLOT_VALUE", "Filter", "%3.0f", 1, 7, 1, 1);
    filterSlotNP.fill(getDeviceName(), "FILTER_SLOT", "Filter Slot", kFilterGroup, IP_RW, 60,
                      IPS_IDLE);

    addAuxControls();
    setDriverInterface(getDriverInterface() | FILTER_INTERFACE);
    // The polling period drives TimerHit, which updates exposure time left and watches for a lost
    // link.
    setDefaultPollingPeriod(250);
    return true;
}

void QdmDriver::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    defineProperty(simOptionsTP);
    // Defined before any connection and loaded from the saved configuration, so Connect already
    // has the stored simulator options.
    loadConfig(true, simOptionsTP.getName());
}

bool QdmDriver::updateProperties() {
    INDI::CCD::updateProperties();
    if (isConnected()) {
        SetCCDParams(kMainColumns, kMainRows, 16, kMainPixelMicrons, kMainPixelMicrons);
        SetGuiderParams(kGuiderColumns, kGuiderRows, 16, kGuiderPixelMicrons, kGuiderPixelMicrons);
        PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, kMaxMainBinning, 1, false);
        PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, kMaxMainBinning, 1, false);
        GuideCCD.setMinMaxStep("GUIDER_BINNING", "HOR_BIN", 1, kMaxGuiderBinning, 1, false);
        GuideCCD.setMinMaxStep("GUIDER_BINNING", "VER_BIN", 1, kMaxGuiderBinning, 1, false);
        // Both need session_.settings(), which Open has just loaded, so they run only while
        // connected.
        SetCfa();
        DefineFilterProperties();
    } else {
        deleteProperty(filterSlotNP.getName());
        deleteProperty(filterNameTP.getName());
    }
    return true;
}

void QdmDriver::SetCfa() {
    const ProgramSettings& s = session_.settings();
    // The property describes the full frame, so the pattern is taken at sensor origin (0, 0) with
    // offsets 0. Sub-frames get their own pattern in the FITS keywords.
    const char* pattern = BayerPattern(s.PixelOffset, s.LineOffset, 0, 0);
#if defined(INDI_VERSION_MAJOR) && INDI_VERSION_MAJOR >= 2
    BayerTP[0].setText("0");
    BayerTP[1].setText("0");
    BayerTP[2].setText(pattern);
    BayerTP.apply();
#else
    IUSaveText(&BayerT[0], "0");
    IUSaveText(&BayerT[1], "0");
    IUSaveText(&BayerT[2], pattern);
    IDSetText(&BayerTP, nullptr);
#endif
}

void QdmDriver::DefineFilterProperties() {
    const int slots = session_.FilterSlots();
    const ProgramSettings& s = session_.settings();
    {
        std::lock_guard lock(filterLock_);
        // Copies the first FilterSlots() names. With slot 0 (no move yet since Connect), the slot
        // property shows 1.
        filterNames_.assign(s.FilterNames.begin(), s.FilterNames.begin() + slots);
    }
    filterNameTP.resize(static_cast<size_t>(slots));
    for (int i = 0; i < slots; ++i) {
        const std::string name = "FILTER_SLOT_NAME_" + std::to_string(i + 1);
        const std::string label = "Filter#" + std::to_string(i + 1);
        filterNameTP[static_cast<size_t>(i)].fill(name, label, filterNames_[i]);
    }
    filterNameTP.fill(getDeviceName(), "FILTER_NAME", "Filter", kFilterGroup, IP_RW, 0, IPS_IDLE);
    filterSlotNP[0].setMinMax(1, slots);
    filterSlotNP[0].setValue(filterSlot_ > 0 ? filterSlot_ : 1);
    filterSlotNP.setState(IPS_IDLE);
    defineProperty(filterSlotNP);
    defineProperty(filterNameTP);
}

bool QdmDriver::Connect() {
    SessionOptions options;
    options.simulate = isSimulation();
    std::string reason;
    // An unparsable option string refuses the connection before the session is touched.
    if (options.simulate &&
        !ParseSimOptions(simOptionsTP[0].getText() ? simOptionsTP[0].getText() : "", options.sim,
                         reason)) {
        LOGF_ERROR("Simulator options refused: %s", reason.c_str());
        return false;
    }
    if (!session_.Open(options, reason)) {
        LOGF_ERROR("Not connected: %s", reason.c_str());
        return false;
    }
    linkLost_ = false;
    // 0 means the wheel position is unknown until the first move in this connection; no FILTER
    // keyword is written before that.
    filterSlot_ = 0;
    LOGF_INFO("Camera connected (%s).", options.simulate ? "simulated" : "USB");
    // Arms the timer. TimerHit re-arms it only while connected, so each Connect restarts it.
    SetTimer(getCurrentPollingPeriod());
    return true;
}

bool QdmDriver::Disconnect() {
    // Workers are drained before Close so no exposure or wheel job uses a closing session. Stop
    // opens the relays through the still-open link.
    mainWorker_.Drain();
    guideWorker_.Drain();
    filterWorker_.Drain();
    pulses_->Stop();
    session_.Close();
    {
        std::lock_guard lock(chipState_);
        InExposure = false;
        InGuideExposure = false;
    }
    return true;
}

void QdmDriver::TimerHit() {
    if (!isConnected())
        return;
    // exchange clears the flag, so a loss is handled once even if several jobs reported it.
    if (linkLost_.exchange(false)) {
        LOG_ERROR("The camera went away: the device is disconnected. Connect looks for it again.");
        Disconnect();
        setConnected(false, IPS_ALERT);
        updateProperties();
        return;
    }
    {
        std::lock_guard lock(chipState_);
        const auto now = Steady::now();
        auto left = [&](Steady::time_point end) {
            // Clamped at 0, so time left shows 0 while the readout that follows the wait is still
            // running.
            return std::max(0.0, std::chrono::duration<double>(end - now).count());
        };
        if (InExposure)
            PrimaryCCD.setExposureLeft(left(mainEnd_));
        if (InGuideExposure)
            GuideCCD.setExposureLeft(left(guideEnd_));
    }
    SetTimer(getCurrentPollingPeriod());
}

// Only getBinX is used, because UpdateCCDBin and UpdateGuiderBin accept square binning only. The
// buffer holds exactly the cut at two bytes a sample. Example: a full main frame at binning 2 is
// 696 x 520, so the buffer is 723840 bytes.
bool QdmDriver::StartChip(INDI::CCDChip& chip, bool guider, float duration) {
    if (!isConnected())
        return false;
    const ChipWindow window{chip.getSubX(), chip.getSubY(), chip.getSubW(), chip.getSubH(),
                            chip.getBinX()};
    const ChipCut cut =
        CutOf(window, guider ? kGuiderColumns : kMainColumns, guider ? kGuiderRows : kMainRows);
    {
        // The buffer changes size only with the frame; the upload of the previous image holds
        // the same lock while it reads it.
        std::lock_guard lock(ccdBufferLock);
        const auto bytes = static_cast<uint32_t>(cut.Samples() * 2);
        if (static_cast<uint32_t>(chip.getFrameBufferSize()) != bytes)
            chip.setFrameBufferSize(bytes);
    }
    chip.setExposureDuration(duration);
    // Rounded to whole milliseconds, e.g. 0.25 s gives 250.
    const auto ms = static_cast<int32_t>(std::lround(static_cast<double>(duration) * 1000.0));
    ExposureWorker& worker = guider ? guideWorker_ : mainWorker_;
    {
        // The end time and flag are set before the job starts, so TimerHit reports progress at
        // once. If Start refuses, the flag is reset below.
        std::lock_guard lock(chipState_);
        (guider ? guideEnd_ : mainEnd_) = Steady::now() + std::chrono::milliseconds(ms);
        (guider ? InGuideExposure : InExposure) = true;
    }
    const bool started =
        worker.Start([this, &chip, guider, window, ms](const std::atomic<bool>& abort) {
            std::string reason;
            // Built when the job runs, from the buffer just resized above, so its size matches
            // CutOf's sample count.
            std::span<uint16_t> out(reinterpret_cast<uint16_t*>(chip.getFrameBuffer()),
                                    static_cast<std::size_t>(chip.getFrameBufferSize()) / 2);
            const ReadResult result =
                guider ? session_.TakeGuider(window, ms, out, ccdBufferLock, abort, reason)
                       : session_.TakeMain(window, ms, out, ccdBufferLock, abort, reason);
            Finish(chip, result, reason);
        });
    if (!started) {
        std::lock_guard lock(chipState_);
        (guider ? InGuideExposure : InExposure) = false;
        LOG_ERROR("An exposure is still running.");
    }
    return started;
}

void QdmDriver::Finish(INDI::CCDChip& chip, ReadResult result, const std::string& reason) {
    // Runs on the worker thread. Which flag applies is decided by the chip's address.
    const bool guider = &chip == &GuideCCD;
    std::lock_guard lock(chipState_);
    bool& inExposure = guider ? InGuideExposure : InExposure;
    // A cleared flag means AbortExposure ran meanwhile, so the result is dropped. A LinkLost
    // result is still handled, so the loss reaches TimerHit.
    if (!inExposure && result != ReadResult::LinkLost)
        return;  // aborted meanwhile
    inExposure = false;
    switch (result) {
        case ReadResult::Ok:
            ++imagesSent_;
            ExposureComplete(&chip);
            break;
        case ReadResult::Aborted:
            break;
        case ReadResult::Failed:
        case ReadResult::LinkLost:
            ++failures_;
            LOGF_ERROR("%s exposure failed, no image: %s", guider ? "Guider" : "Main",
                       reason.c_str());
            chip.setExposureFailed();
            if (result == ReadResult::LinkLost)
                linkLost_ = true;
            break;
    }
}

bool QdmDriver::StartExposure(float duration) {
    return StartChip(PrimaryCCD, false, duration);
}

bool QdmDriver::StartGuideExposure(float duration) {
    return StartChip(GuideCCD, true, duration);
}

// The flag is cleared before the worker is told, so a readout that completes in between is dropped
// by Finish rather than delivered.
bool QdmDriver::AbortExposure() {
    {
        std::lock_guard lock(chipState_);
        InExposure = false;
    }
    mainWorker_.Abort();
    return true;
}

bool QdmDriver::AbortGuideExposure() {
    {
        std::lock_guard lock(chipState_);
        InGuideExposure = false;
    }
    guideWorker_.Abort();
    return true;
}

bool QdmDriver::UpdateCCDFrame(int x, int y, int w, int h) {
    const int bin = PrimaryCCD.getBinX();
    // Refuses frames off the sensor or narrower than one binned pixel. Example: x 1000 with w 400
    // ends at 1400 > 1392 and is refused; at binning 4, w 3 is refused.
    if (x < 0 || y < 0 || w < bin || h < bin || x + w > kMainColumns || y + h > kMainRows) {
        LOGF_ERROR("Frame %d,%d %dx%d is not on the sensor.", x, y, w, h);
        return false;
    }
    PrimaryCCD.setFrame(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                        static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    return true;
}

bool QdmDriver::UpdateGuiderFrame(int x, int y, int w, int h) {
    const int bin = GuideCCD.getBinX();
    if (x < 0 || y < 0 || w < bin || h < bin || x + w > kGuiderColumns || y + h > kGuiderRows) {
        LOGF_ERROR("Guider frame %d,%d %dx%d is not on the sensor.", x, y, w, h);
        return false;
    }
    GuideCCD.setFrame(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                      static_cast<uint32_t>(h));
    return true;
}

bool QdmDriver::UpdateCCDBin(int hor, int ver) {
    // Only square binning is accepted, e.g. 2x1 is refused.
    if (hor != ver || hor < 1 || hor > kMaxMainBinning) {
        LOGF_ERROR("Binning %dx%d: the camera bins 1x1 to 4x4.", hor, ver);
        return false;
    }
    PrimaryCCD.setBin(static_cast<uint8_t>(hor), static_cast<uint8_t>(ver));
    return true;
}

bool QdmDriver::UpdateGuiderBin(int hor, int ver) {
    if (hor != ver || hor < 1 || hor > kMaxGuiderBinning) {
        LOGF_ERROR("Guider binning %dx%d: the guider head bins 1x1 or 2x2.", hor, ver);
        return false;
    }
    GuideCCD.setBin(static_cast<uint8_t>(hor), static_cast<uint8_t>(ver));
    return true;
}

IPState QdmDriver::GuideNorth(uint32_t ms) {
    // Pulse always returns true, so ALERT means only that the device is not connected. BUSY lasts
    // until GuideComplete is called from the pulse thread.
    return isConnected() && pulses_->Pulse(AXIS_DE, kRelayNorth, ms) ? IPS_BUSY : IPS_ALERT;
}

IPState QdmDriver::GuideSouth(uint32_t ms) {
    return isConnected() && pulses_->Pulse(AXIS_DE, kRelaySouth, ms) ? IPS_BUSY : IPS_ALERT;
}

IPState QdmDriver::GuideEast(uint32_t ms) {
    return isConnected() && pulses_->Pulse(AXIS_RA, kRelayEast, ms) ? IPS_BUSY : IPS_ALERT;
}

IPState QdmDriver::GuideWest(uint32_t ms) {
    return isConnected() && pulses_->Pulse(AXIS_RA, kRelayWest, ms) ? IPS_BUSY : IPS_ALERT;
}

bool QdmDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                            int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (filterSlotNP.isNameMatch(name)) {
            // Rounded to the nearest slot, so 2.6 selects 3. No value at all counts as slot 0 and
            // is refused.
            const int slot = n > 0 ? static_cast<int>(std::lround(values[0])) : 0;
            // A move still running also refuses the request, so only one wheel command is ever
            // queued.
            if (!isConnected() || slot < 1 || slot > session_.FilterSlots() ||
                filterWorker_.Busy()) {
                LOGF_ERROR("Filter slot %d refused: the wheel has slots 1 to %d.", slot,
                           session_.FilterSlots());
                filterSlotNP.setState(IPS_ALERT);
                filterSlotNP.apply();
                return true;
            }
            filterSlotNP.setState(IPS_BUSY);
            filterSlotNP.apply();
            // The move runs off the INDI thread. The property is updated from the worker once the
            // wheel reports, and the abort flag is ignored.
            filterWorker_.Start([this, slot](const std::atomic<bool>&) {
                std::string reason;
                if (session_.SelectFilter(slot, reason)) {
                    {
                        std::lock_guard lock(filterLock_);
                        filterSlot_ = slot;
                    }
                    filterSlotNP[0].setValue(slot);
                    filterSlotNP.setState(IPS_OK);
                } else {
                    LOGF_ERROR("Filter wheel: %s", reason.c_str());
                    filterSlotNP.setState(IPS_ALERT);
                    // Only flagged here; TimerHit does the disconnect on the INDI timer.
                    if (session_.LinkLost())
                        linkLost_ = true;
                }
                filterSlotNP.apply();
            });
            return true;
        }
    }
    return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

bool QdmDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (simOptionsTP.isNameMatch(name)) {
            SimOptions check;
            std::string reason;
            // Parsed into a scratch SimOptions only to validate the text; the stored text is
            // parsed again at the next Connect.
            if (n < 1 || !ParseSimOptions(texts[0], check, reason)) {
                LOGF_ERROR("Simulator options refused: %s", reason.c_str());
                simOptionsTP.setState(IPS_ALERT);
                simOptionsTP.apply();
                return true;
            }
            simOptionsTP.update(texts, names, n);
            simOptionsTP.setState(IPS_OK);
            simOptionsTP.apply();
            if (isConnected())
                LOG_INFO("The simulator options take effect at the next Connect.");
            return true;
        }
        if (filterNameTP.isNameMatch(name)) {
            filterNameTP.update(texts, names, n);
            {
                std::lock_guard lock(filterLock_);
                // Copies up to the shorter of the two lists, so the FILTER keyword uses the edited
                // names from the next image on.
                for (size_t i = 0; i < filterNameTP.size() && i < filterNames_.size(); ++i)
                    filterNames_[i] = filterNameTP[i].getText();
            }
            filterNameTP.setState(IPS_OK);
            filterNameTP.apply();
            return true;
        }
    }
    return INDI::CCD::ISNewText(dev, name, texts, names, n);
}

bool QdmDriver::saveConfigItems(FILE* fp) {
    INDI::CCD::saveConfigItems(fp);
    // Saves the simulator options along with the base class's items, so ISGetProperties can load
    // them on the next start.
    IUSaveConfigText(fp, simOptionsTP.getText());
    return true;
}

#if defined(INDI_VERSION_MAJOR) && INDI_VERSION_MAJOR >= 2
void QdmDriver::addFITSKeywords(INDI::CCDChip* chip, std::vector<INDI::FITSRecord>& keywords) {
    INDI::CCD::addFITSKeywords(chip, keywords);
    const bool colour = chip == &PrimaryCCD && chip->getBinX() == 1;
    // The base class's entries are removed first so that only the ones below remain, with no
    // duplicates.
    std::erase_if(keywords, [](const INDI::FITSRecord& r) {
        return r.key() == "BAYERPAT" || r.key() == "XBAYROFF" || r.key() == "YBAYROFF" ||
               r.key() == "FILTER";
    });
    const ProgramSettings& s = session_.settings();
    if (colour) {
        keywords.push_back({"XBAYROFF", int64_t{0}, "X offset of Bayer array"});
        keywords.push_back({"YBAYROFF", int64_t{0}, "Y offset of Bayer array"});
        // The pattern is that of the sub-frame's first sample, e.g. offsets (0, 0) and subX 1,
        // subY 0 give "GRBG".
        keywords.push_back(
            {"BAYERPAT",
             BayerPattern(s.PixelOffset, s.LineOffset, chip->getSubX(), chip->getSubY()),
             "Bayer color pattern"});
    }
    std::lock_guard lock(filterLock_);
    // Written only after a successful move in this connection, because Connect resets filterSlot_
    // to 0.
    if (filterSlot_ > 0 && filterSlot_ <= static_cast<int>(filterNames_.size()))
        keywords.push_back({"FILTER", filterNames_[filterSlot_ - 1].c_str(), "Filter"});
}
#else
void QdmDriver::addFITSKeywords(INDI::CCDChip* chip) {
    INDI::CCD::addFITSKeywords(chip);
    fitsfile* f = *chip->fitsFilePointer();
    int status = 0;
    // A binned frame sums the matrix's colours: it is mono. The guider head has no matrix.
    const bool colour = chip == &PrimaryCCD && chip->getBinX() == 1;
    if (colour) {
        // The pattern of the frame's own first sample: a sub-frame may start on any phase.
        const ProgramSettings& s = session_.settings();
        const char* pattern =
            BayerPattern(s.PixelOffset, s.LineOffset, chip->getSubX(), chip->getSubY());
        fits_update_key_lng(f, "XBAYROFF", 0, "X offset of Bayer array", &status);
        fits_update_key_lng(f, "YBAYROFF", 0, "Y offset of Bayer array", &status);
        fits_update_key_str(f, "BAYERPAT", pattern, "Bayer color pattern", &status);
    } else {
        for (const char* key : {"BAYERPAT", "XBAYROFF", "YBAYROFF"}) {
            // CFITSIO routines do nothing when status is already nonzero, so it is reset before
            // each delete; a key that is absent does not stop the next one.
            status = 0;
            fits_delete_key(f, key, &status);
        }
    }
    // Reset again so a failed delete or update above does not suppress the FILTER key.
    status = 0;
    std::lock_guard lock(filterLock_);
    if (filterSlot_ > 0 && filterSlot_ <= static_cast<int>(filterNames_.size()))
        fits_update_key_str(f, "FILTER", filterNames_[filterSlot_ - 1].c_str(), "Filter", &status);
}
#endif

}  // namespace qdm
