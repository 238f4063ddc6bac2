// The built-in modem's command mode, results and call handling, on a scripted far side and a
// clock the test moves.
#include "platform/desktop/hayes_modem.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/desktop/hayes_commands.h"
#include "platform/desktop/modem_target.h"

using platform::host::HayesCommand;
using platform::host::HayesModem;
using platform::host::ModemLink;
using platform::host::ModemTarget;
using platform::host::parseHayesCommands;

namespace {

// A far side the test steers: it records calls and bytes, and stands where the test puts it.
struct ScriptedLink : ModemLink {
    struct Record {
        std::vector<ModemTarget> calls;
        int hangUps = 0;
        std::string sent;
        std::string toDeliver;
        State state = State::Idle;
    };
    explicit ScriptedLink(Record& r) : record(r) {}
    void call(const ModemTarget& target) override {
        record.calls.push_back(target);
        record.state = State::Calling;
    }
    State advance() override { return record.state; }
    size_t take(uint8_t* buffer, size_t count) override {
        size_t n = std::min(count, record.toDeliver.size());
        std::copy_n(record.toDeliver.begin(), n, buffer);
        record.toDeliver.erase(0, n);
        return n;
    }
    size_t waitingToTake() const override { return record.toDeliver.size(); }
    size_t give(const uint8_t* bytes, size_t count) override {
        record.sent.append(reinterpret_cast<const char*>(bytes), count);
        return count;
    }
    size_t waitingToSend() const override { return 0; }
    void discardReceived() override { record.toDeliver.clear(); }
    void hangUp() override {
        ++record.hangUps;
        record.state = State::Idle;
    }
    int descriptor() const override { return -1; }
    Record& record;
};

class ModemTest : public ::testing::Test {
  protected:
    ModemTest()
        : modem(
              std::make_unique<ScriptedLink>(far),
              {{"555-1234", "telnet://bbs.example.org:2323"}, {"RAWBOARD", "raw://10.0.0.5:5000"}},
              [this] { return now; }) {
        modem.setSpeed(2400);
    }
    void type(const std::string& text) {
        modem.write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    }
    std::string output() {
        std::string text;
        uint8_t buffer[512];
        int got;
        while ((got = modem.read(buffer, sizeof buffer)) > 0) {
            text.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        }
        return text;
    }
    void pass(int64_t ms) {
        now += ms;
        modem.service();
    }
    // Dials with the default five-second hold and lets the far end answer.
    void connect() {
        type("ATE0\r");
        type("ATDT 555-1234\r");
        far.state = ModemLink::State::Connected;
        pass(5000);
        ASSERT_EQ(output(), "ATE0\r\r\nOK\r\n\r\nCONNECT 2400\r\n");
        ASSERT_TRUE(modem.inDataMode());
    }

    ScriptedLink::Record far;
    int64_t now = 1'000'000;
    HayesModem modem;
};

TEST(HayesCommands, ReadsWholeLinesOrRejectsThem) {
    using Kind = HayesCommand::Kind;
    struct Case {
        const char* line;
        std::vector<Kind> kinds;  // empty: the line is refused
    };
    const Case cases[] = {
        {"", {}},
        {"H0M1&D0&C1", {Kind::HangUp, Kind::Accepted, Kind::Accepted, Kind::Accepted}},
        {"e0 v1 q0", {Kind::Echo, Kind::Verbose, Kind::Quiet}},
        {"ZS0=0S7?&FI4O",
         {Kind::Reset, Kind::SetRegister, Kind::QueryRegister, Kind::FactoryReset, Kind::Identify,
          Kind::Online}},
        {"X4L2&K3&W&Y0B1N1W2",
         {Kind::Accepted, Kind::Accepted, Kind::Accepted, Kind::Accepted, Kind::Accepted,
          Kind::Accepted, Kind::Accepted, Kind::Accepted}},
        {"E2", {}},
        {"S38=1", {}},
        {"S7=256", {}},
        {"S7", {}},
        {"J", {}},
        {"&", {}},
        {"&Z", {}},
        {"M1234", {}},
        {"D", {}},
        {"DT ;", {}},
    };
    for (const Case& c : cases) {
        auto commands = parseHayesCommands(c.line);
        if (c.kinds.empty() && std::string(c.line) != "") {
            EXPECT_FALSE(commands.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(commands.has_value()) << c.line;
        std::vector<Kind> kinds;
        for (const HayesCommand& command : *commands) kinds.push_back(command.kind);
        EXPECT_EQ(kinds, c.kinds) << c.line;
    }
}

TEST(HayesCommands, DialTakesTheRestOfTheLineWithoutItsToneMark) {
    struct Case {
        const char* line;
        const char* dial;
    };
    const Case cases[] = {
        {"DT 555-1234", "555-1234"},         {"M1DP 555 1234;", "5551234"},
        {"Dtelnet://h:23", "telnet://h:23"}, {"DTtelnet://h:23", "telnet://h:23"},
        {"DTraw://h:5 E0", "raw://h:5E0"},   {"D127.0.0.1:2323", "127.0.0.1:2323"},
    };
    for (const Case& c : cases) {
        auto commands = parseHayesCommands(c.line);
        ASSERT_TRUE(commands.has_value()) << c.line;
        ASSERT_EQ(commands->back().kind, HayesCommand::Kind::Dial) << c.line;
        EXPECT_EQ(commands->back().dial, c.dial) << c.line;
    }
}

TEST(ModemTargets, ReadsTheTargetForms) {
    using Kind = ModemTarget::Kind;
    struct Case {
        const char* text;
        bool valid;
        ModemTarget target;
    };
    const Case cases[] = {
        {"bbs.example.org", true, {Kind::Telnet, "bbs.example.org", 23}},
        {"bbs.example.org:2323", true, {Kind::Telnet, "bbs.example.org", 2323}},
        {"TELNET://127.0.0.1:65535/", true, {Kind::Telnet, "127.0.0.1", 65535}},
        {"raw://10.0.0.5:5000", true, {Kind::Raw, "10.0.0.5", 5000}},
        {"[::1]:2323", true, {Kind::Telnet, "::1", 2323}},
        {"ssh://bbs.example.org", true, {Kind::Ssh, "bbs.example.org", 22}},
        {"SSH://guest@bbs.example.org:2222",
         true,
         {Kind::Ssh, "bbs.example.org", 2222, {}, "guest"}},
        {"ssh://j.doe_1@[::1]:22", true, {Kind::Ssh, "::1", 22, {}, "j.doe_1"}},
        {"rlogin://sysop@10.0.0.5", true, {Kind::Rlogin, "10.0.0.5", 513, {}, "sysop"}},
        {"rlogin://10.0.0.5:1513", true, {Kind::Rlogin, "10.0.0.5", 1513}},
        {"ssh://guest@bbs.example.org:2222?ansi&utf8",
         true,
         {Kind::Ssh,
          "bbs.example.org",
          2222,
          {platform::TerminalMode::Ansi, platform::CharacterSet::Utf8},
          "guest"}},
        {"raw://10.0.0.5", false, {}},
        {"ftp://host", false, {}},
        {"host:0", false, {}},
        {"host:65536", false, {}},
        {"host:23x", false, {}},
        {"::1", false, {}},
        {"5551234", false, {}},  // a phone number, not the address 0.84.193.210
        {"555-1234", false, {}},
        {"bad host", false, {}},
        {"", false, {}},
        {"telnet://user@host", false, {}},  // telnet and raw targets name no user
        {"user@host", false, {}},
        {"ssh://@host", false, {}},
        {"ssh://-oProxyCommand@host", false, {}},  // never an option to anything
        {"ssh://a b@host", false, {}},
        {"ssh://a@b@host", false, {}},
        {"ssh://user@", false, {}},
        {"ssh://user@host:0", false, {}},
    };
    for (const Case& c : cases) {
        auto target = platform::host::parseModemTarget(c.text);
        EXPECT_EQ(target.has_value(), c.valid) << c.text;
        if (c.valid && target) {
            EXPECT_EQ(*target, c.target) << c.text;
        }
    }
    const std::map<std::string, std::string> numbers = {{"555-1234", "raw://10.0.0.5:5000"},
                                                        {"MyBoard", "bbs.example.org:2323"}};
    EXPECT_EQ(platform::host::targetForDialString(" 555-1234", numbers)->port, 5000);
    EXPECT_EQ(platform::host::targetForDialString("MYBOARD", numbers)->host, "bbs.example.org");
    EXPECT_EQ(platform::host::targetForDialString("other.example.org", numbers)->port, 23);
    EXPECT_FALSE(platform::host::targetForDialString("555-9999", numbers).has_value());
}

TEST(ModemResults, HaveTheirWordsAndNumbers) {
    using platform::host::ModemResult;
    struct Case {
        ModemResult result;
        int32_t speed;
        const char* words;
        int number;
    };
    const Case cases[] = {
        {ModemResult::Ok, 2400, "OK", 0},
        {ModemResult::Connect, 2400, "CONNECT 2400", 10},
        {ModemResult::Connect, 1200, "CONNECT 1200", 5},
        {ModemResult::Connect, 9600, "CONNECT 9600", 12},
        {ModemResult::Connect, 115200, "CONNECT 115200", 1},
        {ModemResult::NoCarrier, 2400, "NO CARRIER", 3},
        {ModemResult::Error, 2400, "ERROR", 4},
        {ModemResult::Busy, 2400, "BUSY", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::host::modemResultWords(c.result, c.speed), c.words);
        EXPECT_EQ(platform::host::modemResultNumber(c.result, c.speed), c.number) << c.words;
    }
}

TEST_F(ModemTest, EchoesAndAnswersCommandLines) {
    type("AT\r");
    EXPECT_EQ(output(), "AT\r\r\nOK\r\n");
    type("at&fx4\r");
    EXPECT_EQ(output(), "at&fx4\r\r\nOK\r\n");
    type("ATJ\r");
    EXPECT_EQ(output(), "ATJ\r\r\nERROR\r\n");
    // The dialer's wake-up " \r", noise and a line without AT draw no answer.
    type(" \rxyz\r\r");
    EXPECT_EQ(output(), " \rxyz\r\r");
    type("ATE0\r");
    EXPECT_EQ(output(), "ATE0\r\r\nOK\r\n");
    type("ATX\bS7=45S7?\r");  // a mistake taken back with backspace
    EXPECT_EQ(output(), "\r\n045\r\n\r\nOK\r\n");
    type("A/");
    EXPECT_EQ(output(), "\r\n045\r\n\r\nOK\r\n");
    type("ATV0\r");
    EXPECT_EQ(output(), "0\r");
    type("ATS99?\r");
    EXPECT_EQ(output(), "4\r");
    type("ATQ1\r");
    type("ATJ\r");
    EXPECT_EQ(output(), "");
    type("ATZ\r");  // back to echo, words and results
    EXPECT_EQ(output(), "\r\nOK\r\n");
    type("ATS6?\r");
    EXPECT_EQ(output(), "ATS6?\r\r\n003\r\n\r\nOK\r\n");
    type("ATI\r");
    EXPECT_NE(output().find("built-in modem"), std::string::npos);
    type("ATO\r");  // no call to return to
    EXPECT_EQ(output(), "ATO\r\r\nNO CARRIER\r\n");
    type("AT" + std::string(300, 'M') + "\r");
    EXPECT_NE(output().find("ERROR"), std::string::npos);
}

TEST_F(ModemTest, HoldsTheDialResultThenConnectsAndCarriesBytes) {
    type("ATE0\r");
    type("ATDT 555-1234\r");
    ASSERT_EQ(far.calls.size(), 1u);
    EXPECT_EQ(far.calls[0], (ModemTarget{ModemTarget::Kind::Telnet, "bbs.example.org", 2323}));
    far.state = ModemLink::State::Connected;
    far.toDeliver = "Welcome";
    // The program's dialer drops what comes in the first 3 s after the dial command and listens
    // from then on: the result comes a fifth of a second after that.
    pass(3199);
    EXPECT_EQ(output(), "ATE0\r\r\nOK\r\n");
    EXPECT_FALSE(modem.carrierDetected());
    pass(1);
    EXPECT_EQ(output(), "\r\nCONNECT 2400\r\nWelcome");
    EXPECT_TRUE(modem.carrierDetected());
    type("ATH\r+\xff");  // in data mode everything goes to the far end
    EXPECT_EQ(far.sent, "ATH\r+\xff");
    EXPECT_EQ(output(), "");

    // The far end hangs up: what it sent last still arrives, then NO CARRIER.
    far.toDeliver = "Bye";
    far.state = ModemLink::State::Closed;
    EXPECT_EQ(output(), "Bye\r\nNO CARRIER\r\n");
    EXPECT_FALSE(modem.carrierDetected());
    type("AT\r");
    EXPECT_EQ(output(), "\r\nOK\r\n");
}

TEST_F(ModemTest, AnswersBusyWhenTheCallFails) {
    type("ATE0S6=0\r");
    output();
    // Refused, unreachable or a name that does not resolve.
    type("ATDRAWBOARD\r");
    EXPECT_EQ(far.calls.back().kind, ModemTarget::Kind::Raw);
    far.state = ModemLink::State::Failed;
    pass(0);
    EXPECT_EQ(output(), "\r\nBUSY\r\n");  // a link that cannot tell why: the result alone

    // Still calling when S7 runs out.
    type("ATS7=30DT 555-1234\r");
    pass(29'999);
    EXPECT_EQ(output(), "");
    const int hangUpsBefore = far.hangUps;
    pass(1);
    EXPECT_EQ(output(), "\r\nno answer within 30 s\r\n\r\nBUSY\r\n");
    EXPECT_GT(far.hangUps, hangUpsBefore);

    // A number with no entry names nothing to call.
    const size_t callsBefore = far.calls.size();
    type("ATDT 555-0000\r");
    pass(0);
    EXPECT_EQ(output(), "\r\nno such number in the [numbers] of machine.ini\r\n\r\nBUSY\r\n");
    // Under ATV0 the result stands alone.
    type("ATV0DT 555-0000\r");
    pass(0);
    EXPECT_EQ(output(), "7\r");
    EXPECT_EQ(far.calls.size(), callsBefore);
}

TEST_F(ModemTest, AKeyWhileDiallingAbandonsTheCall) {
    type("ATE0\r");
    type("ATDT 555-1234\r\n");  // a line feed after the dial line is no key
    output();
    EXPECT_EQ(far.hangUps, 0);
    // The dialer's cancel: "ATH0" without a carriage return.
    type("ATH0");
    EXPECT_EQ(output(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(far.hangUps, 1);
    far.state = ModemLink::State::Connected;
    pass(10'000);
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(modem.carrierDetected());
    // The rest of the cancel and the next dial's " \r" draw no answer.
    type(" \r");
    EXPECT_EQ(output(), "");
}

TEST_F(ModemTest, EscapesToCommandModeOnlyWithTheGuardTimes) {
    connect();
    // Without a second of silence before it, "+++" is data.
    type("x");
    pass(500);
    type("+++");
    pass(2000);
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(modem.inDataMode());
    // Four pluses, or a byte within the second after them, are data too.
    type("++++");
    pass(2000);
    type("+++");
    pass(500);
    type("y");
    pass(2000);
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(modem.inDataMode());
    EXPECT_EQ(far.sent, "x++++++++++y");

    // Silence, "+++", silence: command mode, and the call stays up.
    type("+");
    pass(100);
    type("++");
    pass(999);
    EXPECT_EQ(output(), "");
    pass(1);
    EXPECT_EQ(output(), "\r\nOK\r\n");
    EXPECT_FALSE(modem.inDataMode());
    EXPECT_TRUE(modem.carrierDetected());
    far.toDeliver = "held";
    type("ATO\r");
    EXPECT_EQ(output(), "\r\nCONNECT 2400\r\nheld");
    type("data");
    EXPECT_EQ(far.sent, "x++++++++++y+++data");

    pass(1000);
    type("+++");
    pass(1000);
    EXPECT_EQ(output(), "\r\nOK\r\n");
    const int hangUpsBefore = far.hangUps;
    type("ATH\r");
    EXPECT_EQ(output(), "\r\nOK\r\n");
    EXPECT_EQ(far.hangUps, hangUpsBefore + 1);
    EXPECT_FALSE(modem.carrierDetected());
}

TEST_F(ModemTest, GuardTimeFollowsS12AndTheEscapeCharacterS2) {
    type("ATS12=10S2=42\r");  // a fifth of a second, '*'
    output();
    connect();
    pass(200);
    type("+++");
    pass(200);
    EXPECT_TRUE(modem.inDataMode());
    pass(200);
    type("***");
    pass(199);
    EXPECT_TRUE(modem.inDataMode());
    pass(1);
    EXPECT_FALSE(modem.inDataMode());
}

TEST_F(ModemTest, ClosingDuringACallHangsUp) {
    connect();
    const int hangUpsBefore = far.hangUps;
    modem.hangUp();
    EXPECT_EQ(far.hangUps, hangUpsBefore + 1);
    EXPECT_FALSE(modem.carrierDetected());
}

}  // namespace

TEST_F(ModemTest, ACallKeepsItsTargetsTerminalOptionsWhileItIsUp) {
    using platform::CharacterSet;
    using platform::TerminalMode;
    type("ATE0S6=0\r");
    output();
    type("ATDT bbs.example.org?ansi&utf8\r");
    ASSERT_EQ(far.calls.size(), 1u);
    EXPECT_EQ(far.calls[0].host, "bbs.example.org");
    EXPECT_FALSE(modem.callOptions().mode.has_value());  // not before CONNECT
    far.state = ModemLink::State::Connected;
    pass(0);
    EXPECT_EQ(output(), "\r\nCONNECT 2400\r\n");
    EXPECT_EQ(modem.callOptions().mode, TerminalMode::Ansi);
    EXPECT_EQ(modem.callOptions().characters, CharacterSet::Utf8);
    EXPECT_EQ(modem.callCount(), 1u);
    far.state = ModemLink::State::Closed;
    output();
    EXPECT_FALSE(modem.callOptions().mode.has_value());  // the call is over
    // The next call, of a listed number without options, asks for nothing.
    type("ATDT 555-1234\r");
    far.state = ModemLink::State::Connected;
    pass(0);
    output();
    EXPECT_EQ(modem.callOptions(), platform::host::TargetOptions{});
    EXPECT_EQ(modem.callCount(), 2u);
}
