/*
 * Runs the session's serial line functions against a scripted port: opening, speed changes,
 * buffered reading, sending with retries, and the stop when a port cannot be had. Most tests open
 * the line through the fixture, which hands back the scripted port's record. A test then feeds
 * bytes or sets limits and pending errors, calls the session function, and checks the outcome
 * together with the port's own counters. The settings parser is tested alone, on texts only.
 */
#include "session/modem_line.h"

#include <cstdio>

#include "session/configuration.h"
#include "session/program_stop.h"
#include "session_fixture.h"

class ModemLine : public SessionFixture {};

TEST_F(ModemLine, OpensTheConfiguredPortWithQueuesSpeedAndFlowControl) {
    session::configuration().baudText = "9600";
    // The index counts from zero and the port names from one, so index 1 is COM2.
    auto& line = openScriptedLine(1);
    EXPECT_EQ(line.name, "COM2");
    EXPECT_EQ(line.receiveQueueSize, 4096);
    EXPECT_EQ(line.transmitQueueSize, 2048);
    EXPECT_EQ(line.settings.speed, 9600);
    EXPECT_EQ(line.settings.parity, 'N');
    EXPECT_EQ(line.settings.dataBits, 8);
    EXPECT_EQ(line.settings.stopBits, 1);
    EXPECT_TRUE(line.settings.outputWaitsForCts);
    EXPECT_TRUE(line.settings.inputThrottledByRts);
    EXPECT_GE(session::lineHandle(), 0);
    // The fixture's teardown calls closeLine again, so here it also meets a line that is already
    // closed.
    session::closeLine();
    EXPECT_EQ(session::lineHandle(), -1);
    EXPECT_FALSE(line.open);
}

TEST_F(ModemLine, SetLineSpeedKeepsTheOtherSettings) {
    auto& line = openScriptedLine(0);
    session::setLineSpeed(14400);
    EXPECT_EQ(line.settings.speed, 14400);
    EXPECT_TRUE(line.settings.outputWaitsForCts);
    EXPECT_TRUE(line.settings.inputThrottledByRts);
    EXPECT_EQ(session::lineSettings().speed, 14400);
}

TEST(BuildLineSettings, ReadsTheSettingsTexts) {
    platform::CommSettings s;
    ASSERT_TRUE(session::buildLineSettings("COM2: 9600,N,8,1", &s));
    EXPECT_EQ(s.speed, 9600);
    EXPECT_EQ(s.parity, 'N');
    ASSERT_TRUE(session::buildLineSettings("COM1:2400,e,7,2", &s));
    EXPECT_EQ(s.speed, 2400);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.stopBits, 2);
    // Only the speed is given. The record still holds 7 data bits from the call before, so reading
    // 8 shows that omitted fields are set to defaults rather than left alone.
    ASSERT_TRUE(session::buildLineSettings("COM3: 19200", &s));
    EXPECT_EQ(s.speed, 19200);
    EXPECT_EQ(s.dataBits, 8);

    // Each text breaks one rule: no speed, a speed that is no number, an unknown parity, 9 data
    // bits, 3 stop bits, no colon, a field too many, and a speed of zero.
    for (const char* bad :
         {"COM2: ,N,8,1", "COM2: fast,N,8,1", "COM2: 2400,X,8,1", "COM2: 2400,N,9,1",
          "COM2: 2400,N,8,3", "COM2 2400,N,8,1", "COM2: 2400,N,8,1,1", "COM2: 0,N,8,1"}) {
        platform::CommSettings untouched;
        // The marker 1234 shows that a refused text changes nothing, even when a valid speed comes
        // before the bad field, as in 2400,N,9,1.
        untouched.speed = 1234;
        EXPECT_FALSE(session::buildLineSettings(bad, &untouched)) << bad;
        EXPECT_EQ(untouched.speed, 1234) << bad;
    }
}

TEST_F(ModemLine, ReadsBytesAndAnswersZeroOnAnEmptyLine) {
    auto& line = openScriptedLine(0);
    EXPECT_FALSE(session::lineDataAvailable());
    // Zero is also a byte that can arrive, so this result alone cannot tell an empty line from
    // data; lineDataAvailable can.
    EXPECT_EQ(session::lineReadByte(), 0);
    comm.feed("OK\r");
    EXPECT_TRUE(session::lineDataAvailable());
    EXPECT_EQ(session::lineInput().unreadCount, 3);
    EXPECT_EQ(session::lineReadByte(), 'O');
    EXPECT_EQ(session::lineReadByte(), 'K');
    EXPECT_EQ(session::lineReadByte(), '\r');
    EXPECT_EQ(session::lineReadByte(), 0);
    // The four are the poll and the read on the empty line, the poll that fetched all three bytes,
    // and the last read.
    EXPECT_EQ(line.reads, 4);  // a refill each time nothing was left unread
}

TEST_F(ModemLine, ABufferFullIsTakenAt255AndTheRestFollows) {
    openScriptedLine(0);
    comm.feed(std::string(300, 'x'));
    ASSERT_TRUE(session::lineDataAvailable());
    EXPECT_EQ(session::lineInput().unreadCount, 255);
    // A refill comes only when nothing is left unread, so all 255 must be consumed before the
    // other 300 - 255 = 45 arrive.
    for (int i = 0; i < 255; ++i) session::lineReadByte();
    ASSERT_TRUE(session::lineDataAvailable());
    EXPECT_EQ(session::lineInput().unreadCount, 45);
    EXPECT_EQ(session::lineInput().readPosition, 0);
}

TEST_F(ModemLine, AReadErrorIsClearedAndTheNextPollReadsNormally) {
    auto& line = openScriptedLine(0);
    comm.feed("AB");
    line.readErrorsPending = 1;
    // The bytes that came with the error are kept.
    ASSERT_TRUE(session::lineDataAvailable());
    EXPECT_EQ(line.errorClears, 1);
    EXPECT_EQ(session::lineReadByte(), 'A');
    EXPECT_EQ(session::lineReadByte(), 'B');
    EXPECT_FALSE(session::lineDataAvailable());
    comm.feed("C");
    ASSERT_TRUE(session::lineDataAvailable());
    EXPECT_EQ(session::lineReadByte(), 'C');
    EXPECT_EQ(line.errorClears, 1);
}

TEST_F(ModemLine, SendingAnEmptyTextWritesNothing) {
    auto& line = openScriptedLine(0);
    session::sendText("");
    EXPECT_EQ(line.writes, 0);
    EXPECT_EQ(yields, 0);
}

TEST_F(ModemLine, AWholeWriteNeedsNoYield) {
    auto& line = openScriptedLine(0);
    session::sendText("ATDT555\r");
    EXPECT_EQ(writtenText(), "ATDT555\r");
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(yields, 0);
}

TEST_F(ModemLine, PartialWritesAreRetriedFromTheFirstUnwrittenByte) {
    auto& line = openScriptedLine(0);
    line.writeLimit = 3;
    session::sendText("0123456789");
    EXPECT_EQ(writtenText(), "0123456789");
    EXPECT_EQ(line.writes, 4);  // 3 + 3 + 3 + 1
    EXPECT_EQ(yields, 6);       // before and after each retry
    // A short write is no error, so there is nothing to clear.
    EXPECT_EQ(line.errorClears, 0);
}

TEST_F(ModemLine, WriteErrorsCountWhatWentOutAndAreCleared) {
    auto& line = openScriptedLine(0);
    line.writeLimit = 4;
    line.writeErrorsPending = 2;
    session::sendText("0123456789");
    // The text must arrive exactly once: bytes accepted by a write that reports an error are not
    // sent again.
    EXPECT_EQ(writtenText(), "0123456789");
    EXPECT_EQ(line.errorClears, 2);
}

TEST_F(ModemLine, AFullQueueIsRetriedWithYieldsUntilItDrains) {
    auto& line = openScriptedLine(0);
    line.refuseAllWrites = true;
    // The hook runs while sendText is still waiting. Without yields in its loop nothing would lift
    // the refusal.
    onYield = [&] {
        if (yields == 20) line.refuseAllWrites = false;
    };
    session::sendText("HELLO");
    EXPECT_EQ(writtenText(), "HELLO");
    // The first write, then one retry between each pair of yields until the queue takes it.
    EXPECT_EQ(line.writes, 12);
}

TEST_F(ModemLine, APortThatCannotBeOpenedSaysSoAndStopsTheProgramWithCodeZero) {
    comm.onlyAllow({"COM1"});
    try {
        session::openLine(1);
        ADD_FAILURE() << "the program went on without its line";
    } catch (const session::ProgramStop& stop) {
        EXPECT_EQ(stop.exitCode, 0);
        EXPECT_FALSE(stop.runTimeError);
    }
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text, "Error trying to initialize COM2");
    EXPECT_EQ(desktop.shownBoxes[0].icon, platform::MessageIcon::Stop);
}
