/*
 * Runs one rlogin call, from connecting to hang-up, on the thread that calls runRloginCall. Once
 * the handshake is sent, a first loop feeds the server's bytes to RloginGreeting until it accepts
 * or refuses; a second loop then carries the program's bytes out and the board's bytes in, as far
 * as the program's queue has room. Both loops also read urgent control bytes, and they share the
 * current window size and the note whether the server wants it.
 */
#include "platform/desktop/rlogin_modem_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/desktop/rlogin_protocol.h"

namespace platform::host {
namespace {

constexpr size_t readChunk = 64 * 1024;

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Sends all the bytes or answers false, when some may already have gone. The 60 seconds cover the
// whole buffer, not each send, and a partial send moves on through it: of 1000 bytes with 600
// accepted, the next turn offers the last 400.
bool sendAll(CallChannel& channel, int fd, const uint8_t* bytes, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            count -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitForSocket(channel, fd, POLLOUT, end)) {
            continue;
        }
        return false;
    }
    return true;
}

// The server's urgent byte, if one waits.
void readControl(CallChannel& channel, int fd, bool* windowSizeWanted, int columns, int rows) {
    uint8_t byte = 0;
    if (::recv(fd, &byte, 1, MSG_OOB | MSG_DONTWAIT) != 1) return;
    const RloginControl control = readRloginControl(byte);
    if (control.flushOutput) {
        // What the server sent before its mark is dropped, as far as it has arrived.
        uint8_t drop[4096];
        // A plain read stops at the urgent mark, so testing for the mark before each read keeps
        // what follows it. The 64 reads of 4096 bytes bound the drop to 256 KiB; an empty socket
        // ends it sooner.
        for (int reads = 0; reads < 64; ++reads) {
            int atMark = 0;
            if (::ioctl(fd, SIOCATMARK, &atMark) != 0 || atMark) break;
            if (::recv(fd, drop, sizeof drop, MSG_DONTWAIT) <= 0) break;
        }
    }
    if (control.windowSizeWanted) {
        *windowSizeWanted = true;
        const auto message = rloginWindowSize(columns, rows);
        sendAll(channel, fd, message.data(), message.size());
    }
}

}  // namespace

void runRloginCall(CallChannel& channel, const ModemTarget& target, const CallDetails& details,
                   int timeoutSeconds) {
    Socket socket;
    std::string unreachable;
    socket.fd = connectForCall(channel, target.host, target.port, timeoutSeconds, &unreachable);
    if (socket.fd < 0) {
        channel.unreachable(unreachable);  // refused, unreachable or no such host: BUSY
        return;
    }
    const std::string user = !target.user.empty() ? target.user : details.userName;
    const std::string handshake =
        rloginHandshake(user, user, details.terminalType, details.lineSpeed);
    if (!sendAll(channel, socket.fd, reinterpret_cast<const uint8_t*>(handshake.data()),
                 handshake.size())) {
        channel.failed("");
        return;
    }
    int columns = details.columns, rows = details.rows;
    bool windowSizeWanted = false;
    std::vector<uint8_t> chunk(readChunk);
    RloginGreeting greeting;
    // The log-on gets the full time limit again, counted from here and not from the connecting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (greeting.outcome() == RloginGreeting::Outcome::Waiting) {
        if (!waitForSocket(channel, socket.fd, POLLIN | POLLPRI, end)) {
            channel.failed(channel.stopped() ? "" : "rlogin: the host did not answer the log-on");
            return;
        }
        readControl(channel, socket.fd, &windowSizeWanted, columns, rows);
        const ssize_t got = ::recv(socket.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        // Urgent data alone can end the wait with no ordinary byte to read; the loop then waits
        // again under the same deadline.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (got <= 0) {
            greeting.ended();
            break;
        }
        // One read may hold the answer and the board's first bytes: of 10 bytes starting with NUL,
        // take uses 1 and the other 9 go to the program.
        const size_t used = greeting.take(chunk.data(), static_cast<size_t>(got));
        if (greeting.outcome() == RloginGreeting::Outcome::Accepted) {
            channel.connected();
            channel.received(chunk.data() + used, static_cast<size_t>(got) - used);
        }
    }
    if (greeting.outcome() != RloginGreeting::Outcome::Accepted) {
        channel.failed(greeting.refusal().empty() ? "rlogin: the host refused the log-on"
                                                  : "rlogin: " + greeting.refusal());
        return;
    }

    while (!channel.stopped()) {
        // The wake is drained before the size and the outgoing bytes are looked at, so that one
        // raised after the look still ends the poll below.
        channel.drainSessionWake();
        int newColumns = 0, newRows = 0;
        if (channel.newTerminalSize(&newColumns, &newRows)) {
            // Kept even when the server has not asked, so that a later request is answered with
            // the size of that moment.
            columns = newColumns;
            rows = newRows;
            if (windowSizeWanted) {
                const auto message = rloginWindowSize(columns, rows);
                if (!sendAll(channel, socket.fd, message.data(), message.size())) return;
            }
        }
        std::vector<uint8_t> pending = channel.takeToSend();
        if (!pending.empty()) {
            const bool ok = sendAll(channel, socket.fd, pending.data(), pending.size());
            channel.sent(pending.size());
            if (!ok) return;
        }
        const bool room = channel.roomToReceive() > 0;
        // With the program's queue full only the program can wake the session (the board's
        // bytes and control bytes wait in the socket meanwhile).
        pollfd ready[2] = {{channel.sessionWake(), POLLIN, 0},
                           {room ? socket.fd : -1, POLLIN | POLLPRI, 0}};
        // poll skips an entry whose descriptor is -1 and leaves its revents at 0. The 200 ms limit
        // bounds how long a stop goes unseen here.
        if (::poll(ready, 2, 200) <= 0) continue;
        if (ready[1].revents & POLLPRI) {
            readControl(channel, socket.fd, &windowSizeWanted, columns, rows);
        }
        if (room && (ready[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // What exceeds the queue's room stays in the socket. The room is tested first because
            // a recv of 0 bytes answers 0, which would read as a hang-up.
            const size_t wanted = std::min(channel.roomToReceive(), chunk.size());
            const ssize_t got = ::recv(socket.fd, chunk.data(), wanted, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (got <= 0) return;  // the board hung up
            channel.received(chunk.data(), static_cast<size_t>(got));
        }
    }
}

// The time limit is copied into the function object, which the link runs for its calls.
std::unique_ptr<ModemLink> makeRloginModemLink(CallQuestions* questions, int timeoutSeconds) {
    return std::make_unique<ThreadedModemLink>(
        [timeoutSeconds](CallChannel& channel, const ModemTarget& target,
                         const CallDetails& details) {
            runRloginCall(channel, target, details, timeoutSeconds);
        },
        questions);
}

}  // namespace platform::host
