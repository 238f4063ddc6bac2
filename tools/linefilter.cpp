// linefilter: relays bytes between two ttys (for tests, the ends of two pty pairs) and makes
// the line between them bad on purpose: bytes corrupted, dropped or held back, and a cap on the
// characters per second in each direction.
//
//   linefilter --a DEVICE --b DEVICE [--cps N] [--corrupt P] [--drop P] [--insert P]
//              [--delay MS] [--after N] [--dead-after N] [--stall-at N --stall-ms MS]
//              [--direction ab|ba|both] [--seed S]
//
// P is a probability per byte (0..1); --insert puts a random byte before a byte. --stall-at N
// holds every byte of a direction from its Nth on for MS milliseconds (a line that stops for a
// while, then goes on with nothing lost). --after N leaves the first N bytes of each direction
// alone (so a handshake gets through); --dead-after N drops every byte after the first N of
// a direction (a line that has gone hopeless). --direction says which way the impairments
// apply (a to b, b to a, or both); the speed cap applies both ways. Like the driver queues of
// a real line, each direction holds only a few kilobytes (plus what the delay keeps on the
// way): when that is full the filter stops reading, and the writer feels the line's speed
// instead of handing it a whole file that would still be coming out long after the writer
// flushed it. Runs until killed or until both devices have gone away.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string deviceA, deviceB;
    double cps = 0;  // 0: no cap
    double corrupt = 0;
    double drop = 0;
    double insert = 0;
    int delayMs = 0;
    long long stallAt = -1;
    int stallMs = 0;
    long long after = 0;
    long long deadAfter = -1;
    bool impairAtoB = true;
    bool impairBtoA = true;
    unsigned seed = 1;
};

// Bytes a direction holds besides those the delay keeps on the way.
constexpr std::size_t queueLimit = 4096;

struct Pending {
    uint8_t byte;
    Clock::time_point due;
};

struct Direction {
    int from = -1;
    int to = -1;
    bool impaired = false;
    long long seen = 0;
    std::deque<Pending> queue;
    double credit = 0;  // characters that may go out now under the cap
    Clock::time_point stallUntil{};
    Clock::time_point lastCredit = Clock::now();
};

int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int usage() {
    std::fprintf(stderr,
                 "usage: linefilter --a DEVICE --b DEVICE [--cps N] [--corrupt P] [--drop P]\n"
                 "                  [--insert P] [--delay MS] [--after N] [--dead-after N]\n"
                 "                  [--stall-at N --stall-ms MS] [--direction ab|ba|both]\n"
                 "                  [--seed S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--a") {
            s.deviceA = value;
        } else if (option == "--b") {
            s.deviceB = value;
        } else if (option == "--cps") {
            s.cps = std::atof(value.c_str());
        } else if (option == "--corrupt") {
            s.corrupt = std::atof(value.c_str());
        } else if (option == "--drop") {
            s.drop = std::atof(value.c_str());
        } else if (option == "--insert") {
            s.insert = std::atof(value.c_str());
        } else if (option == "--stall-at") {
            s.stallAt = std::atoll(value.c_str());
        } else if (option == "--stall-ms") {
            s.stallMs = std::atoi(value.c_str());
        } else if (option == "--delay") {
            s.delayMs = std::atoi(value.c_str());
        } else if (option == "--after") {
            s.after = std::atoll(value.c_str());
        } else if (option == "--dead-after") {
            s.deadAfter = std::atoll(value.c_str());
        } else if (option == "--seed") {
            s.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--direction") {
            s.impairAtoB = value == "ab" || value == "both";
            s.impairBtoA = value == "ba" || value == "both";
            if (!s.impairAtoB && !s.impairBtoA) return usage();
        } else {
            return usage();
        }
    }
    if (s.deviceA.empty() || s.deviceB.empty()) return usage();
    const int a = openRaw(s.deviceA);
    const int b = openRaw(s.deviceB);
    if (a < 0 || b < 0) {
        std::fprintf(stderr, "linefilter: cannot open %s: %s\n",
                     a < 0 ? s.deviceA.c_str() : s.deviceB.c_str(), std::strerror(errno));
        return 1;
    }
    std::mt19937 random(s.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> flip(1, 255);

    Direction directions[2];
    directions[0].from = a;
    directions[0].to = b;
    directions[0].impaired = s.impairAtoB;
    directions[1].from = b;
    directions[1].to = a;
    directions[1].impaired = s.impairBtoA;

    // Without a speed cap a delay holds an unknown number of bytes, so the queue is not bounded.
    const bool bounded = s.cps > 0 || s.delayMs == 0;
    const std::size_t limit =
        queueLimit + static_cast<std::size_t>(s.cps > 0 ? s.cps * s.delayMs / 1000 : 0);

    int hangups = 0;
    for (;;) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        int timeoutMs = 50;
        for (int i = 0; i < 2; ++i) {
            if (!directions[i].queue.empty()) timeoutMs = 1;
            if (bounded && directions[i].queue.size() >= limit) fds[i].events = 0;
        }
        poll(fds, 2, timeoutMs);
        hangups = 0;
        const auto now = Clock::now();
        for (int i = 0; i < 2; ++i) {
            Direction& d = directions[i];
            uint8_t chunk[4096];
            std::size_t room = sizeof chunk;
            if (bounded)
                room = d.queue.size() >= limit ? 0 : std::min(room, limit - d.queue.size());
            const ssize_t n = room == 0 ? 0 : ::read(d.from, chunk, room);
            if (n < 0 && errno == EIO) ++hangups;  // the far end of that pty has closed
            for (ssize_t k = 0; k < n; ++k) {
                uint8_t byte = chunk[k];
                const long long index = d.seen++;
                if (d.impaired) {
                    if (s.deadAfter >= 0 && index >= s.deadAfter) continue;
                    if (index >= s.after) {
                        if (s.drop > 0 && chance(random) < s.drop) continue;
                        if (s.corrupt > 0 && chance(random) < s.corrupt) {
                            byte = static_cast<uint8_t>(byte ^ flip(random));
                        }
                    }
                }
                const auto delay = d.impaired ? std::chrono::milliseconds(s.delayMs)
                                              : std::chrono::milliseconds(0);
                if (d.impaired && index == s.stallAt)
                    d.stallUntil = now + std::chrono::milliseconds(s.stallMs);
                const auto due = std::max(now + delay, d.stallUntil);
                if (d.impaired && index >= s.after && s.insert > 0 && chance(random) < s.insert)
                    d.queue.push_back(Pending{static_cast<uint8_t>(flip(random)), due});
                d.queue.push_back(Pending{byte, due});
            }
            // The speed cap: credit accrues at cps and is spent per character sent.
            if (s.cps > 0) {
                const double seconds = std::chrono::duration<double>(now - d.lastCredit).count();
                d.credit = std::min(d.credit + seconds * s.cps, std::max(1.0, s.cps / 100));
            }
            d.lastCredit = now;
            uint8_t out[4096];
            size_t count = 0;
            while (count < sizeof out && !d.queue.empty() && d.queue.front().due <= now &&
                   (s.cps <= 0 || d.credit >= 1.0)) {
                out[count++] = d.queue.front().byte;
                d.queue.pop_front();
                if (s.cps > 0) d.credit -= 1.0;
            }
            size_t written = 0;
            while (written < count) {
                const ssize_t w = ::write(d.to, out + written, count - written);
                if (w < 0 && errno == EIO) {
                    // Nobody is left on that side: what was on its way is lost, as on a line.
                    written = count;
                    d.queue.clear();
                    break;
                }
                if (w <= 0) break;
                written += static_cast<size_t>(w);
            }
            // What the device would not take now goes out first next time.
            for (size_t k = count; k > written; --k) {
                d.queue.push_front(Pending{out[k - 1], now});
                if (s.cps > 0) d.credit += 1.0;
            }
        }
        if (hangups == 2) return 0;
    }
}
