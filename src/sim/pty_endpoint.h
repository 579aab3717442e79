#pragma once
// The far end of a pseudo-terminal with the simulated equipment on it: the program opens the
// terminal's device as its PC COM port and talks to the mount as it would over a cable.

#include <atomic>
#include <string>
#include <thread>

namespace qdm {

class SimEquipment;

class PtyEndpoint {
  public:
    explicit PtyEndpoint(SimEquipment& equipment);
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // False when no pseudo-terminal could be had (the reason in error()).
    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    // The device the program opens.
    const std::string& devicePath() const { return devicePath_; }

  private:
    void Serve();

    SimEquipment& equipment_;
    int master_ = -1;
    // Held open so that the line stays up while the program has its side closed.
    int keeper_ = -1;
    std::string devicePath_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qdm
