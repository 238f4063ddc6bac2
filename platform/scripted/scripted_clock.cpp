/*
 * Simulates the time of day as a count of milliseconds since midnight, with a calendar date beside
 * it. Readings leave the time unchanged, and only advanceMilliseconds carries from the time into
 * the date.
 */
#include "platform/scripted/scripted_clock.h"

namespace platform {
namespace {

constexpr int64_t millisecondsPerDay = 24LL * 3600 * 1000;

int daysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

TimeOfDay ScriptedClock::now() {
    ++readings_;
    TimeOfDay t;
    int64_t ms = millisecond_;
    t.hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    t.minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    t.second = static_cast<int>(ms / 1000);
    // Both fields describe the same fraction of a second: 257 ms gives 25 hundredths and 257
    // milliseconds.
    t.hundredths = static_cast<int>((ms % 1000) / 10);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

CalendarDate ScriptedClock::today() {
    return date_;
}

void ScriptedClock::set(int hour, int minute, int second, int hundredths) {
    millisecond_ = ((hour * 60LL + minute) * 60 + second) * 1000 + hundredths * 10;
}

void ScriptedClock::setDate(int year, int month, int day) {
    date_ = CalendarDate{year, month, day};
}

void ScriptedClock::advanceMilliseconds(int64_t milliseconds) {
    millisecond_ += milliseconds;
    while (millisecond_ >= millisecondsPerDay) {
        millisecond_ -= millisecondsPerDay;
        // One day per turn, so long advances cross months and years correctly.
        if (++date_.day > daysIn(date_.month, date_.year)) {
            date_.day = 1;
            if (++date_.month > 12) {
                date_.month = 1;
                ++date_.year;
            }
        }
    }
}

}  // namespace platform
