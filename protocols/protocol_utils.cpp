/*
 * Supplies the transfer engine with status texts, CRC and checksum arithmetic, midnight-proof tick
 * timers, date conversion, octal and path texts, and zero-filled memory blocks. The CRC tables are
 * computed at compile time and the block routines use them eight bytes at a time. File stamps pass
 * through a day number counted from 1 January 1900: unixFromPacked and packedFromUnix both go by
 * way of DayStamp and the calendar functions. Timers rest on clockTicks, which starts again from 0
 * at midnight, and block requests first ask the installed allocation budget.
 */
#include "protocols/protocol_utils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>

#include "platform/platform.h"
#include "session/installed.h"
#include "session/session_state.h"
#include "session/time_helpers.h"

namespace protocols {

namespace {

// Entry i is the register after byte i has been shifted out of the top, highest bit first. For i =
// 1 the register starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth shift brings
// in the polynomial, giving 0x1021.
constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

// This CRC runs lowest bit first, so the register shifts right and the polynomial constant is
// written bit-reversed.
constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc16Table = makeCrc16Table();
constexpr std::array<uint32_t, 256> crc32Table = makeCrc32Table();
// A changed polynomial or shift direction stops the build here instead of spoiling block checks on
// the line.
static_assert(crc16Table[1] == 0x1021 && crc16Table[255] == 0x1EF0);
static_assert(crc32Table[1] == 0x77073096u && crc32Table[255] == 0x2D02EF8Du);

// The same CRC-32 eight bytes at a time ("slicing by eight"): slice k holds the effect of a
// byte followed by k zero bytes. A whole subpacket then costs an eighth of the dependent steps.
constexpr std::array<std::array<uint32_t, 256>, 8> makeCrc32Slices() {
    std::array<std::array<uint32_t, 256>, 8> slices{};
    slices[0] = makeCrc32Table();
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t previous = slices[k - 1][i];
            // Feeds one more zero byte to the entry of the slice before, which is what makes slice
            // k stand for k zero bytes.
            slices[k][i] = (previous >> 8) ^ slices[0][previous & 0xFF];
        }
    }
    return slices;
}
constexpr auto crc32Slices = makeCrc32Slices();

// CRC-16 eight bytes at a time in the same way, without the two trailing zero bytes (the
// register shifted byte by byte gives the same value): slice k holds the register after a byte
// followed by k zero bytes. An Xmodem or Ymodem block then costs an eighth of the dependent
// steps.
constexpr std::array<std::array<uint16_t, 256>, 8> makeCrc16Slices() {
    std::array<std::array<uint16_t, 256>, 8> slices{};
    slices[0] = makeCrc16Table();
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            const uint16_t previous = slices[k - 1][i];
            // The same step for a register that shifts left: its high byte picks the table entry.
            slices[k][i] = static_cast<uint16_t>((previous << 8) ^ slices[0][previous >> 8]);
        }
    }
    return slices;
}
constexpr auto crc16Slices = makeCrc16Slices();

}  // namespace

std::ostream& operator<<(std::ostream& out, const TransferStatus& status) {
    return out << status.shownNumber();
}

// Several codes share a text, and a code without one gives an empty string. For example 2923 gives
// "Delay", 9930 falls in the last range and gives "Zmodem Error", and 2900 gives nothing.
std::string statusText(TransferStatus code) {
    const auto c = static_cast<unsigned>(code.code());
    switch (c) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 15:
        case 18:
        case 100:
        case 101:
        case 102:
        case 103:
        case 104:
        case 105:
        case 106:
            return "File error";
        case 2920:
            return "Small Block";
        case 2923:
            return "Delay";
        case 2926:
            return "Aborted";
        case 9900:
        case 9901:
            return "Initialization failure";
        case 9902:
            return "Cancel requested";
        case 9903:
        case 9904:
        case 9907:
            return "Bad block";
        case 9908:
            return "EOT";
        case 9909:
            return "Negotiating transfer";
        case 9912:
        case 9913:
            return "Invalid Header";
        case 9915:
            return "Bad CRC";
        case 9920:
            return "Too many errors";
        default:
            break;
    }
    if (c >= 150 && c <= 162) return "DOS Error";
    // 9925 to 9928 are the normal ends of Zmodem subpackets, seen during every good file.
    if (c >= 9929 && c <= 9934) return "Zmodem Error";
    return "";
}

// The byte enters at the low end of the register, so two zero bytes must follow the data before
// the value equals that of crc16Of. For the single byte 0x01 the register goes 0x0001, 0x0100,
// then 0x1021.
uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(crc16Table[crc >> 8] ^ static_cast<uint16_t>(crc << 8) ^ byte);
}

// The register is not inverted here or in crc32Block; a start value and a final inversion are left
// to the caller.
uint32_t crc32Update(uint32_t crc, uint8_t byte) {
    return crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Gives the same result as crc32Update over each byte in turn, so a block may be fed in pieces by
// passing the last result back in as crc.
uint32_t crc32Block(uint32_t crc, const uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The four bytes are put together by shifts, lowest first, so the result does not depend
        // on the machine's byte order or on alignment. The register is 32 bits wide and therefore
        // mixes with these four bytes only.
        const uint32_t low =
            crc ^
            (static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
             static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
        // The first of the eight bytes is followed by seven more, hence slice 7; the last is
        // followed by none, hence slice 0.
        crc = crc32Slices[7][low & 0xFF] ^ crc32Slices[6][(low >> 8) & 0xFF] ^
              crc32Slices[5][(low >> 16) & 0xFF] ^ crc32Slices[4][low >> 24] ^
              crc32Slices[3][bytes[i + 4]] ^ crc32Slices[2][bytes[i + 5]] ^
              crc32Slices[1][bytes[i + 6]] ^ crc32Slices[0][bytes[i + 7]];
    }
    // The last 0 to 7 bytes are too few for a full step.
    for (; i < count; ++i) crc = crc32Update(crc, bytes[i]);
    return crc;
}

// The sum is kept in 16 bits and wraps: 65535 plus 1 gives 0.
uint16_t checksumAdd(uint8_t byte, uint16_t sum) {
    return static_cast<uint16_t>(sum + byte);
}

// Starts from 0, so an empty block gives 0. Each byte is mixed in at the top of the register,
// which spares the two trailing zero bytes that crc16Update needs: the single byte 0x01 gives
// 0x1021 at once.
uint16_t crc16Of(const uint8_t* bytes, std::size_t count) {
    const auto& s = crc16Slices;
    uint16_t crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* b = bytes + i;
        // Only the first two bytes meet the old 16-bit register; the other six are looked up as
        // they are.
        crc =
            static_cast<uint16_t>(s[7][(crc >> 8) ^ b[0]] ^ s[6][(crc & 0xFF) ^ b[1]] ^ s[5][b[2]] ^
                                  s[4][b[3]] ^ s[3][b[4]] ^ s[2][b[5]] ^ s[1][b[6]] ^ s[0][b[7]]);
    }
    for (; i < count; ++i) crc = static_cast<uint16_t>((crc << 8) ^ s[0][(crc >> 8) ^ bytes[i]]);
    return crc;
}

// Multiplying before dividing keeps the fraction of 18.2 ticks a second: 10 seconds give 16750 /
// 92 = 182. The product fits 32 bits up to 1,282,079 seconds.
int32_t secondsToTicks(int32_t seconds) {
    return seconds * 1675 / 92;
}

// Ticks keep their PC unit (1,573,040 a day) but are read from the clock with its own
// resolution, so that a time-out lasts what it says to a tick and a day holds exactly
// TicksPerDay of them (timers running across midnight end when they should).
int32_t clockTicks() {
    const platform::TimeOfDay t = platform::clock().now();
    const int64_t millisecond = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
    // The product needs 64 bits. Noon is 43,200,000 ms and gives 786,520; the result stays below
    // TicksPerDay for any time within the day.
    return static_cast<int32_t>(millisecond * TicksPerDay / millisecondsPerDay);
}

// The expiry is deliberately not wrapped at midnight and may exceed TicksPerDay; timerExpired
// counts on that.
void startTimer(TickTimer& timer, int32_t duration) {
    if (duration > TicksPerDay) duration = TicksPerDay;
    timer.start = clockTicks();
    timer.expiry = timer.start + duration;
}

// A clock reading below the start means that midnight has passed, so a day is added before
// comparing. With start 1,573,000 and a duration of 182 the expiry is 1,573,182: a reading of 142
// is still within time, 143 is past it. A reading equal to the expiry has not yet expired.
bool timerExpired(const TickTimer& timer) {
    const int32_t now = clockTicks();
    if (now > timer.expiry) return true;
    if (now < timer.start) return now + TicksPerDay > timer.expiry;
    return false;
}

// Allows for one midnight only, so the wait measured must be shorter than a day. From 1,573,000 to
// a reading of 100 it gives 40 + 100 = 140.
int32_t elapsedTicks(const TickTimer& timer) {
    const int32_t now = clockTicks();
    return now >= timer.start ? now - timer.start : TicksPerDay - timer.start + now;
}

// With centuryPivot at 1900, years 0 to 99 become 1900 to 1999, and years from 100 up are left
// alone. A year already brought into that form passes through unchanged, so the calendar functions
// may each call this again.
int16_t normaliseYear(int16_t year) {
    if (year < 100) {
        const int16_t inCentury = static_cast<int16_t>(year + 1900);
        return inCentury < centuryPivot ? static_cast<int16_t>(year + 2000) : inCentury;
    }
    return year;
}

bool isLeapYear(int16_t year) {
    year = normaliseYear(year);
    if (year % 4 != 0) return false;
    // Must come before the test for 400, which also divides 4000.
    if (year % 4000 == 0) return false;
    if (year % 100 != 0) return true;
    return year % 400 == 0;
}

int16_t daysInMonth(int16_t month, int16_t year) {
    year = normaliseYear(year);
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return static_cast<int16_t>(28 + (isLeapYear(year) ? 1 : 0));
        // No day number is within a month of 0 days.
        default:
            return 0;
    }
}

// 2078 is the last year whose days all fit below invalidDay: 31 December 2078 is day 65378, while
// 2079 would run past 65535.
bool isValidDate(int16_t day, int16_t month, int16_t year) {
    year = normaliseYear(year);
    return day >= 1 && year >= 1900 && year <= 2078 && month >= 1 && month <= 12 &&
           day <= daysInMonth(month, year);
}

// Counts years from March, so that a leap day comes last and the month lengths follow the one
// formula (m * 153 + 2) / 5. For 1 January 1970, m is 10 and y is 69: 25202 + 306 + 1 + 58 =
// 25567, the day of unixEpoch. The plain four-year rule is enough, because 2000 is a leap year and
// no other century year lies in the range after February 1900.
uint16_t dayNumber(int16_t day, int16_t month, int16_t year) {
    year = normaliseYear(year);
    if (!isValidDate(day, month, year)) return invalidDay;
    // January and February 1900 would belong to year -1 of the March count, so they are worked out
    // directly.
    if (year == 1900 && month == 1) return static_cast<uint16_t>(day - 1);
    if (year == 1900 && month == 2) return static_cast<uint16_t>(day + 30);
    int32_t m = month;
    int32_t y = year;
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    y -= 1900;
    return static_cast<uint16_t>((y * 1461) / 4 + (m * 153 + 2) / 5 + day + 58);
}

// The inverse of dayNumber; invalidDay gives a date of all zeros. For 25567, t is 102035, the year
// 69 and r 1532, which gives month 10 and day 1: 1 January 1970 once the month is moved back.
CalendarDay dateOfDayNumber(uint16_t n) {
    if (n == invalidDay) return CalendarDay{};
    if (n <= 58) {
        if (n <= 30) return CalendarDay{static_cast<int16_t>(n + 1), 1, 1900};
        return CalendarDay{static_cast<int16_t>(n - 30), 2, 1900};
    }
    const int32_t t = (static_cast<int32_t>(n) - 58) * 4 - 1;
    int32_t year = t / 1461;
    const int32_t r = ((t % 1461) / 4) * 5 + 2;
    int32_t month = r / 153;
    const int32_t day = (r % 153 + 5) / 5;
    // Months 0 to 9 are March to December; 10 and 11 are January and February of the following
    // calendar year.
    if (month < 10) {
        month += 3;
    } else {
        month -= 9;
        year += 1;
    }
    return CalendarDay{static_cast<int16_t>(day), static_cast<int16_t>(month),
                       static_cast<int16_t>(year + 1900)};
}

// Hour 24 counts as 0, and the last remainder catches minutes or seconds that run over: 23:59:62,
// which a packed stamp can hold, becomes 2 seconds past midnight.
int32_t timeToSeconds(uint8_t hour, uint8_t minute, uint8_t second) {
    return ((hour % 24) * 3600 + minute * 60 + second) % 86400;
}

// A negative count gives midnight. Whole days are not taken off, so 86400 gives hour 24.
ClockTime secondsToTime(int32_t seconds) {
    if (seconds < 0) return ClockTime{};
    ClockTime t;
    t.hour = static_cast<uint8_t>(seconds / 3600);
    const int32_t rest = seconds % 3600;
    t.minute = static_cast<uint8_t>(rest / 60);
    t.second = static_cast<uint8_t>(rest % 60);
    return t;
}

DayStamp addToStamp(DayStamp source, int32_t days, int32_t seconds) {
    DayStamp result = source;
    result.day = static_cast<uint16_t>(result.day + days);
    // Negative seconds are handled apart because division in C++ rounds toward zero. Taking 90000
    // seconds from day 10 at 100 seconds removes one day, leaves 3600 to subtract, borrows another
    // day and ends at day 8, 82900 seconds.
    if (seconds < 0) {
        int32_t s = -seconds;
        result.day = static_cast<uint16_t>(result.day - s / 86400);
        s %= 86400;
        if (s > result.seconds) {
            result.day = static_cast<uint16_t>(result.day - 1);
            result.seconds += 86400;
        }
        result.seconds -= s;
    } else {
        result.seconds += seconds;
        result.day = static_cast<uint16_t>(result.day + result.seconds / 86400);
        result.seconds %= 86400;
    }
    return result;
}

// The earlier stamp is always subtracted from the later one, so the result is never negative and
// does not tell which argument came first. Day 4 at 86000 and day 5 at 100 differ by 0 days and
// 500 seconds.
StampDifference stampDifference(DayStamp a, DayStamp b) {
    if (a.day > b.day || (a.day == b.day && a.seconds > b.seconds)) std::swap(a, b);
    StampDifference d;
    d.days = static_cast<int32_t>(b.day) - a.day;
    if (b.seconds < a.seconds) {
        d.days -= 1;
        b.seconds += 86400;
    }
    d.seconds = b.seconds - a.seconds;
    return d;
}

// The unsigned difference from unixEpoch serves here because a packed year is never before 1980.
// The stamp 0x00210000 is 1 January 1980: 3652 days, or 315,532,800 seconds.
int32_t unixFromPacked(uint32_t stamp) {
    const uint16_t date = static_cast<uint16_t>(stamp >> 16);
    const uint16_t time = static_cast<uint16_t>(stamp & 0xFFFF);
    const int16_t year = static_cast<int16_t>(((date >> 9) & 0x7F) + 1980);
    const int16_t month = static_cast<int16_t>((date >> 5) & 0x0F);
    const int16_t day = static_cast<int16_t>(date & 0x1F);
    const uint8_t hour = static_cast<uint8_t>((time >> 11) & 0x1F);
    const uint8_t minute = static_cast<uint8_t>((time >> 5) & 0x3F);
    const uint8_t second = static_cast<uint8_t>((time & 0x1F) * 2);
    const uint16_t dayOfStamp = dayNumber(day, month, year);
    // A stamp the calendar cannot hold: a day after 2078 (later than any date of 31 bits), or
    // no date at all (month or day 0), which counts as none.
    if (dayOfStamp == invalidDay) return isValidDate(day, month, 2000) ? INT32_MAX : 0;
    DayStamp s{dayOfStamp, timeToSeconds(hour, minute, second)};
    s = addToStamp(s, 0, -(timeZoneHours * 3600));
    const StampDifference d = stampDifference(s, unixEpoch);
    const int64_t seconds = static_cast<int64_t>(d.days) * 86400 + d.seconds;
    // The calendar reaches 2078 but signed 32-bit seconds end in January 2038; later stamps become
    // INT32_MAX instead of wrapping to a negative time.
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

// Seconds are stored halved, so an odd second is lost: 59 is stored as 29 and reads back as 58.
uint32_t packedFromUnix(int32_t seconds) {
    DayStamp s = addToStamp(unixEpoch, 0, seconds);
    s = addToStamp(s, 0, timeZoneHours * 3600);
    const CalendarDay date = dateOfDayNumber(s.day);
    // The packed stamp holds 1980 to 2107: earlier dates are its first moment (the year field
    // would otherwise wrap round to a date in the next century).
    if (date.year < 1980) return (1u << 5 | 1u) << 16;
    const ClockTime time = secondsToTime(s.seconds);
    const uint32_t packedDate = (static_cast<uint32_t>(date.year - 1980) & 0x7F) << 9 |
                                (static_cast<uint32_t>(date.month) & 0x0F) << 5 |
                                (static_cast<uint32_t>(date.day) & 0x1F);
    const uint32_t packedTime = (static_cast<uint32_t>(time.hour) & 0x1F) << 11 |
                                (static_cast<uint32_t>(time.minute) & 0x3F) << 5 |
                                (static_cast<uint32_t>(time.second / 2) & 0x1F);
    return packedDate << 16 | packedTime;
}

// Twelve octal digits hold 36 bits, so any 32-bit value fits with leading zeros: 8 gives
// "000000000010".
std::string toOctal12(uint32_t value) {
    static const char digits[] = "01234567";
    std::string text(12, '0');
    for (int i = 11; i >= 0; --i) {
        text[i] = digits[value & 7];
        value >>= 3;
    }
    return text;
}

// Leading zeros are dropped before the length test, so the twelve digits of toOctal12 can pass. A
// return of 0 may mean a refused text as well as a true zero, and a blank between digits refuses
// the whole text.
int32_t octalToNumber(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<uint8_t>(text[end - 1]) <= 32) --end;
    std::size_t begin = 0;
    while (begin < end && (static_cast<uint8_t>(text[begin]) <= 32 || text[begin] == '0')) {
        ++begin;
    }
    // Eleven digits are needed for every date since January 2004; anything that does not fit
    // a signed 32-bit value is refused.
    const std::size_t length = end - begin;
    if (length > 11) return 0;
    int64_t value = 0;
    for (std::size_t k = 0; k < length; ++k) {
        // Digits are taken from the right, each worth three bits more than the last: "17" gives 7
        // + 8 = 15. Eleven digits can need 33 bits, hence the 64-bit sum.
        const char c = text[end - 1 - k];
        if (c < '0' || c > '7') return 0;
        value += int64_t(c - '0') << (3 * k);
    }
    if (value > INT32_MAX) return 0;
    return int32_t(value);
}

void addBackslash(session::CountedString<255>& path) {
    path = withBackslash(path.str());
}

std::string withBackslash(std::string_view path) {
    std::string result(path);
    // An empty path or a bare "C:" means the current directory; a backslash added there would turn
    // it into the root.
    if (!result.empty() && result.back() != ':' && result.back() != '\\') result += '\\';
    return result;
}

// A backslash is kept only where it names a root: "C:\DIR\F.TXT" gives "C:\DIR", but "C:\F.TXT"
// gives "C:\" and "C:F.TXT" gives "C:". A path without a separator gives an empty text.
std::string directoryPart(std::string_view path) {
    const std::size_t p = path.find_last_of(":\\");
    if (p == std::string_view::npos) return "";
    // Tested first, because the next line reads the character before the separator.
    if (p == 0) return std::string(path.substr(0, 1));
    if (path[p] == '\\' && path[p - 1] != ':') return std::string(path.substr(0, p));
    return std::string(path.substr(0, p + 1));
}

// A path that ends in a separator gives an empty name.
std::string fileNamePart(std::string_view path) {
    const std::size_t p = path.find_last_of(":\\");
    std::string_view name = p == std::string_view::npos ? path : path.substr(p + 1);
    return std::string(name.substr(0, 64));
}

SplitName splitFileName(std::string_view path) {
    SplitName split;
    const std::size_t p = path.find_last_of(":\\");
    std::string_view rest = path;
    if (p != std::string_view::npos) {
        split.directory = std::string(path.substr(0, p + 1));
        rest = path.substr(p + 1);
    }
    // The split is at the first dot, not the last: "A.TAR.GZ" gives "A" and ".TAR", and the rest
    // is lost.
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
        split.name = std::string(rest.substr(0, 8));
    } else {
        split.name = std::string(rest.substr(0, std::min<std::size_t>(dot, 8)));
        split.extension = std::string(rest.substr(dot, 4));
    }
    return split;
}

// Each call may use up one refusal of an installed budget, so ask once for each block or object.
bool allocationAllowed() {
    return session::Installed<AllocationBudget>::get().allows();
}

// The old pointer is overwritten without being freed, so release a block before reusing its
// variable. After a failure the pointer is null, which releaseBlock accepts.
bool allocateBlock(uint8_t*& block, std::size_t size) {
    block = nullptr;
    if (!allocationAllowed()) return false;
    block = new (std::nothrow) uint8_t[size];
    if (block == nullptr) return false;
    std::memset(block, 0, size);
    return true;
}

// Clearing the caller's pointer makes a second release do nothing. The size is not used, and the
// block must have come from new[], as in allocateBlock.
void releaseBlock(uint8_t*& block, std::size_t) {
    if (block == nullptr) return;
    delete[] block;
    block = nullptr;
}

}  // namespace protocols
