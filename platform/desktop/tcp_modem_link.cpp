#include "platform/desktop/tcp_modem_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::host {
namespace {

// The board's bytes held for the program, and the wire bytes held for the board: beyond
// these the link stops reading the socket (TCP then holds the sender back) or refuses bytes.
constexpr size_t receiveLimit = 256 * 1024;
constexpr size_t sendLimit = 64 * 1024;
// The wire bytes that may wait for the board at all: the data (whose telnet form may double
// in size) and the codec's answers to the board's negotiation. A board that keeps asking for
// answers and never reads them is hung up, as a line that cannot be written.
constexpr size_t wireLimit = 2 * sendLimit + 64 * 1024;
constexpr size_t readChunk = 64 * 1024;
constexpr int readsPerAdvance = 4;

}  // namespace

// One host lookup, shared with the helper thread: a call that hangs up or moves on leaves it
// behind, and the last owner closes its descriptor.
struct TcpModemLink::Lookup {
    std::mutex mutex;
    bool done = false;
    int error = 0;
    std::vector<Address> found;
    int wake = -1;  // an eventfd, readable once the lookup is done
    ~Lookup() {
        if (wake >= 0) ::close(wake);
    }
};

int TcpModemLink::systemResolver(const std::string& host, uint16_t port,
                                 std::vector<Address>* found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (error != 0) return error;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address address;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        found->push_back(address);
    }
    ::freeaddrinfo(list);
    return found->empty() ? EAI_NONAME : 0;
}

TcpModemLink::TcpModemLink(Resolver resolver) : resolver_(std::move(resolver)) {}

TcpModemLink::~TcpModemLink() {
    hangUp();
}

void TcpModemLink::call(const ModemTarget& target) {
    hangUp();
    target_ = target;
    state_ = State::Calling;
    failureReason_.clear();
    auto lookup = std::make_shared<Lookup>();
    lookup->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    lookup_ = lookup;
    Resolver resolver = resolver_;
    std::string host = target.host;
    uint16_t port = target.port;
    try {
        std::thread([lookup, resolver, host, port] {
            std::vector<Address> found;
            int error = resolver(host, port, &found);
            std::lock_guard<std::mutex> hold(lookup->mutex);
            lookup->error = error;
            lookup->found = std::move(found);
            lookup->done = true;
            if (lookup->wake >= 0) {
                uint64_t one = 1;
                [[maybe_unused]] ssize_t ignored = ::write(lookup->wake, &one, sizeof one);
            }
        }).detach();
    } catch (const std::system_error&) {
        lookup_.reset();
        state_ = State::Failed;  // no thread to look the host up with
    }
}

void TcpModemLink::checkLookup() {
    std::vector<Address> found;
    {
        std::lock_guard<std::mutex> hold(lookup_->mutex);
        if (!lookup_->done) return;
        if (lookup_->error == 0) found = std::move(lookup_->found);
    }
    lookup_.reset();
    if (found.empty()) failureReason_ = "host not found";
    addresses_ = std::move(found);
    nextAddress_ = 0;
    startConnecting();
}

void TcpModemLink::startConnecting() {
    closeSocket();
    while (nextAddress_ < addresses_.size()) {
        const Address& address = addresses_[nextAddress_++];
        int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A telnet server's urgent byte (the Data Mark it sends after an interrupt) stays in
        // the stream, where the telnet codec takes IAC DM as the command it is, as telnet
        // clients do; out of band, the command was left torn and a stray byte reached the
        // screen.
        ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
        int result =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
        if (result == 0 || errno == EINPROGRESS) {
            socket_ = fd;
            if (result == 0) becomeConnected();
            return;
        }
        ::close(fd);
    }
    if (failureReason_.empty()) failureReason_ = "no connection";
    state_ = State::Failed;
}

void TcpModemLink::checkConnect() {
    pollfd ready{socket_, POLLOUT, 0};
    if (::poll(&ready, 1, 0) <= 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        failureReason_ = error == ECONNREFUSED ? "connection refused"
                         : error == ETIMEDOUT  ? "time-out"
                                               : "no connection";
        startConnecting();  // refused: the next address, if any
        return;
    }
    becomeConnected();
}

void TcpModemLink::becomeConnected() {
    state_ = State::Connected;
    if (target_.kind == ModemTarget::Kind::Telnet) {
        telnet_ = std::make_unique<TelnetCodec>(
            [this](const char* bytes, size_t size) {
                if (waitingToSend() + size > wireLimit) {
                    wireFull_ = true;
                    return;
                }
                toSend_.insert(toSend_.end(), bytes, bytes + size);
            },
            [this](const char* bytes, size_t size) { received_.append(bytes, size); });
        telnet_->open();
    }
}

ModemLink::State TcpModemLink::advance() {
    if (state_ == State::Calling) {
        if (lookup_) checkLookup();
        if (state_ == State::Calling && socket_ >= 0) checkConnect();
    }
    if (state_ == State::Connected) {
        sendWaiting();
        receiveWaiting();
        sendWaiting();  // answers to the server's negotiation
    }
    return state_;
}

void TcpModemLink::sendWaiting() {
    while (socket_ >= 0 && sentUpTo_ < toSend_.size()) {
        ssize_t sent = ::send(socket_, toSend_.data() + sentUpTo_, toSend_.size() - sentUpTo_,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            sentUpTo_ += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closeSocket();  // the connection broke
        state_ = State::Closed;
        break;
    }
    if (sentUpTo_ == toSend_.size()) {
        toSend_.clear();
        sentUpTo_ = 0;
    } else if (sentUpTo_ > sendLimit) {
        toSend_.erase(toSend_.begin(), toSend_.begin() + static_cast<ptrdiff_t>(sentUpTo_));
        sentUpTo_ = 0;
    }
}

void TcpModemLink::receiveWaiting() {
    uint8_t chunk[readChunk];
    for (int reads = 0; reads < readsPerAdvance && socket_ >= 0; ++reads) {
        if (waitingToTake() >= receiveLimit) return;
        ssize_t got = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            closeSocket();  // the far end hung up (or the connection broke)
            state_ = State::Closed;
            return;
        }
        if (telnet_) {
            telnet_->fromNetwork(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
            if (telnet_->failed() || wireFull_) {
                closeSocket();
                state_ = State::Closed;
                return;
            }
        } else {
            received_.append(chunk, static_cast<size_t>(got));
        }
        if (static_cast<size_t>(got) < sizeof chunk) return;
    }
}

size_t TcpModemLink::take(uint8_t* buffer, size_t count) {
    return received_.take(buffer, count);
}

size_t TcpModemLink::give(const uint8_t* bytes, size_t count) {
    if (state_ != State::Connected) return count;  // no carrier: the bytes go nowhere
    size_t waiting = waitingToSend();
    if (waiting >= sendLimit) {
        sendWaiting();
        waiting = waitingToSend();
        if (waiting >= sendLimit) return 0;
    }
    size_t accepted = std::min(count, sendLimit - waiting);
    if (telnet_) {
        telnet_->fromTerminal(reinterpret_cast<const char*>(bytes), accepted);
        if (wireFull_) {
            closeSocket();
            state_ = State::Closed;
            return count;
        }
    } else {
        toSend_.insert(toSend_.end(), bytes, bytes + accepted);
    }
    // Sent at once: the program may write and then wait without looking at the port again.
    sendWaiting();
    return accepted;
}

void TcpModemLink::discardReceived() {
    received_.clear();
}

void TcpModemLink::closeSocket() {
    if (socket_ < 0) return;
    // Closing with unread bytes would reset the connection, and a reset can throw away what
    // we sent last before the far end has read it: end our side first and drop what waits.
    ::shutdown(socket_, SHUT_WR);
    uint8_t drop[4096];
    for (int reads = 0; reads < 16 && ::recv(socket_, drop, sizeof drop, MSG_DONTWAIT) > 0;
         ++reads) {
    }
    ::close(socket_);
    socket_ = -1;
}

void TcpModemLink::hangUp() {
    closeSocket();
    lookup_.reset();
    addresses_.clear();
    telnet_.reset();
    received_.clear();
    toSend_.clear();
    sentUpTo_ = 0;
    wireFull_ = false;
    state_ = State::Idle;
}

int TcpModemLink::descriptor() const {
    if (lookup_) return lookup_->wake;
    return socket_;
}

}  // namespace platform::host
