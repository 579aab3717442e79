#include "platform/clock.h"

#include <gtest/gtest.h>

namespace qdm {
namespace {

TEST(Clock, VirtualClockJumpsToDeadlinesAcrossTheWrap) {
    VirtualClock clock(1000, 0xFFFFFF00u);
    clock.WaitUntil(0x00000100u);
    EXPECT_EQ(clock.Milliseconds(), 0x100u);
    EXPECT_TRUE(Reached(0x100u, 0xFFFFFF00u));
    EXPECT_EQ(clock.Now(), 1000);  // 512 ms later: still the same second
    clock.Advance(2000);
    EXPECT_EQ(clock.Now(), 1002);
}

// Both real waits return only once the millisecond count has reached the deadline, whichever
// way they sleep.
TEST(Clock, RealWaitsReachTheirDeadline) {
    RealClock clock;
    for (const bool exactly : {false, true}) {
        const uint32_t deadline = clock.Milliseconds() + 3;
        if (exactly)
            clock.WaitUntilExactly(deadline);
        else
            clock.WaitUntil(deadline);
        EXPECT_TRUE(Reached(clock.Milliseconds(), deadline)) << exactly;
        // A deadline already passed returns at once.
        clock.WaitUntilExactly(deadline - 10);
    }
}

}  // namespace
}  // namespace qdm
