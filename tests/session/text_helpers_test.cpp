/*
 * Pins down the small text conversions: digits gathered into a number, numbers written as decimal
 * text, trimming at the end, and upper-casing. The tests call the functions directly, with the
 * edge cases in a table or in single checks.
 */
#include "session/text_helpers.h"

#include <gtest/gtest.h>

TEST(DigitsToNumber, ReadsEveryDigitInOrder) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"COM2:", 2},
        {"CONNECT 2400/REL", 2400},
        {"9600/V32", 960032},
        {"", 0},
        {"no digits", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 0},            // one past the largest: no number
        {"99999999999999999999", 0},  // far past it
        {"-5", 5},                    // a minus sign is not a digit
    };
    // Digits are joined across whatever stands between them, which is why 9600/V32 gives 960032
    // and not 9600.
    for (const auto& c : cases) EXPECT_EQ(session::digitsToNumber(c.text), c.expected) << c.text;
}

TEST(DigitsToNumber, CountsAtMost255DigitsAndLeadingZerosDoNotOverflow) {
    EXPECT_EQ(session::digitsToNumber(std::string(300, '0') + "12"),
              0);  // the 12 is past digit 255
    // 253 zeros and two digits make exactly 255, the most that are counted.
    EXPECT_EQ(session::digitsToNumber(std::string(253, '0') + "12"), 12);
}

TEST(DigitsToShort, KeepsTheLow16Bits) {
    // 960032 - 14 * 65536 = 42528, which is 0xA620.
    EXPECT_EQ(static_cast<uint16_t>(session::digitsToShort("960032")), 42528);
    EXPECT_EQ(static_cast<uint16_t>(session::digitsToShort("9600/V32")), 0xA620);
    EXPECT_EQ(session::digitsToShort("COM3:"), 3);
    EXPECT_EQ(session::digitsToShort("57600"), static_cast<int16_t>(57600 - 65536));
}

TEST(NumberToText, DecimalWithoutPaddingAndWithSign) {
    EXPECT_EQ(session::numberToText(0), "0");
    EXPECT_EQ(session::numberToText(1440), "1440");
    EXPECT_EQ(session::numberToText(-32768), "-32768");
    EXPECT_EQ(session::numberToText(2147483647), "2147483647");
}

TEST(TrimAndCase, TrimRemovesBlanksAndControlCharactersOnlyAtTheEnd) {
    std::string text = " \t\r\n \x01";
    session::trimRight(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(session::trimmedRight("  AB C \r\n"), "  AB C");
    // Where char is signed, \x81 is negative, and a plain comparison with the blank would trim it
    // as a control character.
    EXPECT_EQ(session::trimmedRight("X\x81"), "X\x81");  // code page 437 letters stay
    EXPECT_EQ(session::upperCase("my bbs 1st \x84"), "MY BBS 1ST \x84");
}
