// The built-in modem calling rlogin boards: a small rlogin server of the test's own on
// 127.0.0.1 (the system's rlogind is gone from Debian), which checks the handshake byte for
// byte, asks for the window size with urgent data, and passes every byte value both ways;
// and the protocol's pieces on their own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/desktop/posix_comm_ports.h"
#include "platform/desktop/rlogin_protocol.h"
#include "tests/modem/board_servers.h"

using modemtest::waitUntil;
using namespace std::chrono_literals;

namespace {

// The length matters here: the string holds a zero byte, so nothing may treat it as ending at a
// terminator.
std::string everyByte() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes;
}

// One connection on a free loopback port, served by the test's function on its own thread.
class RloginServer {
  public:
    using Serve = std::function<void(int connection)>;
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. If a step
    // fails, port_ stays 0 and no thread starts.
    explicit RloginServer(Serve serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The poll gives up after 20 seconds without a caller, so that the destructor's join
        // cannot wait for ever when the modem does not dial.
        thread_ = std::thread([this, serve] {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20000) != 1) return;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            serve(connection);
            ::close(connection);
        });
    }
    // Joins before closing the listener, which the thread may still be polling. The join also
    // makes what the serve function wrote to a test's locals ready to read.
    ~RloginServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Reads exactly count bytes (or what came within the time).
std::string readBytes(int fd, size_t count, std::chrono::milliseconds limit = 10s) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) != 1) continue;
        char buffer[4096];
        // Asks for no more than is still wanted, so that later bytes stay in the socket for the
        // next call.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void sendBytes(int fd, const std::string& bytes, int flags = 0) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
}

class ModemLine {
  public:
    ModemLine() : ports_(std::map<std::string, std::string>{{"COM1", "modem"}}) {
        handle_ = ports_.open("COM1", 4096, 2048);
        platform::CommSettings settings;
        settings.speed = 9600;
        ports_.setState(handle_, settings);
    }
    ~ModemLine() { ports_.close(handle_); }
    void details(const platform::CallDetails& details) { ports_.setCallDetails(handle_, details); }
    void send(const std::string& text) {
        ports_.write(handle_, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int>(text.size()));
    }
    // Gathers into received_ until wanted shows up or the limit passes, then hands over all of it,
    // including bytes that came behind wanted. On a time-out the caller gets what there was.
    std::string readUntil(const std::string& wanted, std::chrono::milliseconds limit = 10s) {
        waitUntil(limit, [&] {
            uint8_t buffer[4096];
            int got;
            while ((got = ports_.read(handle_, buffer, sizeof buffer)) > 0) {
                received_.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
            }
            return received_.find(wanted) != std::string::npos;
        });
        std::string all;
        all.swap(received_);
        return all;
    }

  private:
    platform::host::PosixCommPorts ports_;
    int handle_ = -1;
    std::string received_;
};

TEST(RloginCalls, HandshakeWindowSizeAndEveryByteValueBothWays) {
    ModemLine line;
    // Declared outside the server's block because the server's thread writes them; they are
    // compared after the block, when the destructor has joined that thread.
    std::string handshake, windowSize, fromUs, afterChange;
    std::atomic<bool> ourBytesArrived{false};
    {
        RloginServer server([&](int fd) {
            handshake = readBytes(fd, std::string("\0sysop\0sysop\0ansi/9600\0", 23).size());
            sendBytes(fd, std::string(1, '\0'));
            sendBytes(fd, "\x80", MSG_OOB);  // the window size, please
            windowSize = readBytes(fd, 12);
            sendBytes(fd, "Welcome\r\n" + everyByte());
            fromUs = readBytes(fd, 256);
            ourBytesArrived = true;
            afterChange = readBytes(fd, 12);  // the terminal grew: the new size, unasked
        });
        ASSERT_NE(server.port(), 0);
        platform::CallDetails details;
        details.userName = "Setup Name";  // the target's user wins
        line.details(details);
        // Echo off, or the typed command would stand in front of the result and break the exact
        // comparisons below.
        line.send("ATE0S6=0\r");
        line.readUntil("OK");
        line.send("ATDT rlogin://sysop@127.0.0.1:" + std::to_string(server.port()) + "\r");
        EXPECT_EQ(line.readUntil(everyByte()), "\r\nCONNECT 9600\r\nWelcome\r\n" + everyByte());
        line.send(everyByte());
        // The size changes after the server has all 256 bytes, so that the 12 bytes of the size
        // message cannot be counted among them.
        EXPECT_TRUE(waitUntil(10s, [&] { return ourBytesArrived.load(); }));
        details.rows = 30;
        details.columns = 100;
        line.details(details);
        // After those 12 bytes the serve function returns and the connection closes, which the
        // modem reports as NO CARRIER.
        EXPECT_EQ(line.readUntil("NO CARRIER"), "\r\nNO CARRIER\r\n");
    }
    EXPECT_EQ(handshake, std::string("\0sysop\0sysop\0ansi/9600\0", 23));
    // Two 0xff bytes and ss, then 16-bit numbers, high byte first: 0x0018 is 24 rows, 0x0050 is 80
    // columns, and the pixel sizes are 0. After the change 0x001e is 30 rows and 0x0064 is 100
    // columns.
    EXPECT_EQ(windowSize, std::string("\xff\xffss\x00\x18\x00\x50\x00\x00\x00\x00", 12));
    EXPECT_EQ(fromUs, everyByte());
    EXPECT_EQ(afterChange, std::string("\xff\xffss\x00\x1e\x00\x64\x00\x00\x00\x00", 12));
}

TEST(RloginCalls, ARefusedLogOnSaysWhyAndARefusedPortIsBusy) {
    RloginServer server([](int fd) {
        readBytes(fd, 1, 2s);
        sendBytes(fd, "\x01Permission denied.\n");
    });
    ModemLine line;
    platform::CallDetails details;
    details.userName = "guest";
    line.details(details);
    line.send("ATE0S6=0\r");
    line.readUntil("OK");
    line.send("ATDT rlogin://127.0.0.1:" + std::to_string(server.port()) + "\r");
    EXPECT_EQ(line.readUntil("NO CARRIER"), "\r\nrlogin: Permission denied.\r\n\r\nNO CARRIER\r\n");
    // Nothing listens on this port, so the call fails before any rlogin exchange and ends as BUSY,
    // not NO CARRIER.
    line.send("ATDT rlogin://127.0.0.1:" + std::to_string(modemtest::freeLoopbackPort()) + "\r");
    EXPECT_EQ(line.readUntil("BUSY"), "\r\nconnection refused\r\n\r\nBUSY\r\n");
}

TEST(RloginProtocol, TheServersAnswerAndItsControlBytes) {
    using Outcome = platform::host::RloginGreeting::Outcome;
    struct Case {
        std::string bytes;
        Outcome outcome;
        size_t used;
        std::string refusal;
    };
    // used counts the bytes of the answer itself; the rest is the board's. The first refusal uses
    // 1 + 12 + 2 = 15 and leaves "more". Without a line end the greeting keeps waiting, and of 300
    // characters the refusal keeps 200. Control characters are dropped, so of an escape sequence
    // just the printable part is left.
    const Case cases[] = {
        {std::string("\0board", 6), Outcome::Accepted, 1, ""},
        {"", Outcome::Waiting, 0, ""},
        {"\x01No such user\r\nmore", Outcome::Refused, 15, "No such user"},
        {"\x01" + std::string(300, 'x'), Outcome::Waiting, 301, std::string(200, 'x')},
        {"Go away\n", Outcome::Refused, 8, "Go away"},  // no mark: still a refusal
        {std::string("\x01\x1b[2Jbad\x00\n", 10), Outcome::Refused, 10, "[2Jbad"},
    };
    for (const Case& c : cases) {
        platform::host::RloginGreeting greeting;
        EXPECT_EQ(greeting.take(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.used);
        EXPECT_EQ(greeting.outcome(), c.outcome);
        EXPECT_EQ(greeting.refusal(), c.refusal);
    }
    platform::host::RloginGreeting cut;
    cut.take(reinterpret_cast<const uint8_t*>("\x01half"), 5);
    // The connection closing before the line end settles a waiting refusal with the text so far.
    cut.ended();
    EXPECT_EQ(cut.outcome(), Outcome::Refused);
    EXPECT_EQ(cut.refusal(), "half");

    EXPECT_TRUE(platform::host::readRloginControl(0x80).windowSizeWanted);
    EXPECT_TRUE(platform::host::readRloginControl(0x02).flushOutput);
    EXPECT_FALSE(platform::host::readRloginControl(0x10).windowSizeWanted);
    // A zero byte inside a name is dropped, since it would end the field early and shift the ones
    // behind it; speed 0 is sent as 38400.
    EXPECT_EQ(platform::host::rloginHandshake("a", std::string("b\0c", 3), "ansi", 0),
              std::string("\0a\0bc\0ansi/38400\0", 17));
    // Columns come first in the call but second in the message. Each is held to what 16 bits
    // carry: 70000 becomes 0xffff and -1 becomes 0.
    const auto huge = platform::host::rloginWindowSize(70000, -1);
    EXPECT_EQ(std::string(huge.begin(), huge.end()),
              std::string("\xff\xffss\x00\x00\xff\xff\x00\x00\x00\x00", 12));
}

}  // namespace
