// A hostile telnet server on 127.0.0.1 that floods option negotiation (DO and DONT of the
// terminal type in turn, and requests for the terminal type) and never reads a byte: the
// modem's answers cannot go out, so it must hang up (NO CARRIER, the carrier gone) instead of
// holding them in memory, and the program goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/posix_comm_ports.h"
#include "tests/interop/interop_support.h"
#include "tests/modem/board_servers.h"

using namespace std::chrono_literals;

extern char** environ;

namespace {

// A size from /proc/PID/status ("VmHWM", the peak resident size; "VmRSS", the present one), in
// kilobytes; -1 when the process is gone.
long statusKilobytes(const std::string& process, const std::string& field) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

long peakResidentKilobytes() {
    return statusKilobytes("self", "VmHWM");
}

constexpr long residentBoundKilobytes = 64 * 1024;
// A modem that keeps what it cannot send grows fast: the waits end once it is far past the
// bound, so that a failing test does not take the machine's memory with it.
constexpr long giveUpKilobytes = 4 * residentBoundKilobytes;

// Listens on a free port of 127.0.0.1; the first caller gets the flood until it hangs up or
// the server is destroyed. Its receive buffer is kept small, so that what the caller answers
// soon has nowhere to go.
class NegotiationFlood {
  public:
    NegotiationFlood() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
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
        thread_ = std::thread([this] { serve(); });
    }
    ~NegotiationFlood() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    bool ok() const { return port_ != 0; }
    std::string target() const { return "telnet://127.0.0.1:" + std::to_string(port_); }
    bool callerHungUp() const { return hungUp_; }

  private:
    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&waiting, 1, 100) <= 0) {
        }
        if (stop_) return;
        const int call = ::accept(listener_, nullptr, nullptr);
        if (call < 0) return;
        // IAC DO TTYPE, IAC DONT TTYPE, IAC SB TTYPE SEND IAC SE: each asks for an answer.
        const std::string round = "\xff\xfd\x18\xff\xfe\x18\xff\xfa\x18\x01\xff\xf0";
        std::string chunk;
        while (chunk.size() < 60000) chunk += round;
        while (!stop_) {
            pollfd writable{call, POLLOUT, 0};
            if (::poll(&writable, 1, 100) <= 0) continue;
            if ((writable.revents & (POLLERR | POLLHUP)) != 0) break;
            if (::send(call, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                break;
            }
        }
        hungUp_ = !stop_;
        ::close(call);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
};

class ModemFlood : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(flood.ok()); }
    NegotiationFlood flood;
};

TEST_F(ModemFlood, AServerThatFloodsNegotiationAndNeverReadsIsHungUp) {
    platform::host::PosixCommPorts ports(std::map<std::string, std::string>{{"COM1", "modem"}});
    const int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    std::string received;
    auto send = [&](const std::string& text) {
        ports.write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<int>(text.size()));
    };
    auto readUntil = [&](const std::string& wanted, std::chrono::seconds limit) {
        return modemtest::waitUntil(limit, [&] {
            uint8_t buffer[4096];
            int got;
            while ((got = ports.read(handle, buffer, sizeof buffer)) > 0) {
                received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
            }
            return received.find(wanted) != std::string::npos;
        });
    };
    send("ATE0S6=0\r");
    ASSERT_TRUE(readUntil("OK\r\n", 5s)) << received;
    received.clear();
    send("ATDT " + flood.target() + "\r");
    ASSERT_TRUE(readUntil("CONNECT", 10s)) << received;
    // The program keeps the line busy as a terminal does: it reads, and now and then writes.
    const bool hungUp = modemtest::waitUntil(60s, [&] {
        uint8_t buffer[4096];
        while (ports.read(handle, buffer, sizeof buffer) > 0) {
        }
        send("x");
        return !ports.modem(handle)->carrierDetected() ||
               statusKilobytes("self", "VmRSS") > giveUpKilobytes;
    });
    EXPECT_TRUE(hungUp) << "the modem still holds the call";
    EXPECT_LT(peakResidentKilobytes(), residentBoundKilobytes);
    EXPECT_TRUE(modemtest::waitUntil(10s, [&] { return flood.callerHungUp(); }));
    // The modem is back in command mode and answers.
    received.clear();
    send("AT\r");
    EXPECT_TRUE(readUntil("OK\r\n", 5s)) << received;
    ports.close(handle);
}

// The same flood under a transfer: zarnxfer dials it for a Zmodem download, and ends (the
// call lost) within its peak-memory bound.
TEST_F(ModemFlood, ATransferToAFloodingServerEndsWithinItsMemoryBound) {
    interop::TempDir temp{"zarn-flood"};
    const std::string program = interop::zarnxferPath();
    const std::string log = (temp / "zarnxfer.log").string();
    std::vector<std::string> arguments = {program, "--dial", flood.target(), "receive", "Zmodem"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string directory = temp.path().string();
    pid_t child = -1;
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);

    int status = 0;
    rusage usage{};
    const auto end = std::chrono::steady_clock::now() + 90s;
    pid_t done = 0;
    while (done == 0 && std::chrono::steady_clock::now() < end) {
        done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == 0 && statusKilobytes(std::to_string(child), "VmRSS") > giveUpKilobytes) break;
        if (done == 0) std::this_thread::sleep_for(50ms);
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::wait4(child, &status, 0, &usage);
        ADD_FAILURE() << "zarnxfer still ran, at " << usage.ru_maxrss << " kB:\n"
                      << interop::readText(log);
        return;
    }
    ASSERT_TRUE(WIFEXITED(status)) << interop::readText(log);
    EXPECT_NE(WEXITSTATUS(status), 0) << interop::readText(log);
    EXPECT_LT(usage.ru_maxrss, residentBoundKilobytes) << interop::readText(log);
}

}  // namespace
