#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace qdm {

uint32_t RealClock::Milliseconds() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::WaitUntil(uint32_t deadline) {
    for (;;) {
        const uint32_t now = Milliseconds();
        if (Reached(now, deadline))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(deadline - now));
    }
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
