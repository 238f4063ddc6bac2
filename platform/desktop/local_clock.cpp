#include "platform/desktop/local_clock.h"

#include <ctime>

namespace platform::host {
namespace {

std::tm localNow(long* nanoseconds) {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    // The transfers read the clock at every wait: the local time of a second is worked out
    // once, not at each of those reads.
    thread_local time_t convertedSecond = -1;
    thread_local std::tm convertedLocal{};
    if (instant.tv_sec != convertedSecond) {
        ::localtime_r(&instant.tv_sec, &convertedLocal);
        convertedSecond = instant.tv_sec;
    }
    if (nanoseconds != nullptr) *nanoseconds = instant.tv_nsec;
    return convertedLocal;
}

}  // namespace

TimeOfDay LocalClock::now() {
    long nanoseconds = 0;
    std::tm local = localNow(&nanoseconds);
    TimeOfDay time;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
    time.hundredths = static_cast<int>(nanoseconds / 10000000);
    time.millisecond = static_cast<int>(nanoseconds / 1000000);
    return time;
}

CalendarDate LocalClock::today() {
    std::tm local = localNow(nullptr);
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform::host
