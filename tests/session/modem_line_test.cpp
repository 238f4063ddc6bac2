#include "session/modem_line.h"

#include <cstdio>

#include "session_fixture.h"

class ModemLine : public SessionFixture {};

TEST_F(ModemLine, OpensTheConfiguredPortWithQueuesSpeedAndFlowControl) {
    configuration().baudText = "9600";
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
    EXPECT_GE(lineHandle(), 0);
    closeLine();
    EXPECT_EQ(lineHandle(), -1);
    EXPECT_FALSE(line.open);
}

TEST_F(ModemLine, SetLineSpeedKeepsTheOtherSettings) {
    auto& line = openScriptedLine(0);
    setLineSpeed(14400);
    EXPECT_EQ(line.settings.speed, 14400);
    EXPECT_TRUE(line.settings.outputWaitsForCts);
    EXPECT_TRUE(line.settings.inputThrottledByRts);
    EXPECT_EQ(lineSettings().speed, 14400);
}

TEST(BuildLineSettings, ReadsTheSettingsTexts) {
    platform::CommSettings s;
    ASSERT_TRUE(buildLineSettings("COM2: 9600,N,8,1", &s));
    EXPECT_EQ(s.speed, 9600);
    EXPECT_EQ(s.parity, 'N');
    ASSERT_TRUE(buildLineSettings("COM1:2400,e,7,2", &s));
    EXPECT_EQ(s.speed, 2400);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.stopBits, 2);
    ASSERT_TRUE(buildLineSettings("COM3: 19200", &s));
    EXPECT_EQ(s.speed, 19200);
    EXPECT_EQ(s.dataBits, 8);

    for (const char* bad :
         {"COM2: ,N,8,1", "COM2: fast,N,8,1", "COM2: 2400,X,8,1", "COM2: 2400,N,9,1",
          "COM2: 2400,N,8,3", "COM2 2400,N,8,1", "COM2: 2400,N,8,1,1", "COM2: 0,N,8,1"}) {
        platform::CommSettings untouched;
        untouched.speed = 1234;
        EXPECT_FALSE(buildLineSettings(bad, &untouched)) << bad;
        EXPECT_EQ(untouched.speed, 1234) << bad;
    }
}

TEST_F(ModemLine, ReadsBytesAndAnswersZeroOnAnEmptyLine) {
    auto& line = openScriptedLine(0);
    EXPECT_FALSE(lineDataAvailable());
    EXPECT_EQ(lineReadByte(), 0);
    comm.feed("OK\r");
    EXPECT_TRUE(lineDataAvailable());
    EXPECT_EQ(lineInput().unreadCount, 3);
    EXPECT_EQ(lineReadByte(), 'O');
    EXPECT_EQ(lineReadByte(), 'K');
    EXPECT_EQ(lineReadByte(), '\r');
    EXPECT_EQ(lineReadByte(), 0);
    EXPECT_EQ(line.reads, 4);  // a refill each time nothing was left unread
}

TEST_F(ModemLine, ABufferFullIsTakenAt255AndTheRestFollows) {
    openScriptedLine(0);
    comm.feed(std::string(300, 'x'));
    ASSERT_TRUE(lineDataAvailable());
    EXPECT_EQ(lineInput().unreadCount, 255);
    for (int i = 0; i < 255; ++i) lineReadByte();
    ASSERT_TRUE(lineDataAvailable());
    EXPECT_EQ(lineInput().unreadCount, 45);
    EXPECT_EQ(lineInput().readPosition, 0);
}

TEST_F(ModemLine, AReadErrorIsClearedAndTheNextPollReadsNormally) {
    auto& line = openScriptedLine(0);
    comm.feed("AB");
    line.readErrorsPending = 1;
    // The bytes that came with the error are kept.
    ASSERT_TRUE(lineDataAvailable());
    EXPECT_EQ(line.errorClears, 1);
    EXPECT_EQ(lineReadByte(), 'A');
    EXPECT_EQ(lineReadByte(), 'B');
    EXPECT_FALSE(lineDataAvailable());
    comm.feed("C");
    ASSERT_TRUE(lineDataAvailable());
    EXPECT_EQ(lineReadByte(), 'C');
    EXPECT_EQ(line.errorClears, 1);
}

TEST_F(ModemLine, SendingAnEmptyTextWritesNothing) {
    auto& line = openScriptedLine(0);
    sendText("");
    EXPECT_EQ(line.writes, 0);
    EXPECT_EQ(yields, 0);
}

TEST_F(ModemLine, AWholeWriteNeedsNoYield) {
    auto& line = openScriptedLine(0);
    sendText("ATDT555\r");
    EXPECT_EQ(writtenText(), "ATDT555\r");
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(yields, 0);
}

TEST_F(ModemLine, PartialWritesAreRetriedFromTheFirstUnwrittenByte) {
    auto& line = openScriptedLine(0);
    line.writeLimit = 3;
    sendText("0123456789");
    EXPECT_EQ(writtenText(), "0123456789");
    EXPECT_EQ(line.writes, 4);  // 3 + 3 + 3 + 1
    EXPECT_EQ(yields, 6);       // before and after each retry
    EXPECT_EQ(line.errorClears, 0);
}

TEST_F(ModemLine, WriteErrorsCountWhatWentOutAndAreCleared) {
    auto& line = openScriptedLine(0);
    line.writeLimit = 4;
    line.writeErrorsPending = 2;
    sendText("0123456789");
    EXPECT_EQ(writtenText(), "0123456789");
    EXPECT_EQ(line.errorClears, 2);
}

TEST_F(ModemLine, AFullQueueIsRetriedWithYieldsUntilItDrains) {
    auto& line = openScriptedLine(0);
    line.refuseAllWrites = true;
    onYield = [&] {
        if (yields == 20) line.refuseAllWrites = false;
    };
    sendText("HELLO");
    EXPECT_EQ(writtenText(), "HELLO");
    // The first write, then one retry between each pair of yields until the queue takes it.
    EXPECT_EQ(line.writes, 12);
}

namespace {

// Reports every message box on standard error, so that a test can read it from a program that
// has ended.
class ReportingDesktop : public platform::ScriptedDesktop {
  public:
    platform::MessageAnswer messageBox(const std::string& text, const std::string& caption,
                                       platform::MessageIcon icon,
                                       platform::MessageButtons buttons) override {
        std::fprintf(stderr, "box[%s|%s|%s]\n", text.c_str(), caption.c_str(),
                     icon == platform::MessageIcon::Stop ? "stop" : "other");
        return ScriptedDesktop::messageBox(text, caption, icon, buttons);
    }
};

}  // namespace

TEST(ModemLineDeathTest, APortThatCannotBeOpenedEndsTheProgramWithCodeZero) {
    EXPECT_EXIT(
        {
            ReportingDesktop desktop;
            platform::ScriptedCommPorts comm;
            comm.onlyAllow({"COM1"});
            platform::Services services;
            services.comm = &comm;
            services.desktop = &desktop;
            platform::install(services);
            openLine(1);
            std::fprintf(stderr, "still running\n");
        },
        ::testing::ExitedWithCode(0), "box\\[Error trying to initialize COM2\\|\\|stop\\]");
}
