// The INDI driver under indiserver on the simulator: the delay from the end of an exposure
// (exposure time after the request; the simulated camera answers a camera-timed readout then) to
// the whole image BLOB at a client, and the driver's memory over the run. The manual time of each
// iteration is that delay; it also holds the request's way to the driver, so it is an upper bound.
//
//   build/bench/qdm_indi_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr double kExposureSeconds = 0.1;

class Server {
  public:
    Server() {
        char dir[] = "/tmp/qdm-indi-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX of this local buffer, and dir_ keeps the resulting path for
        // the child's environment and for the final removal.
        dir_ = mkdtemp(dir);
        // The port is derived from the process id, so it always falls in 20000 to 39999. For
        // example, pid 12345 gives port 32345.
        port_ = 20000 + getpid() % 20000;
        pid_ = fork();
        // In the child, the driver's root, the INDI config file and HOME all point into the fresh
        // directory, so a run reads and writes nothing outside it. If exec fails, _exit(127)
        // leaves the child without running the parent's destructors.
        if (pid_ == 0) {
            setenv("QDM_R4C_ROOT", dir_.c_str(), 1);
            setenv("INDICONFIG", (dir_ + "/config.xml").c_str(), 1);
            setenv("HOME", dir_.c_str(), 1);
            setenv("PATH", (std::string(QDM_INDI_DRIVER_DIR) + ":" + getenv("PATH")).c_str(), 1);
            freopen("/dev/null", "w", stderr);
            const std::string port = std::to_string(port_);
            const std::string sock = dir_ + "/sock";
            execlp("indiserver", "indiserver", "-p", port.c_str(), "-u", sock.c_str(),
                   "indi_qdm_r4c", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls about every 100 ms, for up to 50 tries (roughly five seconds), until indiserver
        // accepts a loopback connection. If it never does, fd_ stays -1 and ok() reports false.
        for (int i = 0; i < 50 && fd_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                fd_ = fd;
            else
                close(fd);
        }
    }
    // Closes the socket, sends SIGTERM, then waits for the server to be reaped before the
    // directory is deleted.
    ~Server() {
        if (fd_ >= 0)
            close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    bool ok() const { return fd_ >= 0; }
    void Send(const std::string& xml) { (void)!write(fd_, xml.data(), xml.size()); }
    // Reads until `marker` has come; false after `seconds`.
    bool ReadUntil(const std::string& marker, double seconds) {
        // Between reads only the last marker.size() bytes are kept, so a marker split across two
        // reads is still found. The 100 ms receive timeout lets the deadline be checked even when
        // no data comes, and a timed-out or failed read simply retries.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string tail;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < end) {
            timeval tv{0, 100000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            tail.append(buffer, static_cast<std::size_t>(n));
            if (tail.find(marker) != std::string::npos)
                return true;
            if (tail.size() > marker.size())
                tail.erase(0, tail.size() - marker.size());
        }
        return false;
    }
    // The driver's resident memory in kB (indiserver's child).
    long DriverRssKb() const {
        // Reads the first child pid listed for indiserver's main thread, then that process's VmRSS
        // line. It returns 0 if either file or the line is missing.
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                               "/children");
        long child = 0;
        children >> child;
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

  private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Builds a newSwitchVector that turns one element On, e.g. Switch("CONNECTION", "CONNECT").
std::string Switch(const char* name, const char* element) {
    return std::string("<newSwitchVector device=\"QDM R4C\" name=\"") + name +
           "\"><oneSwitch name=\"" + element + "\">On</oneSwitch></newSwitchVector>";
}

void BM_IndiImageLatency(benchmark::State& state) {
    Server server;
    if (!server.ok()) {
        state.SkipWithError("indiserver did not start");
        return;
    }
    // Waits for the CONNECTION property to be defined, then asks for BLOBs on this connection and
    // switches simulation on before connecting.
    server.Send("<getProperties version=\"1.7\"/>");
    server.ReadUntil("CONNECTION", 5);
    server.Send("<enableBLOB device=\"QDM R4C\">Also</enableBLOB>");
    server.Send(Switch("SIMULATION", "ENABLE"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.Send(Switch("CONNECTION", "CONNECT"));
    // CCD_EXPOSURE arriving is taken as the sign that the driver has connected and defined its
    // camera properties.
    if (!server.ReadUntil("CCD_EXPOSURE", 10)) {
        state.SkipWithError("the driver did not connect");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string expose =
        "<newNumberVector device=\"QDM R4C\" name=\"CCD_EXPOSURE\"><oneNumber "
        "name=\"CCD_EXPOSURE_VALUE\">" +
        std::to_string(kExposureSeconds) + "</oneNumber></newNumberVector>";
    // Memory is sampled three times: before any exposure, after the first image (0 marks it as not
    // yet taken), and after the last iteration. Growth between the last two shows up over the run.
    const long rssStart = server.DriverRssKb();
    long rssAfterFirst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        server.Send(expose);
        // Each iteration waits for the end of the BLOB vector, so the time covers the whole image,
        // not just its start.
        if (!server.ReadUntil("</setBLOBVector>", 20)) {
            state.SkipWithError("no image");
            return;
        }
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The exposure itself is taken off the delay: 0.35 s from request to image records 0.25 s.
        state.SetIterationTime(total - kExposureSeconds);
        if (rssAfterFirst == 0)
            rssAfterFirst = server.DriverRssKb();
    }
    state.counters["rss_start_kB"] = static_cast<double>(rssStart);
    state.counters["rss_first_kB"] = static_cast<double>(rssAfterFirst);
    state.counters["rss_end_kB"] = static_cast<double>(server.DriverRssKb());
}
// With UseManualTime, the times given to SetIterationTime are what get reported, over a fixed 500
// exposures.
BENCHMARK(BM_IndiImageLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
