#pragma once
// The INDI driver's device, "QDM R4C": the main chip, the guider head (CCD2), the guide port and
// the filter wheel over the program's camera link. Exposures run on worker threads of their own,
// so the INDI event loop never waits for a readout; guide pulses end on their own timers in a
// third thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <indiccd.h>
#include <indipropertynumber.h>
#include <indipropertytext.h>

#include "indi/camera_session.h"
#include "platform/clock.h"

namespace qdm {

constexpr const char* kIndiDeviceName = "QDM R4C";

// One exposure at a time on a thread of its own: Start hands it over, Abort ends its wait.
class ExposureWorker {
  public:
    ExposureWorker();
    ~ExposureWorker();
    ExposureWorker(const ExposureWorker&) = delete;
    ExposureWorker& operator=(const ExposureWorker&) = delete;
    // False when one is still running.
    bool Start(std::function<void(const std::atomic<bool>& abort)> job);
    void Abort() { abort_ = true; }
    bool Busy();
    // Aborts and waits until the job in hand has returned.
    void Drain();

  private:
    void Run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::function<void(const std::atomic<bool>&)> job_;
    bool running_ = false;
    bool quit_ = false;
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

// The guide port's two axes: each pulse sets its relay and releases it when its own time is up,
// whatever the other axis does. The relays are written through the session's lock.
class GuidePulses {
  public:
    using Done = std::function<void(INDI_EQ_AXIS axis)>;
    GuidePulses(CameraSession& session, Done done);
    ~GuidePulses();
    // `relay` is one of the relay bits; a pulse on an axis that runs one replaces it.
    bool Pulse(INDI_EQ_AXIS axis, uint8_t relay, uint32_t ms);
    // Releases both relays at once, without reporting the pulses done.
    void Stop();

  private:
    struct Axis {
        enum State { Idle, Pending, Running };
        uint8_t relay = 0;
        uint32_t ms = 0;
        std::chrono::steady_clock::time_point end{};
        State state = Idle;
    };
    void Run();
    CameraSession& session_;
    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Axis axes_[2];  // right ascension (west/east), declination (north/south)
    bool dirty_ = false;
    bool quit_ = false;
    std::thread thread_;
};

class QdmDriver : public INDI::CCD {
  public:
    QdmDriver();
    ~QdmDriver() override;

    const char* getDefaultName() override { return kIndiDeviceName; }
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;

    // For tests: the session and the number of images handed to INDI.
    CameraSession& session() { return session_; }
    int imagesSent() const { return imagesSent_.load(); }
    int failures() const { return failures_.load(); }

  protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool StartGuideExposure(float duration) override;
    bool AbortGuideExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    bool UpdateGuiderFrame(int x, int y, int w, int h) override;
    bool UpdateGuiderBin(int hor, int ver) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

#if defined(INDI_VERSION_MAJOR) && INDI_VERSION_MAJOR >= 2
    void addFITSKeywords(INDI::CCDChip* chip, std::vector<INDI::FITSRecord>& keywords) override;
#else
    void addFITSKeywords(INDI::CCDChip* chip) override;
#endif
    bool saveConfigItems(FILE* fp) override;

  private:
    bool StartChip(INDI::CCDChip& chip, bool guider, float duration);
    void Finish(INDI::CCDChip& chip, ReadResult result, const std::string& reason);
    void DefineFilterProperties();
    void SetCfa();

    RealClock clock_;
    CameraSession session_;
    std::unique_ptr<GuidePulses> pulses_;
    ExposureWorker mainWorker_;
    ExposureWorker guideWorker_;
    ExposureWorker filterWorker_;
    // InExposure, InGuideExposure and the end times, between the workers and the event loop.
    std::mutex chipState_;
    std::atomic<bool> linkLost_{false};
    std::atomic<int> imagesSent_{0};
    std::atomic<int> failures_{0};
    // The wheel's slot (0: not moved since Connect) and names, read by the image upload.
    std::mutex filterLock_;
    int filterSlot_ = 0;
    std::vector<std::string> filterNames_;
    // When the exposures in hand end, for the time left the clients see.
    std::chrono::steady_clock::time_point mainEnd_{};
    std::chrono::steady_clock::time_point guideEnd_{};

    INDI::PropertyText simOptionsTP{1};
    INDI::PropertyNumber filterSlotNP{1};
    INDI::PropertyText filterNameTP{0};
};

}  // namespace qdm
