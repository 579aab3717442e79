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

}  // namespace
}  // namespace qdm
