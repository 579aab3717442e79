/*
 * Turns instants into UT by reading the local wall clock and adding a user-given number of hours.
 * WallClockSeconds counts the local broken-down time in seconds as if its fields were UT, using
 * DaysFromCivil. UtFromWallClock then adds the offset and splits the result with gmtime_r, so the
 * host's time zone enters only through localtime_r.
 */
#include "core/ut_time.h"

#include <cstdio>

#include "platform/clock.h"

namespace qdm {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long DaysFromCivil(long long year, long long month, long long day) {
    // Years are counted from March so that the leap day falls at a year's end. For example,
    // 2000-03-01 gives era 5, dayOfYear 0 and 11017 days.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years, so that yearOfEra stays between 0 and 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::tm UtFromWallClock(std::time_t wallClockSeconds, int16_t utOffsetHours) {
    // The offset may be negative; a whole number of hours is added to the count.
    const std::time_t ut = wallClockSeconds + static_cast<std::time_t>(utOffsetHours) * 3600;
    std::tm fields{};
    gmtime_r(&ut, &fields);
    return fields;
}

std::time_t WallClockSeconds(std::time_t instant) {
    std::tm local{};
    localtime_r(&instant, &local);
    const long long days = DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1LL,
                                         static_cast<long long>(local.tm_mday));
    return static_cast<std::time_t>(days * 86400 + local.tm_hour * 3600LL + local.tm_min * 60LL +
                                    local.tm_sec);
}

std::string UtDateTimeText(int64_t instantMs, int16_t utOffsetHours) {
    // Rounds down so that the millisecond part stays between 0 and 999: -1 ms gives -1 seconds and
    // 999 ms.
    const int64_t seconds = instantMs >= 0 ? instantMs / 1000 : (instantMs - 999) / 1000;
    const auto ms = static_cast<int>(instantMs - seconds * 1000);
    const std::tm ut =
        UtFromWallClock(WallClockSeconds(static_cast<std::time_t>(seconds)), utOffsetHours);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", ut.tm_year + 1900,
                  ut.tm_mon + 1, ut.tm_mday, ut.tm_hour, ut.tm_min, ut.tm_sec, ms);
    return text;
}

std::tm UtNow(Clock& clock, int16_t utOffsetHours) {
    return UtFromWallClock(WallClockSeconds(clock.Now()), utOffsetHours);
}

}  // namespace qdm
