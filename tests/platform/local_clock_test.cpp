#include "platform/desktop/local_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::time_t secondsNow() {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    return instant.tv_sec;
}

// The clock and the C library agree on the local time (read around one another so that a
// second boundary between the two reads cannot fail the check). The reads around it use the
// same clock as the program: time() reads a coarser one that can still show the second before.
TEST(LocalClock, GivesTheLocalTimeOfDayAndDate) {
    platform::host::LocalClock clock;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::time_t before = secondsNow();
        platform::TimeOfDay time = clock.now();
        platform::CalendarDate date = clock.today();
        std::time_t after = secondsNow();
        if (before != after) continue;
        std::tm local{};
        ::localtime_r(&before, &local);
        EXPECT_EQ(time.hour, local.tm_hour);
        EXPECT_EQ(time.minute, local.tm_min);
        EXPECT_EQ(time.second, local.tm_sec);
        EXPECT_GE(time.hundredths, 0);
        EXPECT_LE(time.hundredths, 99);
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
        return;
    }
    FAIL() << "the second changed during every attempt";
}

// Milliseconds advance within a second, in step with the hundredths.
TEST(LocalClock, CountsMilliseconds) {
    platform::host::LocalClock clock;
    auto stamp = [](const platform::TimeOfDay& t) {
        return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
    };
    const platform::TimeOfDay start = clock.now();
    EXPECT_EQ(start.millisecond / 10, start.hundredths);
    const int first = stamp(start);
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    const int second = stamp(clock.now());
    const int elapsed = (second - first + 86400000) % 86400000;
    EXPECT_GE(elapsed, 5);
    EXPECT_LT(elapsed, 1000);
}

// Hundredths advance within a second: two reads a few milliseconds apart differ.
TEST(LocalClock, CountsHundredths) {
    platform::host::LocalClock clock;
    auto stamp = [](const platform::TimeOfDay& t) {
        return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    };
    int first = stamp(clock.now());
    timespec pause{0, 30 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    int second = stamp(clock.now());
    int elapsed = (second - first + 8640000) % 8640000;
    EXPECT_GE(elapsed, 2);
    EXPECT_LT(elapsed, 100);
}

}  // namespace
