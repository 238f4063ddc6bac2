// A clock for tests: it stands still until the test sets or advances it. Advancing past
// midnight moves the date on.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class ScriptedClock : public Clock {
  public:
    TimeOfDay now() override;
    CalendarDate today() override;

    void set(int hour, int minute, int second, int hundredths = 0);
    void setDate(int year, int month, int day);
    void advanceMilliseconds(int64_t milliseconds);
    void advanceSeconds(int64_t seconds) { advanceMilliseconds(seconds * 1000); }
    // Milliseconds since midnight.
    int64_t millisecondOfDay() const { return millisecond_; }
    // How often now() was read.
    int64_t readings() const { return readings_; }

  private:
    int64_t millisecond_ = 12 * 3600 * 1000;  // noon
    CalendarDate date_{1994, 5, 17};
    int64_t readings_ = 0;
};

}  // namespace platform
