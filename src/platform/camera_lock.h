#pragma once
// One camera, one program: the desktop program, the batch tool and the INDI driver take turns at a
// camera through a lock file per camera. The file is held with flock for as long as the camera is
// open, so the lock ends with its holder however that ends (a crash, a kill); a file left behind
// by a holder that is gone is simply taken over. While held, the file names its holder
// ("1234 qdm-r4c-cli"), so that the program that finds the camera taken can say by whom.
//
// The files live in a folder of the user's own: $QDM_R4C_LOCK_DIR when set, else
// /run/user/<uid>/qdm-r4c (the session's runtime folder, named by the user's id rather than read
// from XDG_RUNTIME_DIR, so that a driver started without a session's environment finds the same
// folder), else /tmp/qdm-r4c-<uid>. A folder that is a link, or that others own or may write, is
// not used.

#include <string>
#include <string_view>

namespace qdm {

class CameraLock {
  public:
    enum class State {
        Held,         // this object holds the camera
        Busy,         // another program (or another lock object) holds it
        Unavailable,  // no lock could be taken at all (no folder, no locks on the file system)
    };

    // Tries once to take the lock `name` (a file-name-safe word such as "usb-001-004").
    explicit CameraLock(std::string_view name);
    ~CameraLock();
    CameraLock(const CameraLock&) = delete;
    CameraLock& operator=(const CameraLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    bool busy() const { return state_ == State::Busy; }
    // When busy: the holder as "qdm-r4c-cli (process 1234)", or "another program" when the file
    // does not say.
    const std::string& holder() const { return holder_; }
    // "The camera is in use by qdm-r4c-cli (process 1234)".
    std::string InUseText() const;

  private:
    int fd_ = -1;
    int ownerPid_ = 0;
    State state_ = State::Unavailable;
    std::string holder_;
};

// The folder the lock files go in (created when missing); empty when no safe one can be had.
std::string CameraLockFolder();

}  // namespace qdm
