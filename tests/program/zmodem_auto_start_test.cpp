// A Zmodem peer on the board starts its transfer by itself: the header detector over streams
// cut into chunks, and the watch that the main loop feeds.
#include "program/zmodem_auto_start.h"

#include <string>
#include <vector>

#include "protocols/serial_port.h"
#include "scripted_program.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace {

using program::ZmodemStart;

// As lrzsz sends them: sz's ZRQINIT, rz's ZRINIT (full duplex, overlapped I/O, CRC-32).
const std::string zrqinit =
    "**\x18"
    "B00000000000000\r\x8a\x11";
const std::string zrinit =
    "**\x18"
    "B0100000023be50\r\x8a\x11";

struct Case {
    const char* what;
    std::vector<std::string> chunks;
    ZmodemStart expected;
};

}  // namespace

TEST(ZmodemStartDetector, FindsTheWholeHeaderInAnyCutAndNothingElse) {
    const std::vector<Case> cases = {
        {"sz's announcement after its command line", {"rz\r" + zrqinit}, ZmodemStart::Download},
        {"rz's ZRINIT", {"\r\n" + zrinit}, ZmodemStart::Upload},
        {"upper-case digits",
         {"**\x18"
          "B0100000023BE50"},
         ZmodemStart::Upload},
        {"one byte a chunk",
         {"*", "*", "\x18", "B", "0", "0", "0000", "0000", "0000"},
         ZmodemStart::Download},
        {"cut after the pads",
         {"prompt $ **",
          "\x18"
          "B00000000000000"},
         ZmodemStart::Download},
        {"more pads before the ZDLE",
         {"***\x18"
          "B00000000000000"},
         ZmodemStart::Download},
        {"a false start, then the header",
         {"**\x18"
          "Bx**\x18"
          "B00000000000000"},
         ZmodemStart::Download},
        {"text that looks like a header",
         {"**\x18"
          "B00 is not the end"},
         ZmodemStart::None},
        {"a wrong check value",
         {"**\x18"
          "B0100000023be51"},
         ZmodemStart::None},
        {"another header type (ZFIN)",
         {"**\x18"
          "B0800000000022d"},
         ZmodemStart::None},
        {"stars without the ZDLE", {"** B00000000000000"}, ZmodemStart::None},
        {"an ANSI screen around it",
         {"\x1b[2J\x1b[1;33m**",
          "\x18"
          "B0",
          "0000000000000"},
         ZmodemStart::Download},
    };
    for (const Case& c : cases) {
        program::ZmodemStartDetector detector;
        ZmodemStart found = ZmodemStart::None;
        for (const std::string& chunk : c.chunks) {
            const auto result = detector.feed(chunk);
            if (result.start != ZmodemStart::None) {
                found = result.start;
                break;
            }
        }
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

TEST(ZmodemStartDetector, ReportsWhereTheHeaderEnds) {
    program::ZmodemStartDetector detector;
    const auto found = detector.feed("ab" + zrqinit);
    EXPECT_EQ(found.start, ZmodemStart::Download);
    EXPECT_EQ(found.end, 2u + 18u);
}

// A fresh watch for each test, as a fresh main loop has.
class ZmodemWatch : public test_support::ScriptedProgramTest {
  protected:
    program::ZmodemWatch watch;
};

TEST_F(ZmodemWatch, AHeaderAsksForTheTransferAsTheMenuDoes) {
    watch.passReceivedBytes("rz\r" + zrqinit.substr(0, 6));
    EXPECT_EQ(session::state().protocolChoice, -1);
    watch.passReceivedBytes(zrqinit.substr(6));
    EXPECT_EQ(session::state().protocolChoice, 4);
    EXPECT_FALSE(session::state().uploadChosen);
    // The header's trailer waits for the protocol; the text before it is on the screen.
    EXPECT_EQ(watch.takeBytesForProtocol().size(), 3u);
    EXPECT_EQ(screenRow(1).substr(0, 2), "rz");

    session::state().protocolChoice = -1;
    watch.passReceivedBytes(zrinit);
    EXPECT_EQ(session::state().protocolChoice, 4);
    EXPECT_TRUE(session::state().uploadChosen);
}

TEST_F(ZmodemWatch, StartsInEitherTerminalMode) {
    for (const platform::TerminalMode mode :
         {platform::TerminalMode::Classic, platform::TerminalMode::Ansi}) {
        platform::TerminalChoice choice;
        choice.mode = mode;
        ui::setTerminalChoice(choice);
        session::state().protocolChoice = -1;
        (void)watch.takeBytesForProtocol();  // as the transfer's port would
        // A NUL before the header: classic mode drops the rest of its chunk from the screen,
        // not from the watch.
        watch.passReceivedBytes(std::string("\x1b[0m\0", 5) + zrqinit);
        EXPECT_EQ(session::state().protocolChoice, 4) << static_cast<int>(mode);
    }
}

TEST_F(ZmodemWatch, NoStartWhenTurnedOffJustAfterATransferOrForTheHostsOwnDownload) {
    program::AutoZmodemSettings off;
    off.enabled = false;
    program::ZmodemWatch turnedOff(off);
    turnedOff.passReceivedBytes(zrqinit);
    EXPECT_EQ(session::state().protocolChoice, -1);

    // A sender repeating itself after the transfer that just ended.
    watch.transferEnded(protocols::ProtocolKind::Zmodem, false, "");
    watch.passReceivedBytes(zrqinit);
    EXPECT_EQ(session::state().protocolChoice, -1);
    clock.advanceSeconds(3);
    watch.passReceivedBytes(zrqinit);
    EXPECT_EQ(session::state().protocolChoice, 4);

    session::state().protocolChoice = -1;
    session::state().autoDownloadRequested = true;
    watch.passReceivedBytes(zrqinit);
    EXPECT_EQ(session::state().protocolChoice, -1);
}

TEST_F(ZmodemWatch, TheSendersClosingOsAreDroppedAndTheRestShown) {
    watch.transferEnded(protocols::ProtocolKind::Zmodem, false, "O");
    watch.passReceivedBytes("O\r\nuser@board:~$ ");
    EXPECT_EQ(screenRow(1), "");
    EXPECT_EQ(screenRow(2), "user@board:~$");

    // After an upload (the closing Os are ours) nothing is dropped.
    ui::clearScreen();
    watch.transferEnded(protocols::ProtocolKind::Zmodem, true, "OK");
    EXPECT_EQ(screenRow(1), "OK");
}

TEST_F(ZmodemWatch, ADeclinedUploadThatStartedByItselfCancelsTheBoardsReceiver) {
    EXPECT_FALSE(watch.autoStartedUploadDeclined());  // nothing started: nothing sent
    EXPECT_EQ(takeLineBytes(), "");

    session::openLine(0);
    watch.passReceivedBytes(zrinit);
    ASSERT_TRUE(session::state().uploadChosen);
    takeLineBytes();
    EXPECT_TRUE(watch.autoStartedUploadDeclined());
    EXPECT_EQ(takeLineBytes(), std::string(8, '\x18') + std::string(8, '\b'));
    // The receiver's ZRINIT still on its way starts nothing.
    session::state().protocolChoice = -1;
    watch.passReceivedBytes(zrinit);
    EXPECT_EQ(session::state().protocolChoice, -1);
    EXPECT_FALSE(watch.autoStartedUploadDeclined());
    session::closeLine();
}
