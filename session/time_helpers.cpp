#include "session/time_helpers.h"

#include "platform/platform.h"
#include "session/reporter.h"

namespace session {

namespace {

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    return value < 10 ? "0" + text : text;
}

int32_t millisecondsOf(const platform::TimeOfDay& t) {
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

// The clock has run past the wait's end, or gone back past midnight, which ends the wait at the
// crossing.
bool waitIsOver(int32_t now, int32_t start, std::chrono::milliseconds wait) {
    return now - start > wait.count() || now < start;
}

}  // namespace

std::string timeText() {
    const platform::TimeOfDay t = platform::clock().now();
    return twoDigits(t.hour) + ":" + twoDigits(t.minute);
}

int16_t minuteOfDay() {
    const platform::TimeOfDay t = platform::clock().now();
    return static_cast<int16_t>(t.hour * 60 + t.minute);
}

int32_t secondOfDay() {
    const platform::TimeOfDay t = platform::clock().now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t millisecondOfDay() {
    return millisecondsOf(platform::clock().now());
}

void delayQuiet(std::chrono::milliseconds wait) {
    const int32_t start = millisecondOfDay();
    int32_t now = start;
    do {
        platform::yieldToSystem();
        now = millisecondOfDay();
        platform::yieldToSystem();
    } while (!waitIsOver(now, start, wait));
}

void delayBlanking(std::chrono::milliseconds wait) {
    static const std::string blanks(40, ' ');
    const int32_t start = millisecondOfDay();
    int32_t now = start;
    do {
        platform::yieldToSystem();
        reporter().writeLine(blanks);
        reporter().moveCursor(1, 1);
        now = millisecondOfDay();
    } while (!waitIsOver(now, start, wait));
}

}  // namespace session
