// The time of day, as the program's time helpers read it.
#pragma once

namespace platform {

struct TimeOfDay {
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int hundredths = 0;   // 0..99
    int millisecond = 0;  // 0..999 within the second (the engine's ticks are read from it)
};

// Local calendar date, for file stamps made by the program itself.
struct CalendarDate {
    int year = 1980;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimeOfDay now() = 0;
    virtual CalendarDate today() = 0;
};

}  // namespace platform
