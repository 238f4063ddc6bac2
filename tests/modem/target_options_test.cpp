// The words after a modem target that choose the call's terminal.
#include <gtest/gtest.h>

#include "platform/desktop/modem_target.h"

namespace {

using platform::CharacterSet;
using platform::TerminalMode;
using platform::host::ModemTarget;
using platform::host::TargetOptions;

// The text is cut at the first blank or question mark, and the words after it set the terminal
// mode or the character set. Case and repeated blanks do not matter, and one unknown word rejects
// the whole text.
TEST(TargetOptions, AreReadAfterABlankOrAQuestionMark) {
    struct Case {
        const char* text;
        bool valid;
        const char* target;
        TargetOptions options;
    };
    // When two words set the same thing the later wins, so "ansi classic" gives Classic. A bare
    // question mark leaves both options unset.
    const Case cases[] = {
        {"telnet://bbs.example:23 ansi", true, "telnet://bbs.example:23", {TerminalMode::Ansi, {}}},
        {"bbs.example:23  ANSI  utf8 ",
         true,
         "bbs.example:23",
         {TerminalMode::Ansi, CharacterSet::Utf8}},
        {"bbs.example?classic&cp437",
         true,
         "bbs.example",
         {TerminalMode::Classic, CharacterSet::Cp437}},
        {"bbs.example?utf-8", true, "bbs.example", {{}, CharacterSet::Utf8}},
        {"bbs.example ansi classic", true, "bbs.example", {TerminalMode::Classic, {}}},
        {"bbs.example", true, "bbs.example", {}},
        {"bbs.example?", true, "bbs.example", {}},
        {"bbs.example vt100", false, "", {}},
        {"bbs.example?ansi&x", false, "", {}},
    };
    for (const Case& c : cases) {
        auto split = platform::host::splitTargetOptions(c.text);
        ASSERT_EQ(split.has_value(), c.valid) << c.text;
        // Rejected rows have no pair to read, so their empty target is never compared.
        if (!split) continue;
        EXPECT_EQ(split->first, c.target) << c.text;
        EXPECT_EQ(split->second, c.options) << c.text;
    }
}

TEST(TargetOptions, TravelWithTheTargetAndADialledNumber) {
    const auto target = platform::host::parseModemTarget("raw://10.0.0.5:5000 ansi utf8");
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(
        *target,
        (ModemTarget{
            ModemTarget::Kind::Raw, "10.0.0.5", 5000, {TerminalMode::Ansi, CharacterSet::Utf8}}));
    // An unknown word fails the whole parse; the host is not returned without it.
    EXPECT_FALSE(platform::host::parseModemTarget("bbs.example.org fast").has_value());

    const std::map<std::string, std::string> numbers = {{"555-1234", "bbs.example.org classic"}};
    const auto listed = platform::host::targetForDialString("555-1234", numbers);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->options, (TargetOptions{TerminalMode::Classic, {}}));
    // Dialled with options of its own, the number keeps its entry's and adds or overrides.
    const auto dialled = platform::host::targetForDialString("555-1234?utf8", numbers);
    ASSERT_TRUE(dialled.has_value());
    EXPECT_EQ(dialled->host, "bbs.example.org");
    EXPECT_EQ(dialled->options, (TargetOptions{TerminalMode::Classic, CharacterSet::Utf8}));
    // Valid options do not help a number that is not in the list.
    EXPECT_FALSE(platform::host::targetForDialString("555-9999?ansi", numbers).has_value());
}

}  // namespace
