/*
 * Checks the conversion from the computer's wall-clock time to UT. UtFromWallClock takes a count
 * of wall-clock seconds and a signed hour offset and returns calendar fields. The expectations
 * show UtNow reading the clock's instant as local wall-clock time, through WallClockSeconds,
 * before adding the offset. Fields and Of cut a std::tm down to the five fields compared.
 * ZoneOverride fixes TZ so the local reading does not depend on the machine.
 */
#include "core/ut_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace qdm {
namespace {

constexpr std::time_t kNewYear2024 = 1704067200;  // 2024-01-01 00:00:00 counted as UT

struct Fields {
    int year, month, day, hour, minute;
};

// tm_year counts from 1900 and tm_mon from 0, so January 2024 arrives as 124 and 0 and leaves as
// 2024 and 1.
Fields Of(const std::tm& t) {
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
}

bool operator==(const Fields& a, const Fields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute;
}

// Lets gtest print a Fields value in a failure message instead of its raw bytes.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute;
}

TEST(UtTime, OffsetHoursAreAddedToTheWallClock) {
    const std::time_t lateEvening = kNewYear2024 + 23 * 3600 + 30 * 60;  // 2024-01-01 23:30
    const std::time_t leapNight = 1709254800;                            // 2024-03-01 01:00
    struct Case {
        std::time_t wall;
        int16_t offset;
        Fields ut;
    };
    // The cases cross a day, a year and a leap day. 00:30 on 1 January with -1 lands at 23:30 on
    // 31 December 2023, and 01:00 on 1 March 2024 with -5 lands on 29 February.
    const Case cases[] = {
        {lateEvening, 0, {2024, 1, 1, 23, 30}}, {lateEvening, -5, {2024, 1, 1, 18, 30}},
        {lateEvening, 3, {2024, 1, 2, 2, 30}},  {kNewYear2024 + 1800, -1, {2023, 12, 31, 23, 30}},
        {leapNight, -5, {2024, 2, 29, 20, 0}},  {leapNight, 11, {2024, 3, 1, 12, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Of(UtFromWallClock(c.wall, c.offset)), c.ut) << c.offset;
}

// Sets the process time zone for one test and puts the old one back.
class ZoneOverride {
  public:
    // When TZ was unset, previous_ stays empty so that the destructor unsets it again rather than
    // setting some zone.
    explicit ZoneOverride(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset follows the restore so that later tests read local time in the old zone again.
    ~ZoneOverride() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> previous_;
};

TEST(UtTime, TheComputerClockIsReadAsLocalWallClockTime) {
    // A computer in central Europe in summer shows UT + 2 hours; an offset of -2 gives UT back.
    ZoneOverride zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::time_t instant = 1719786600;  // 2024-06-30 22:30 UT
    EXPECT_EQ(WallClockSeconds(instant), instant + 2 * 3600);
    VirtualClock clock(instant);
    EXPECT_EQ(Of(UtNow(clock, -2)), (Fields{2024, 6, 30, 22, 30}));
    // With offset 0 the wall clock itself comes back: 22:30 UT plus 2 hours is 00:30 on 1 July.
    EXPECT_EQ(Of(UtNow(clock, 0)), (Fields{2024, 7, 1, 0, 30}));
    // In winter the same computer is one hour ahead.
    EXPECT_EQ(WallClockSeconds(kNewYear2024), kNewYear2024 + 3600);
}

}  // namespace
}  // namespace qdm
