#pragma once
// Universal time for file time stamps. The computer's clock is taken to keep local wall-clock
// time, and the user says how many hours to add to it to get UT (UtOffsetHours), so no time-zone
// database and no process-wide time-zone setting is involved.

#include <cstdint>
#include <ctime>
#include <string>

namespace qdm {

class Clock;

// Broken-down UT for a wall-clock time given as seconds since 1970 counted as if the wall-clock
// fields were UT.
std::tm UtFromWallClock(std::time_t wallClockSeconds, int16_t utOffsetHours);

// The wall-clock reading of an instant, as seconds since 1970 counted as if the fields were UT.
std::time_t WallClockSeconds(std::time_t instant);

// An instant in milliseconds since 1970 as a FITS date and time in UT,
// "YYYY-MM-DDThh:mm:ss.sss".
std::string UtDateTimeText(int64_t instantMs, int16_t utOffsetHours);

// UT now: the clock's instant turned into wall-clock time, plus the offset.
std::tm UtNow(Clock& clock, int16_t utOffsetHours);

}  // namespace qdm
