/*
 * Opens a pseudo-terminal, sets its device side raw, and runs a thread that carries bytes between
 * the terminal's master side and the simulated equipment's PC port. The constructor sets master_
 * and starts the thread only after every step has succeeded. On any failure it records the reason
 * in error_ and leaves master_ at -1, which ok() reports. The destructor stops and joins the
 * thread before closing either descriptor, because Serve reads master_ until it sees stop_.
 */
#include "sim/pty_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/equipment.h"

namespace qdm {
namespace {

// How often the serving thread looks at its stop flag.
constexpr int kPollMs = 20;

}  // namespace

PtyEndpoint::PtyEndpoint(SimEquipment& equipment) : equipment_(equipment) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    char name[128];
    // grantpt and unlockpt must both succeed before the device side can be opened; ptsname_r
    // writes its path into the local buffer.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        error_ = std::string("pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return;
    }
    const int keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) {
        error_ = std::string(name) + ": " + std::strerror(errno);
        ::close(master);
        return;
    }
    // Raw from the start: the line discipline must neither echo nor edit what the mount answers.
    termios t{};
    if (::tcgetattr(keeper, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(keeper, TCSANOW, &t);
    }
    // Members are assigned only here, so a failed constructor leaves both descriptors at -1 and
    // the destructor closes nothing.
    master_ = master;
    keeper_ = keeper;
    devicePath_ = name;
    // The thread starts last, because Serve polls master_ from its first pass.
    thread_ = std::thread([this] { Serve(); });
}

PtyEndpoint::~PtyEndpoint() {
    // Serve checks the flag at least once per kPollMs, so the join below returns within about one
    // poll interval even on an idle line.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (keeper_ >= 0)
        ::close(keeper_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyEndpoint::Serve() {
    std::array<uint8_t, 256> in{};
    std::array<uint8_t, 256> out{};
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollMs);
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, in.data(), in.size());
            if (n > 0)
                equipment_.Receive(
                    SimEquipment::kPcPort,
                    std::span<const uint8_t>(in.data(), static_cast<std::size_t>(n)));
        } else if (r > 0) {
            // Hung up with nothing to read: wait for the program's side to come back.
            ::usleep(kPollMs * 1000);
        }
        // Every pass drains all replies the equipment has queued for the PC port, whether or not
        // anything was read this time.
        for (;;) {
            const std::size_t n = equipment_.TakeReply(SimEquipment::kPcPort, out);
            if (n == 0)
                break;
            std::size_t sent = 0;
            while (sent < n) {
                const ssize_t w = ::write(master_, out.data() + sent, n - sent);
                // A failed or zero-length write drops the rest of this reply and moves on to the
                // next one; nothing is retried.
                if (w <= 0)
                    break;
                sent += static_cast<std::size_t>(w);
            }
        }
    }
}

}  // namespace qdm
