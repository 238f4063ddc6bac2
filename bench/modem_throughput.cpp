// modem_throughput: moves N bytes through a comm port as the program does (non-blocking reads
// and writes through the desktop's comm ports, yielding on the port's descriptor) and prints
// the bytes per second, for the modem benchmark.
//
//   modem_throughput (--dial TARGET | --line DEVICE) (receive | send) BYTES
//
// With --dial, COM1 is the built-in modem and dials TARGET first. "receive" reads BYTES and
// times from the first to the last; "send" waits for the far end's "READY" (its terminal is in
// raw mode by then), writes BYTES and times until the far end, having counted them, answers
// "DONE".
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/posix_comm_ports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives the processor away until the port can be read (or written), for at most 1 ms.
void waitOn(platform::host::PosixCommPorts& ports, int handle, short events = POLLIN) {
    pollfd waiting{ports.descriptor(handle), events, 0};
    ::poll(&waiting, 1, 1);
}

bool dial(platform::host::PosixCommPorts& ports, int handle, const std::string& target) {
    std::string command = "ATE0S6=0DT" + target + "\r";
    ports.write(handle, reinterpret_cast<const uint8_t*>(command.data()),
                static_cast<int>(command.size()));
    std::string answer;
    const auto end = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < end) {
        uint8_t byte;
        if (ports.read(handle, &byte, 1) == 1) {
            answer += static_cast<char>(byte);
            if (answer.find("CONNECT") != std::string::npos && answer.back() == '\n') return true;
            if (answer.find("BUSY") != std::string::npos ||
                answer.find("NO CARRIER") != std::string::npos ||
                answer.find("ERROR") != std::string::npos) {
                break;
            }
        } else {
            ::poll(nullptr, 0, 2);
        }
    }
    std::fprintf(stderr, "modem_throughput: dial failed: %s\n", answer.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 5 && argc != 6) ||
        (std::strcmp(argv[1], "--dial") != 0 && std::strcmp(argv[1], "--line") != 0)) {
        std::fprintf(stderr,
                     "usage: modem_throughput (--dial TARGET | --line DEVICE) (receive | send) "
                     "BYTES\n");
        return 2;
    }
    const bool dialing = std::strcmp(argv[1], "--dial") == 0;
    const bool receiving = std::strcmp(argv[3], "receive") == 0;
    const long long total = std::atoll(argv[4]);
    platform::host::PosixCommPorts ports(
        {{"COM1", dialing ? std::string(platform::host::PosixCommPorts::modemDevice) : argv[2]}});
    const int handle = ports.open("COM1", 4096, 2048);
    if (handle < 0) return 1;
    platform::CommSettings settings;
    settings.speed = 115200;
    ports.setState(handle, settings);
    if (dialing && !dial(ports, handle, argv[2])) return 1;

    // What is sent: every byte value, so that a telnet call doubles its 255s.
    std::vector<uint8_t> buffer(4096);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
    // A sixth argument names a file that keeps what was received, to compare.
    FILE* keep = argc == 6 ? std::fopen(argv[5], "wb") : nullptr;
    long long moved = 0;
    Clock::time_point start;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    if (receiving) {
        while (moved < total && Clock::now() < limit) {
            int got = ports.read(handle, buffer.data(), static_cast<int>(buffer.size()));
            if (got > 0) {
                if (moved == 0) start = Clock::now();
                moved += got;
                if (keep != nullptr) std::fwrite(buffer.data(), 1, static_cast<size_t>(got), keep);
            } else {
                waitOn(ports, handle);
            }
        }
    } else {
        std::string ready;
        while (ready.find("READY") == std::string::npos && Clock::now() < limit) {
            int got = ports.read(handle, buffer.data(), static_cast<int>(buffer.size()));
            if (got > 0) {
                ready.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
            } else {
                waitOn(ports, handle);
            }
        }
        start = Clock::now();
        while (moved < total && Clock::now() < limit) {
            int chunk = static_cast<int>(std::min<long long>(total - moved, 4096));
            int put = ports.write(handle, buffer.data(), chunk);
            if (put > 0) {
                moved += put;
            } else {
                waitOn(ports, handle, POLLOUT);
            }
        }
        std::string answer;
        while (answer.find("DONE") == std::string::npos && Clock::now() < limit) {
            int got = ports.read(handle, buffer.data(), static_cast<int>(buffer.size()));
            if (got > 0) {
                answer.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
            } else {
                waitOn(ports, handle);
            }
        }
        if (answer.find("DONE") == std::string::npos) moved = 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ports.close(handle);
    if (keep != nullptr) std::fclose(keep);
    if (moved < total) {
        std::fprintf(stderr, "modem_throughput: moved only %lld of %lld bytes\n", moved, total);
        return 1;
    }
    std::printf("%.1f\n", static_cast<double>(total) / seconds / 1e6);
    return 0;
}
