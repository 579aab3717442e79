// Guide pulse lengths on the real clock: the time from the LX200 move command to its stop command
// against the length asked for, with the pulse's end watched for (the program's way) and with it
// only slept to. The error's median, 99th percentile and largest (ms, + long, - short) are
// reported as counters. The tail shows on a busy machine: run it with the other core loaded, for
// instance `stress -c 1` or `sh -c 'while :; do :; done' &`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/quiet_host.h"
#include "core/settings.h"
#include "guiding/lx200.h"
#include "guiding/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qdm {
namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The camera's ports, noting when each move and stop command went out.
class TimedPorts final : public CameraPorts {
  public:
    void SerialWrite(uint16_t, std::span<const uint8_t> bytes) override {
        if (bytes.size() > 2 && bytes[2] == 'M')
            onNs = SteadyNs();
        else if (bytes.size() > 2 && bytes[2] == 'Q')
            offNs = SteadyNs();
    }
    std::size_t SerialRead(uint16_t, std::span<uint8_t>) override { return 0; }
    void GuidePort(uint8_t) override {}
    void ClearGuider() override {}
    int64_t onNs = 0;
    int64_t offNs = 0;
};

class NoPcPort final : public SerialPort {
  public:
    int Reset(int, int, int) override { return -1; }
    int Baud(int, int) override { return -1; }
    int Dtr(int, char) override { return -1; }
    int Rts(int, char) override { return -1; }
    int Params(int, int, int, int) override { return -1; }
    int Puts(int, std::span<const uint8_t>) override { return -1; }
    int Gets(int, std::span<uint8_t>) override { return -1; }
    int RxClear(int) override { return -1; }
    int Done(int) override { return -1; }
};

// The real clock with its exact waits turned into plain sleeps to the deadline.
class SleepingClock final : public Clock {
  public:
    uint32_t Milliseconds() override { return real_.Milliseconds(); }
    void WaitUntil(uint32_t deadline) override { real_.WaitUntil(deadline); }
    void WaitUntilExactly(uint32_t deadline) override { real_.WaitUntil(deadline); }
    std::time_t Now() override { return real_.Now(); }

  private:
    RealClock real_;
};

double Percentile(std::vector<double> sorted, double p) {
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
}

// Arguments: the pulse length in ms, and 1 to watch for the pulse's end or 0 to sleep to it.
void PulseLengthError(benchmark::State& bs) {
    const auto ms = static_cast<int32_t>(bs.range(0));
    RealClock exact;
    SleepingClock sleeping;
    Clock& clock = bs.range(1) != 0 ? static_cast<Clock&>(exact) : sleeping;
    ProgramSettings settings;
    settings.TelescopeInterface = 'l';
    settings.UsePcPort = 0;
    SerialLinkState link;
    NoPcPort pc;
    TimedPorts ports;
    QuietHost host;
    SerialContext c{link, settings, pc, ports, clock, host};
    std::vector<double> errors;
    for (auto _ : bs) {
        Lx200Pulse(c, 'e', ms);
        errors.push_back(static_cast<double>(ports.offNs - ports.onNs) / 1e6 - ms);
    }
    std::vector<double> sizes(errors.size());
    std::transform(errors.begin(), errors.end(), sizes.begin(),
                   [](double e) { return std::abs(e); });
    std::sort(errors.begin(), errors.end());
    std::sort(sizes.begin(), sizes.end());
    bs.counters["median_ms"] = Percentile(errors, 0.5);
    bs.counters["p99_abs_ms"] = Percentile(sizes, 0.99);
    bs.counters["max_abs_ms"] = sizes.back();
    bs.counters["longest_ms"] = errors.back();
    bs.counters["shortest_ms"] = errors.front();
}
BENCHMARK(PulseLengthError)
    ->ArgNames({"pulse_ms", "exact"})
    ->Args({500, 1})
    ->Args({500, 0})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PulseLengthError)
    ->ArgNames({"pulse_ms", "exact"})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdm
