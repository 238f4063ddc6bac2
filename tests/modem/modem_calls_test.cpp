// The built-in modem calling real servers on 127.0.0.1: Debian's telnet server in front of a
// board program, and plain TCP listeners for raw:// targets.
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <thread>

#include "platform/desktop/hayes_modem.h"
#include "platform/desktop/machine_file.h"
#include "platform/desktop/posix_comm_ports.h"
#include "platform/desktop/tcp_modem_link.h"
#include "tests/interop/interop_support.h"
#include "tests/modem/board_servers.h"

using modemtest::BoardServer;
using modemtest::waitUntil;
using modemtest::writeScript;
using namespace std::chrono_literals;

namespace {

// Every byte value, four times over: what the boards send and what we send them.
std::string everyByte() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    }
    return bytes;
}

// A board that sends every byte value, then keeps the 1024 bytes it is sent in got.bin and
// hangs up. Under the telnet server its terminal is first put in raw mode without echo.
std::filesystem::path everyByteBoard(const std::filesystem::path& dir, bool onATerminal) {
    writeScript(dir / "board.py",
                "import os, select, sys, time\n"
                "out = bytes(range(256)) * 4\n"
                "sys.stdout.buffer.write(out); sys.stdout.flush()\n"
                "got = b''\n"
                "end = time.time() + 20\n"
                "while len(got) < 1024 and time.time() < end:\n"
                "    if select.select([0], [], [], 0.5)[0]:\n"
                "        chunk = os.read(0, 4096)\n"
                "        if not chunk: break\n"
                "        got += chunk\n"
                "open('" +
                    (dir / "got.part").string() +
                    "', 'wb').write(got)\n"
                    "os.rename('" +
                    (dir / "got.part").string() + "', '" + (dir / "got.bin").string() + "')\n");
    return writeScript(dir / "board.sh", std::string("#!/bin/sh\n") +
                                             (onATerminal ? "stty raw -echo\n" : "") +
                                             "exec python3 " + (dir / "board.py").string() + "\n");
}

// The program's side: COM1 on the built-in modem, read and written as the program does.
class ModemLine {
  public:
    explicit ModemLine(std::map<std::string, std::string> numbers = {})
        : ports_({{"COM1", "modem"}}, std::move(numbers)) {
        handle_ = ports_.open("COM1", 4096, 2048);
        platform::CommSettings settings;
        settings.speed = 2400;
        ports_.setState(handle_, settings);
    }
    ~ModemLine() { ports_.close(handle_); }
    bool ok() const { return handle_ >= 0; }
    void send(const std::string& text) {
        size_t sent = 0;
        waitUntil(10s, [&] {
            int put = ports_.write(handle_, reinterpret_cast<const uint8_t*>(text.data()) + sent,
                                   static_cast<int>(text.size() - sent));
            sent += static_cast<size_t>(put > 0 ? put : 0);
            return sent == text.size();
        });
    }
    // Reads until what was read holds wanted, or the time is up; answers all that was read.
    std::string readUntil(const std::string& wanted, std::chrono::milliseconds limit) {
        waitUntil(limit, [&] {
            pump();
            return received_.find(wanted) != std::string::npos;
        });
        std::string all;
        all.swap(received_);
        return all;
    }
    void pump() {
        uint8_t buffer[4096];
        int got;
        while ((got = ports_.read(handle_, buffer, sizeof buffer)) > 0) {
            received_.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        }
    }
    bool carrier() { return ports_.modem(handle_)->carrierDetected(); }
    // No echo, and the result of a dial as soon as the call stands.
    void quickSettings() {
        send("ATE0S6=0\r");
        ASSERT_NE(readUntil("OK\r\n", 5s).find("OK"), std::string::npos);
    }

  private:
    platform::host::PosixCommPorts ports_;
    int handle_ = -1;
    std::string received_;
};

class ModemCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!interop::haveProgram("socat") || !interop::haveProgram("python3") ||
            !std::filesystem::exists(modemtest::telnetServer)) {
            GTEST_SKIP() << "needs socat, python3 and " << modemtest::telnetServer;
        }
    }
    interop::TempDir temp{"zarn-modem"};
};

void exchangeEveryByte(ModemLine& line, const std::string& dialCommand,
                       const std::filesystem::path& dir) {
    line.quickSettings();
    line.send(dialCommand);
    const std::string connect = "\r\nCONNECT 2400\r\n";
    std::string got = line.readUntil(connect + everyByte(), 15s);
    ASSERT_EQ(got.substr(0, connect.size()), connect);
    EXPECT_EQ(got.substr(connect.size()), everyByte());
    EXPECT_TRUE(line.carrier());

    line.send(everyByte());
    ASSERT_TRUE(waitUntil(15s, [&] { return std::filesystem::exists(dir / "got.bin"); }));
    std::vector<uint8_t> arrived = interop::readFile(dir / "got.bin");
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), everyByte());

    // The board has hung up: NO CARRIER, and nothing else came (no echo of what we sent).
    EXPECT_EQ(line.readUntil("NO CARRIER", 15s), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(line.carrier());
    line.send("AT\r");
    EXPECT_EQ(line.readUntil("OK", 5s), "\r\nOK\r\n");
}

TEST_F(ModemCalls, EveryByteValuePassesBothWaysThroughTheTelnetServer) {
    BoardServer server(BoardServer::Kind::Telnet, everyByteBoard(temp.path(), true), temp.path());
    ASSERT_TRUE(server.ok());
    ModemLine line;
    ASSERT_TRUE(line.ok());
    exchangeEveryByte(line, "ATDT " + server.telnetTarget() + "\r", temp.path());
}

TEST_F(ModemCalls, EveryByteValuePassesBothWaysToARawBoardNamedInTheNumbers) {
    BoardServer server(BoardServer::Kind::Raw, everyByteBoard(temp.path(), false), temp.path());
    ASSERT_TRUE(server.ok());
    ModemLine line({{"RawBoard", server.rawTarget()}});
    ASSERT_TRUE(line.ok());
    exchangeEveryByte(line, "ATDT RAWBOARD\r", temp.path());
}

TEST_F(ModemCalls, AFirstStartWithoutSerialHardwareHasAModemOnCom1) {
    platform::host::MachineFile machine = platform::host::loadMachineFile(temp.path());
    platform::host::PosixCommPorts ports(machine.deviceByPort, machine.modemNumbers);
    const int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    const std::string init = "ATH0M1&D0&C1\r";
    EXPECT_EQ(ports.write(handle, reinterpret_cast<const uint8_t*>(init.data()),
                          static_cast<int>(init.size())),
              static_cast<int>(init.size()));
    std::string answer(64, '\0');
    answer.resize(static_cast<size_t>(ports.read(handle, reinterpret_cast<uint8_t*>(answer.data()),
                                                 static_cast<int>(answer.size()))));
    EXPECT_EQ(answer, init + "\r\nOK\r\n");
    EXPECT_EQ(ports.open("COM1", 4096, 2048), -2);  // already open
    ports.close(handle);
}

TEST_F(ModemCalls, RefusedPortAndUnknownNumberAnswerBusy) {
    ModemLine line;
    ASSERT_TRUE(line.ok());
    line.quickSettings();
    const uint16_t closedPort = modemtest::freeLoopbackPort();
    line.send("ATDT 127.0.0.1:" + std::to_string(closedPort) + "\r");
    EXPECT_EQ(line.readUntil("BUSY", 10s), "\r\nconnection refused\r\n\r\nBUSY\r\n");
    line.send("ATDT 555-0000\r");  // listed nowhere
    EXPECT_EQ(line.readUntil("BUSY", 10s),
              "\r\nno such number in the [numbers] of machine.ini\r\n\r\nBUSY\r\n");
    EXPECT_FALSE(line.carrier());
}

TEST_F(ModemCalls, ASlowOrFailingLookupNeverHoldsTheProgramUp) {
    // A lookup that takes its time and then finds nothing, as a dead name server does.
    auto slowFailure = [](const std::string&, uint16_t,
                          std::vector<platform::host::TcpModemLink::Address>*) -> int {
        std::this_thread::sleep_for(4000ms);
        return EAI_NONAME;
    };
    auto steadyMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    platform::host::HayesModem modem(std::make_unique<platform::host::TcpModemLink>(slowFailure),
                                     {}, steadyMs);
    auto longestCall = 0ms;
    auto run = [&](const std::string& text, const std::string& wanted) {
        std::string got;
        modem.write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
        waitUntil(10s, [&] {
            uint8_t buffer[256];
            auto before = std::chrono::steady_clock::now();
            int n = modem.read(buffer, sizeof buffer);
            longestCall =
                std::max(longestCall, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - before));
            if (n > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            return got.find(wanted) != std::string::npos;
        });
        return got;
    };
    EXPECT_EQ(run("ATE0S6=0\r", "OK\r\n"), "ATE0S6=0\r\r\nOK\r\n");
    EXPECT_EQ(run("ATDT nosuch.example.org\r", "BUSY"), "\r\nhost not found\r\n\r\nBUSY\r\n");
    // With S7 at one second the call gives up before the lookup ends.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("ATS7=1DT nosuch.example.org\r", "BUSY"),
              "\r\nno answer within 1 s\r\n\r\nBUSY\r\n");
    // Bounds with room for a loaded machine, well short of the 4 s lookup.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    EXPECT_LT(longestCall, 500ms);
}

TEST_F(ModemCalls, EscapeThenHangUpEndsTheCallAtTheServer) {
    writeScript(temp / "board.sh",
                "#!/bin/sh\n"
                "stty raw -echo\n"
                "trap '' HUP\n"
                // The server may start the board before the window size it was sent has been
                // applied to the terminal; the board looks again for a moment, as a program
                // waiting for its first SIGWINCH would.
                "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
                "  [ \"$(stty size)\" != \"0 0\" ] && break; sleep 0.2\n"
                "done\n"
                "printf \"READY $TERM $(stty size)|\"\n"
                "cat > /dev/null\n"
                "echo closed > " +
                    (temp / "closed").string() + "\n");
    BoardServer server(BoardServer::Kind::Telnet, temp / "board.sh", temp.path());
    ASSERT_TRUE(server.ok());
    ModemLine line;
    ASSERT_TRUE(line.ok());
    line.quickSettings();
    line.send("ATS12=25DT" + server.telnetTarget() + "\r");  // guard time half a second
    // The server learnt the terminal type and the window size from the telnet options.
    const std::string greeting = line.readUntil("|", 15s);
    ASSERT_NE(greeting.find("CONNECT 2400\r\nREADY"), std::string::npos) << greeting;
    EXPECT_NE(greeting.find("READY ansi 24 80|"), std::string::npos) << greeting;
    std::this_thread::sleep_for(600ms);
    line.send("+++");
    EXPECT_EQ(line.readUntil("OK", 5s), "\r\nOK\r\n");
    EXPECT_TRUE(line.carrier());
    EXPECT_FALSE(std::filesystem::exists(temp / "closed"));
    line.send("ATH\r");
    EXPECT_EQ(line.readUntil("OK", 5s), "\r\nOK\r\n");
    EXPECT_FALSE(line.carrier());
    EXPECT_TRUE(waitUntil(10s, [&] { return std::filesystem::exists(temp / "closed"); }));
}

// Ctrl+C to a board whose terminal takes it as an interrupt: the server flushes its output and
// sends the telnet Data Mark as urgent data. It is a telnet command, never a byte on the screen
// (it used to arrive as a stray 0xF2, "≥").
TEST_F(ModemCalls, AnInterruptsUrgentDataMarkNeverReachesTheScreen) {
    writeScript(temp / "board.sh",
                "#!/bin/sh\n"
                "trap 'printf \"INTERRUPTED|\"' INT\n"
                "printf 'READY|'\n"
                "while :; do sleep 1; done\n");
    BoardServer server(BoardServer::Kind::Telnet, temp / "board.sh", temp.path());
    ASSERT_TRUE(server.ok());
    ModemLine line;
    ASSERT_TRUE(line.ok());
    line.quickSettings();
    line.send("ATDT" + server.telnetTarget() + "\r");
    ASSERT_NE(line.readUntil("READY|", 15s).find("READY|"), std::string::npos);
    line.send("\x03");
    const std::string after = line.readUntil("INTERRUPTED|", 10s);
    EXPECT_NE(after.find("INTERRUPTED|"), std::string::npos) << after;
    EXPECT_EQ(after.find('\xf2'), std::string::npos) << after;
    line.send("+++");
    line.readUntil("OK", 5s);
    line.send("ATH\r");
    line.readUntil("OK", 5s);
}

// Zmodem through zarnxfer --dial against lrzsz behind the telnet server.
TEST_F(ModemCalls, ZmodemDownloadFromSzBehindTheTelnetServer) {
    if (!interop::haveProgram("sz")) GTEST_SKIP() << "needs lrzsz";
    std::filesystem::create_directories(temp / "board");
    std::filesystem::create_directories(temp / "ours");
    const std::vector<uint8_t> original = interop::randomBytes(200'000, 9);
    interop::writeFile(temp / "board" / "file.bin", original);
    writeScript(temp / "board.sh", "#!/bin/sh\nstty raw -echo\ncd " + (temp / "board").string() +
                                       "\nexec sz -q file.bin\n");
    BoardServer server(BoardServer::Kind::Telnet, temp / "board.sh", temp.path());
    ASSERT_TRUE(server.ok());
    interop::ProcessOptions options;
    options.workingDirectory = temp / "ours";
    options.outputFile = temp / "ours.log";
    interop::Process ours(
        {interop::zarnxferPath(), "--dial", server.telnetTarget(), "receive", "Zmodem"}, options);
    EXPECT_EQ(ours.waitFor(120s), std::optional<int>(0)) << interop::readText(temp / "ours.log");
    EXPECT_EQ(interop::readFile(temp / "ours" / "FILE.BIN"), original);
}

TEST_F(ModemCalls, ZmodemUploadToRzBehindTheTelnetServer) {
    if (!interop::haveProgram("rz")) GTEST_SKIP() << "needs lrzsz";
    std::filesystem::create_directories(temp / "board");
    const std::vector<uint8_t> original = interop::randomBytes(200'000, 10);
    interop::writeFile(temp / "upload.bin", original);
    writeScript(temp / "board.sh",
                "#!/bin/sh\nstty raw -echo\ncd " + (temp / "board").string() + "\nexec rz -q\n");
    BoardServer server(BoardServer::Kind::Telnet, temp / "board.sh", temp.path());
    ASSERT_TRUE(server.ok());
    interop::ProcessOptions options;
    options.workingDirectory = temp.path();
    options.outputFile = temp / "ours.log";
    interop::Process ours({interop::zarnxferPath(), "--dial", server.telnetTarget(), "send",
                           "Zmodem", (temp / "upload.bin").string()},
                          options);
    EXPECT_EQ(ours.waitFor(150s), std::optional<int>(0)) << interop::readText(temp / "ours.log");
    // rz may still be closing the file when zarnxfer is done.
    EXPECT_TRUE(waitUntil(10s, [&] {
        return interop::readFile(temp / "board" / "upload.bin").size() == original.size();
    }));
    EXPECT_EQ(interop::readFile(temp / "board" / "upload.bin"), original);
}

}  // namespace

// Ymodem both ways through the telnet server with every byte value in the file: a download
// from sb starts while the server still echoes (its program has yet to switch the terminal to
// raw mode), and the server may keep its direction out of binary. rb talks through pipes: on a
// terminal it discards its last acknowledgement as it exits.
TEST_F(ModemCalls, YmodemCarriesEveryByteValueThroughTheTelnetServer) {
    if (!interop::haveProgram("sb") || !interop::haveProgram("rb")) GTEST_SKIP() << "needs lrzsz";
    std::vector<uint8_t> original;
    for (int round = 0; round < 40; ++round) {
        for (int b = 0; b < 256; ++b) original.push_back(static_cast<uint8_t>(b));
    }
    for (int round = 0; round < 100; ++round) {
        for (uint8_t b : {0x0D, 0x0A, 0x0D, 0x00, 0xFF, 0xFF, 0x0D, 0x0D, 0x0A, 0x0A})
            original.push_back(b);
    }
    const std::vector<uint8_t> noise = interop::randomBytes(30'000, 11);
    original.insert(original.end(), noise.begin(), noise.end());
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download from sb" : "upload to rb");
        const auto board = temp / (download ? "board-sb" : "board-rb");
        const auto ours = temp / (download ? "ours-sb" : "ours-rb");
        std::filesystem::create_directories(board);
        std::filesystem::create_directories(ours);
        interop::writeFile((download ? board : ours) / "every.bin", original);
        writeScript(temp / "board.sh", "#!/bin/sh\nstty raw -echo\ncd " + board.string() +
                                           (download ? "\nexec sb -q every.bin\n"
                                                     : "\nexec socat STDIO EXEC:'rb -q'\n"));
        BoardServer server(BoardServer::Kind::Telnet, temp / "board.sh", temp.path());
        ASSERT_TRUE(server.ok());
        interop::ProcessOptions options;
        options.workingDirectory = ours;
        options.outputFile = temp / "ours.log";
        std::vector<std::string> command = {interop::zarnxferPath(), "--dial",
                                            server.telnetTarget()};
        if (download) {
            command.insert(command.end(), {"receive", "Ymodem"});
        } else {
            command.insert(command.end(), {"send", "Ymodem", "every.bin"});
        }
        interop::Process zarnxfer(command, options);
        EXPECT_EQ(zarnxfer.waitFor(120s), std::optional<int>(0))
            << interop::readText(temp / "ours.log");
        const auto arrived = download ? ours / "EVERY.BIN" : board / "every.bin";
        EXPECT_TRUE(
            waitUntil(10s, [&] { return interop::readFile(arrived).size() == original.size(); }));
        EXPECT_EQ(interop::readFile(arrived), original);
    }
}
