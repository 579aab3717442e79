#include "platform/clock.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>

namespace qdm {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The monotonic time at which Milliseconds() reaches `deadline`, reckoned from now so that the
// 32-bit wrap does not matter.
int64_t DeadlineNs(uint32_t deadline) {
    const int64_t nowMs = MonotonicNs() / kNsPerMs;
    const auto ahead = static_cast<int32_t>(deadline - static_cast<uint32_t>(nowMs));
    return (nowMs + ahead) * kNsPerMs;
}

// Sleeps until the monotonic time `ns`; a signal does not cut the sleep short.
void SleepUntilNs(int64_t ns) {
    if (ns <= 0)
        return;
    timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

uint32_t RealClock::Milliseconds() {
    return static_cast<uint32_t>(MonotonicNs() / kNsPerMs);
}

void RealClock::WaitUntil(uint32_t deadline) {
    SleepUntilNs(DeadlineNs(deadline));
}

void RealClock::WaitUntilExactly(uint32_t deadline) {
    const int64_t at = DeadlineNs(deadline);
    // Where the system allows it, the wait runs at a real-time priority, so that the programs
    // keeping a busy machine busy do not hold the wake-up back; otherwise it runs as it is.
    int policy = SCHED_OTHER;
    sched_param before{};
    const bool raised = pthread_getschedparam(pthread_self(), &policy, &before) == 0 &&
                        policy == SCHED_OTHER && [] {
                            sched_param rt{};
                            rt.sched_priority = 1;
                            return pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
                        }();
    // Two sleeps, the second short, then the last stretch watched: each wake-up is prompt, and a
    // late first one still leaves the second to land on time.
    SleepUntilNs(at - kExactWakeEarlyNs);
    SleepUntilNs(at - kExactWatchNs);
    while (MonotonicNs() < at) {
    }
    if (raised)
        pthread_setschedparam(pthread_self(), policy, &before);
}

std::time_t RealClock::Now() {
    return std::time(nullptr);
}

int64_t RealClock::NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void VirtualClock::WaitUntil(uint32_t deadline) {
    if (!Reached(Milliseconds(), deadline))
        ms_.store(deadline, std::memory_order_relaxed);
}

std::time_t VirtualClock::Now() {
    return calendarStart_ + static_cast<std::time_t>((Milliseconds() - msStart_) / 1000);
}

int64_t VirtualClock::NowMilliseconds() {
    return static_cast<int64_t>(calendarStart_) * 1000 + (Milliseconds() - msStart_);
}

}  // namespace qdm
