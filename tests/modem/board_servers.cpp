/*
 * Starts socat on a free loopback port and holds the constructor until the kernel lists that port
 * as listening. A port is released before socat binds it, so another process may get there first;
 * each new attempt therefore picks a fresh port. Polling gives up at a deadline, which leaves the
 * server not ok instead of hanging the test.
 */
#include "tests/modem/board_servers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace modemtest {
namespace {

// Whether something listens on the port, read from the kernel's table rather than by
// connecting (a connection would start a board).
bool listening(uint16_t port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds column titles, not a socket.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            // The port follows the last colon in hexadecimal: "0100007F:1F90" gives 8080. State 0A
            // is the kernel's code for a listening socket.
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

}  // namespace

uint16_t freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // Still 0 if the bind or the name query failed.
    return port;
}

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once even with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
    return path;
}

BoardServer::BoardServer(Kind kind, const std::filesystem::path& program,
                         const std::filesystem::path& logDirectory) {
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
        port_ = freeLoopbackPort();
        const std::string listen =
            "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork";
        // With nofork the telnet server takes socat's place and holds the connection's socket
        // itself, not a pipe or pair relayed by socat.
        const std::string exec = kind == Kind::Telnet ? "EXEC:" + std::string(telnetServer) +
                                                            " -h -E " + program.string() + ",nofork"
                                                      : "EXEC:" + program.string();
        interop::ProcessOptions options;
        options.outputFile = logDirectory / "server.log";
        socat_ = std::make_unique<interop::Process>(std::vector<std::string>{"socat", listen, exec},
                                                    options);
        ok_ = socat_->started() &&
              waitUntil(std::chrono::seconds(5), [this] { return listening(port_); });
    }
}

}  // namespace modemtest
