// Boards on 127.0.0.1 for the built-in modem to call: Debian's telnet server started per
// connection by socat with a board program of the test, or a plain socat listener that runs
// the program on the bare connection (raw://). Ports are free ones, chosen by the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/interop/interop_support.h"

namespace modemtest {

inline constexpr const char* telnetServer = "/usr/sbin/telnetd";

// A port on 127.0.0.1 that nothing listens on (bound to port 0, then released).
uint16_t freeLoopbackPort();

// Repeats condition every few milliseconds until it holds or the time is up.
bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition);

// Writes an executable script.
std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& text);

class BoardServer {
  public:
    enum class Kind { Telnet, Raw };
    // Listens on a free port and runs program for each call; ok() once it listens.
    BoardServer(Kind kind, const std::filesystem::path& program,
                const std::filesystem::path& logDirectory);
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }
    std::string telnetTarget() const { return "telnet://127.0.0.1:" + std::to_string(port_); }
    std::string rawTarget() const { return "raw://127.0.0.1:" + std::to_string(port_); }

  private:
    uint16_t port_ = 0;
    std::unique_ptr<interop::Process> socat_;
    bool ok_ = false;
};

}  // namespace modemtest
