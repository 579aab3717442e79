#pragma once
// Time for waits and time stamps. The real clock sleeps; the virtual clock (tests, simulator)
// jumps straight to the deadline so that a ten-minute exposure takes no time at all.

#include <atomic>
#include <cstdint>
#include <ctime>

namespace qdm {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like the 32-bit counter it stands in for.
    virtual uint32_t Milliseconds() = 0;
    // Returns once Milliseconds() has reached the deadline (compared as unsigned difference).
    virtual void WaitUntil(uint32_t deadline) = 0;
    // The same, for the end of a timed pulse, which must not run long when the machine is busy:
    // the real clock wakes a little before the deadline, at a real-time priority where allowed,
    // and watches for it.
    virtual void WaitUntilExactly(uint32_t deadline) { WaitUntil(deadline); }
    // The computer's calendar clock, seconds since 1970 in UTC.
    virtual std::time_t Now() = 0;
    // The same clock to the millisecond.
    virtual int64_t NowMilliseconds() { return static_cast<int64_t>(Now()) * 1000; }
};

// Waits sleep to an absolute time on the monotonic clock, so that a late wake-up or a signal
// does not push the deadline back.
class RealClock final : public Clock {
  public:
    uint32_t Milliseconds() override;
    void WaitUntil(uint32_t deadline) override;
    void WaitUntilExactly(uint32_t deadline) override;
    std::time_t Now() override;
    int64_t NowMilliseconds() override;
};

// How early an exact wait first wakes, and how long before its deadline it starts watching the
// clock.
constexpr int64_t kExactWakeEarlyNs = 2'000'000;
constexpr int64_t kExactWatchNs = 200'000;

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(std::time_t start = 1'700'000'000, uint32_t startMs = 0)
        : calendarStart_(start), ms_(startMs), msStart_(startMs) {}
    uint32_t Milliseconds() override { return ms_.load(std::memory_order_relaxed); }
    void WaitUntil(uint32_t deadline) override;
    std::time_t Now() override;
    int64_t NowMilliseconds() override;
    void Advance(uint32_t ms) { ms_.fetch_add(ms, std::memory_order_relaxed); }
    void SetCalendar(std::time_t now) {
        calendarStart_ = now;
        msStart_ = Milliseconds();
    }

  private:
    std::time_t calendarStart_;
    // Read by a simulated device's own thread (the pseudo-terminal's far end) as well.
    std::atomic<uint32_t> ms_;
    uint32_t msStart_;
};

// True once `now` has reached `deadline`, across the 32-bit wrap.
inline bool Reached(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

}  // namespace qdm
