/*
 * Pins the engine's shared helpers to fixed results: block checks, status texts, calendar and
 * stamp arithmetic, octal numbers, DOS paths and tick timers. Most tests call plain functions with
 * literal values, chosen at the edges where a range ends or a value wraps. The CRC tests also
 * compare the block forms with the byte-wise ones, and the calendar test sends each valid day
 * there and back. Only the timer tests need the fixture, because they move its scripted clock and
 * watch timers expire.
 */
#include "protocols/protocol_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocols/engine_fixture.h"

namespace {

TEST(BlockChecks, StandardCheckValuesAndResidues) {
    const std::string digits = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(protocols::crc16Of(bytes, digits.size()), 0x31C3);
    // A receiver feeding the data, the check (high first) and two zero bytes gets 0.
    uint16_t crc = 0;
    // The byte-wise CRC has not yet been given its two closing zero bytes here, whereas crc16Of
    // returns the finished value. The received check bytes take the place of those zeros and bring
    // the register to 0.
    for (uint8_t b : digits) crc = protocols::crc16Update(crc, b);
    crc = protocols::crc16Update(protocols::crc16Update(crc, 0x31), 0xC3);
    EXPECT_EQ(protocols::crc16Update(protocols::crc16Update(crc, 0), 0), 0);

    // The caller supplies the all-ones start and inverts the result; crc32Block does neither,
    // which lets a CRC run on over several blocks.
    const uint32_t reg = protocols::crc32Block(0xFFFFFFFFu, bytes, digits.size());
    EXPECT_EQ(~reg, 0xCBF43926u);
    uint32_t residue = reg;
    const uint32_t sent = ~reg;
    // The inverted CRC is fed low byte first, 26 39 F4 CB in hex. A receiver that runs data and
    // check through the register ends on this constant whatever the data was, so it need not pick
    // the check out first.
    for (int i = 0; i < 4; ++i)
        residue = protocols::crc32Update(residue, static_cast<uint8_t>(sent >> (8 * i)));
    EXPECT_EQ(residue, 0xDEBB20E3u);
    EXPECT_EQ(protocols::crc16Update(0, 1), 0x0001);          // the byte enters the low end
    EXPECT_EQ(protocols::crc16Update(0x0100, 0), 0x1021);     // table entry 1
    EXPECT_EQ(protocols::checksumAdd(0xFF, 0xFF02), 0x0001);  // 16-bit sum wraps
}

// The block forms take eight bytes at a step: they must agree with the byte-wise forms for
// every length and alignment.
TEST(BlockChecks, BlockCrcsAgreeWithTheByteWiseForms) {
    // The largest start and count, 3 + 1097, end exactly at the buffer's last byte; a longer case
    // needs a larger buffer.
    std::vector<uint8_t> bytes(1100);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (std::size_t start : {0, 1, 3}) {
        // The short lengths lie on both sides of 8 and 16, so they cover no full step, whole steps
        // alone, and steps with bytes left over.
        for (std::size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 1024, 1097}) {
            uint32_t expected = 0xFFFFFFFFu;
            for (std::size_t i = 0; i < count; ++i)
                expected = protocols::crc32Update(expected, bytes[start + i]);
            EXPECT_EQ(protocols::crc32Block(0xFFFFFFFFu, bytes.data() + start, count), expected)
                << start << " + " << count;
            uint16_t check = 0;
            for (std::size_t i = 0; i < count; ++i)
                check = protocols::crc16Update(check, bytes[start + i]);
            // Two zero bytes finish the byte-wise CRC, as crc16Of has already done for its own
            // result. A count of 0 gives 0 both ways.
            check = protocols::crc16Update(protocols::crc16Update(check, 0), 0);
            EXPECT_EQ(protocols::crc16Of(bytes.data() + start, count), check)
                << start << " + " << count;
        }
    }
}

TEST(StatusTexts, ARecordedCodeIsShownAsItsCodePlusTenThousand) {
    using protocols::StatusCode;
    const protocols::TransferStatus lastRetry = protocols::recorded(StatusCode::retriesExhausted);
    EXPECT_EQ(lastRetry.shownNumber(), 19934u);
    EXPECT_EQ(lastRetry.code(), StatusCode::retriesExhausted);
    // Being recorded is part of a status's identity: code() is the same for both, yet they compare
    // unequal. Code that looks for a particular error whether recorded or not has to compare
    // code().
    EXPECT_NE(lastRetry, StatusCode::retriesExhausted);
    EXPECT_EQ(protocols::TransferStatus(StatusCode::retriesExhausted).shownNumber(), 9934u);
    EXPECT_EQ(protocols::statusShownAs(19934), lastRetry);
    EXPECT_EQ(protocols::statusShownAs(12923), protocols::recorded(StatusCode::timedOut));
    // Codes that are above 10000 themselves are not recorded ones.
    EXPECT_EQ(protocols::statusShownAs(18910), StatusCode::noPeek);
    EXPECT_FALSE(protocols::statusShownAs(18911).isRecorded());
    EXPECT_TRUE(protocols::TransferStatus().isNone());
    EXPECT_FALSE(protocols::recorded(StatusCode::none).isNone());
}

TEST(StatusTexts, CodesAndRecordedCodes) {
    // Each number is one as shown to the user, so 12923 stands for the recorded form of 2923.
    // Recording does not change the text: 19903 reads "Bad block" as a plain code of that group
    // does. The pairs 162 and 163, and 9934 and 9935, mark where a group of texts ends.
    const std::pair<uint32_t, const char*> cases[] = {{0, ""},
                                                      {2, "File error"},
                                                      {106, "File error"},
                                                      {150, "DOS Error"},
                                                      {162, "DOS Error"},
                                                      {163, ""},
                                                      {2900, ""},
                                                      {2920, "Small Block"},
                                                      {12923, "Delay"},
                                                      {2926, "Aborted"},
                                                      {9900, "Initialization failure"},
                                                      {9902, "Cancel requested"},
                                                      {19903, "Bad block"},
                                                      {9907, "Bad block"},
                                                      {9908, "EOT"},
                                                      {9909, "Negotiating transfer"},
                                                      {19913, "Invalid Header"},
                                                      {19915, "Bad CRC"},
                                                      {9920, "Too many errors"},
                                                      {9925, ""},  // frame ends
                                                      {9928, ""},
                                                      {9929, "Zmodem Error"},
                                                      {9931, "Zmodem Error"},
                                                      {9934, "Zmodem Error"},
                                                      {9935, ""},
                                                      {18910, ""},
                                                      {19910, ""}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(protocols::statusText(protocols::statusShownAs(code)), text) << code;
}

TEST(Calendar, DayNumbersAndDates) {
    // Day 0 is 1 January 1900. The 70 years to 1970 hold 70 * 365 = 25550 days and 17 leap days,
    // which makes 25567.
    EXPECT_EQ(protocols::dayNumber(1, 1, 1970), 25567);
    EXPECT_EQ(protocols::dayNumber(1, 1, 70), 25567);  // two-digit years are 19xx
    EXPECT_EQ(protocols::dayNumber(1, 1, 1900), 0);
    EXPECT_EQ(protocols::dayNumber(28, 2, 1900), 58);
    // 1900 was not a leap year, so this date is refused instead of rolling over to 1 March.
    EXPECT_EQ(protocols::dayNumber(29, 2, 1900), protocols::invalidDay);
    EXPECT_EQ(protocols::dayNumber(29, 2, 2000), 36583);
    EXPECT_EQ(protocols::dayNumber(31, 12, 2078), 65378);
    EXPECT_EQ(protocols::dayNumber(1, 1, 2079), protocols::invalidDay);
    EXPECT_EQ(protocols::normaliseYear(5), 1905);
    EXPECT_FALSE(protocols::isLeapYear(1900));
    EXPECT_TRUE(protocols::isLeapYear(2000));
    EXPECT_EQ(protocols::daysInMonth(13, 1999), 0);
    // January and February 1900 take up 31 + 28 = 59 days, numbers 0 to 58, so 59 is 1 March.
    const protocols::CalendarDay march = protocols::dateOfDayNumber(59);
    EXPECT_EQ(march.day, 1);
    EXPECT_EQ(march.month, 3);
    EXPECT_EQ(march.year, 1900);
    // Every day of the valid range comes back as itself.
    for (uint32_t n = 0; n <= 65378; ++n) {
        const protocols::CalendarDay d = protocols::dateOfDayNumber(static_cast<uint16_t>(n));
        // ASSERT stops at the first wrong day; EXPECT could report tens of thousands of them.
        ASSERT_EQ(protocols::dayNumber(d.day, d.month, d.year), n);
    }
    EXPECT_EQ(protocols::dateOfDayNumber(protocols::invalidDay).year, 0);
}

TEST(Calendar, StampsAndUnixTime) {
    // The high half of a stamp holds the date: years since 1980 from bit 9, the month from bit 5,
    // then the day. The low half is the time, with the hour from bit 11.
    const uint32_t jan1980 = (0u << 9 | 1u << 5 | 1u) << 16;
    EXPECT_EQ(protocols::unixFromPacked(jan1980), 315532800);
    // 17 May 1994 12:00:00.
    const uint32_t may1994 = (14u << 9 | 5u << 5 | 17u) << 16 | (12u << 11);
    EXPECT_EQ(protocols::unixFromPacked(may1994), 769176000);
    EXPECT_EQ(protocols::packedFromUnix(769176000), may1994);
    // Stamps the calendar cannot hold (a local file dated after 2078, a stamp without a month)
    // and dates before the stamp's first year.
    const uint32_t dec2100 = (120u << 9 | 12u << 5 | 31u) << 16;
    // A date too late for the calendar becomes the largest time, so it still sorts as newer than
    // the others, while a stamp without a month becomes 0.
    EXPECT_EQ(protocols::unixFromPacked(dec2100), INT32_MAX);
    const uint32_t noMonth = (14u << 9 | 0u << 5 | 17u) << 16;
    EXPECT_EQ(protocols::unixFromPacked(noMonth), 0);
    EXPECT_EQ(protocols::packedFromUnix(100), jan1980);  // 1970, not 2097
    // Hours wrap at 24, so 25:00 counts as 01:00.
    EXPECT_EQ(protocols::timeToSeconds(25, 0, 0), 3600);
    const protocols::ClockTime t = protocols::secondsToTime(3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(t.hour, 3);
    EXPECT_EQ(t.minute, 4);
    EXPECT_EQ(t.second, 5);
    // Going back 20 seconds from second 10 borrows a day: 86400 + 10 - 20 = 86390 on day 99.
    const protocols::DayStamp back = protocols::addToStamp(protocols::DayStamp{100, 10}, 0, -20);
    EXPECT_EQ(back.day, 99);
    EXPECT_EQ(back.seconds, 86390);
    // The later stamp comes first. The day numbers differ by one, but less than a full day has
    // passed: 86400 + 5 - 10 = 86395 seconds.
    const protocols::StampDifference d =
        protocols::stampDifference(protocols::DayStamp{101, 5}, protocols::DayStamp{100, 10});
    EXPECT_EQ(d.days, 0);
    EXPECT_EQ(d.seconds, 86395);
}

TEST(NumberTexts, OctalBothWays) {
    EXPECT_EQ(protocols::toOctal12(0), "000000000000");
    EXPECT_EQ(protocols::toOctal12(8), "000000000010");
    EXPECT_EQ(protocols::toOctal12(0xFFFFFFFFu), "037777777777");
    // Blanks around the digits and leading zeros are ignored: octal 17 is 8 + 7 = 15.
    EXPECT_EQ(protocols::octalToNumber(" 0017 "), 15);
    EXPECT_EQ(protocols::octalToNumber("5566130700"), 769176000);
    // Dates since 2004 take eleven digits; past 31 bits a value is refused.
    EXPECT_EQ(protocols::octalToNumber("15311640761"), 1797734897);
    EXPECT_EQ(protocols::octalToNumber("0000015311640761"), 1797734897);
    EXPECT_EQ(protocols::octalToNumber("17777777777"), 2147483647);
    // This is 2 to the power 31, one more than the value above. Refused texts give 0, which a
    // caller cannot tell from a real zero.
    EXPECT_EQ(protocols::octalToNumber("20000000000"), 0);
    EXPECT_EQ(protocols::octalToNumber("123456701234"), 0);  // twelve significant digits
    // An 8 is no octal digit, and it spoils the whole text; the leading 12 is not returned as 10.
    EXPECT_EQ(protocols::octalToNumber("128"), 0);
    EXPECT_EQ(protocols::octalToNumber(""), 0);
}

TEST(PathTexts, DirectoriesNamesAndBackslashes) {
    EXPECT_EQ(protocols::withBackslash(""), "");
    // A bare drive means that drive's current directory; a backslash would turn it into the root.
    EXPECT_EQ(protocols::withBackslash("C:"), "C:");
    EXPECT_EQ(protocols::withBackslash("C:\\DL"), "C:\\DL\\");
    EXPECT_EQ(protocols::directoryPart("C:\\DL\\FILE.ZIP"), "C:\\DL");
    // The root keeps its backslash for the same reason, while other directories lose theirs.
    EXPECT_EQ(protocols::directoryPart("C:\\FILE.ZIP"), "C:\\");
    EXPECT_EQ(protocols::directoryPart("C:FILE.ZIP"), "C:");
    EXPECT_EQ(protocols::directoryPart("FILE.ZIP"), "");
    EXPECT_EQ(protocols::fileNamePart("C:\\DL\\FILE.ZIP"), "FILE.ZIP");
    // Names are cut to the DOS form of eight characters and an extension of three. The extension
    // keeps its dot and the directory its closing backslash, so the three parts join up again
    // directly.
    const protocols::SplitName split = protocols::splitFileName("C:\\DL\\LONGERNAME.TEXT");
    EXPECT_EQ(split.directory, "C:\\DL\\");
    EXPECT_EQ(split.name, "LONGERNA");
    EXPECT_EQ(split.extension, ".TEX");
}

// Timers run on ticks read from the clock's milliseconds.
class TickTimers : public EngineTest {};

// Milliseconds that n ticks last.
int64_t ticksInMilliseconds(int64_t n) {
    // Multiplying first keeps the fraction of a tick until the end: 5 ticks give 274 ms, where a
    // tick rounded to 54 ms would give 270.
    return n * protocols::millisecondsPerDay / protocols::TicksPerDay;
}

TEST_F(TickTimers, ATimeOutLastsWhatItSaysToATick) {
    // Ticks are rounded down: ten seconds are about 182.06 ticks.
    EXPECT_EQ(protocols::secondsToTicks(10), 182);
    EXPECT_EQ(protocols::secondsToTicks(20), 364);
    EXPECT_EQ(protocols::secondsToTicks(60), 1092);
    clock.set(12, 0, 0);
    EXPECT_EQ(protocols::clockTicks(), protocols::TicksPerDay / 2);
    clock.set(0, 0, 0);
    clock.advanceMilliseconds(55);  // one tick is 54.9 ms
    EXPECT_EQ(protocols::clockTicks(), 1);

    struct Case {
        int32_t ticks;
        int hundredths;  // where in the second the timer starts
    };
    // The different starting points put the timer's start at different places within a tick, which
    // changes how long the first tick lasts.
    for (const Case c : {Case{5, 0}, Case{5, 99}, Case{18, 37}, Case{182, 50}}) {
        clock.set(10, 0, 0, c.hundredths);
        protocols::TickTimer timer;
        protocols::startTimer(timer, c.ticks);
        int64_t waited = 0;
        // The limit ends the loop if a timer never expires; the longest one here needs about ten
        // seconds.
        while (!protocols::timerExpired(timer) && waited < 20000) {
            clock.advanceMilliseconds(1);
            ++waited;
        }
        // More than the ticks asked for, and less than one tick more.
        EXPECT_GT(waited, ticksInMilliseconds(c.ticks)) << c.ticks << " at " << c.hundredths;
        EXPECT_LE(waited, ticksInMilliseconds(c.ticks + 1) + 1)
            << c.ticks << " at " << c.hundredths;
        // A timer started late in a tick sees the count rise almost at once, so it expires only
        // after one tick more than it was given: 5 ticks end when 6 have been counted.
        EXPECT_GE(protocols::elapsedTicks(timer), c.ticks + 1);
    }
}

TEST_F(TickTimers, MidnightAndLongDurations) {
    clock.set(23, 59, 58);
    protocols::TickTimer timer;
    protocols::startTimer(timer, 1092);  // a minute, still running at midnight
    EXPECT_FALSE(protocols::timerExpired(timer));
    clock.advanceSeconds(3);  // 00:00:01: three seconds of the minute have passed
    EXPECT_FALSE(protocols::timerExpired(timer));
    // 86398000 ms is tick 1573003 and 1000 ms tick 18: the day holds exactly TicksPerDay.
    EXPECT_EQ(protocols::elapsedTicks(timer), protocols::TicksPerDay - 1573003 + 18);
    clock.advanceSeconds(56);  // 00:00:57, 59 seconds in
    EXPECT_FALSE(protocols::timerExpired(timer));
    clock.advanceMilliseconds(1100);  // 00:00:58.1, past 1092 ticks (59.98 s)
    EXPECT_TRUE(protocols::timerExpired(timer));

    protocols::TickTimer day;
    protocols::startTimer(day, protocols::TicksPerDay + 5000);
    // A duration is cut to one day, since the tick count repeats daily and could not tell longer
    // waits apart.
    EXPECT_EQ(day.expiry - day.start, protocols::TicksPerDay);
}

}  // namespace
