// The built-in modem's calls over TCP: the host is looked up on a helper thread (a lookup can
// take many seconds and must not hold up the program), the connection is made without
// blocking, and the bytes pass through the telnet codec or, for raw:// targets, untouched.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/modem_link.h"
#include "platform/desktop/receive_queue.h"
#include "platform/desktop/telnet_codec.h"

namespace platform::host {

class TcpModemLink : public ModemLink {
  public:
    struct Address {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    // Looks a host up (it may block: it runs on the helper thread); 0 or a getaddrinfo error.
    using Resolver =
        std::function<int(const std::string& host, uint16_t port, std::vector<Address>* found)>;
    static int systemResolver(const std::string& host, uint16_t port, std::vector<Address>* found);

    explicit TcpModemLink(Resolver resolver = systemResolver);
    ~TcpModemLink() override;
    TcpModemLink(const TcpModemLink&) = delete;
    TcpModemLink& operator=(const TcpModemLink&) = delete;

    void call(const ModemTarget& target) override;
    State advance() override;
    size_t take(uint8_t* buffer, size_t count) override;
    size_t waitingToTake() const override { return received_.waiting(); }
    size_t give(const uint8_t* bytes, size_t count) override;
    size_t waitingToSend() const override { return toSend_.size() - sentUpTo_; }
    void discardReceived() override;
    void hangUp() override;
    int descriptor() const override;
    std::string failureReason() const override { return failureReason_; }

  private:
    struct Lookup;
    void startConnecting();  // to the next address found
    void checkLookup();
    void checkConnect();
    void becomeConnected();
    void sendWaiting();
    void receiveWaiting();
    void closeSocket();

    Resolver resolver_;
    State state_ = State::Idle;
    std::string failureReason_;
    ModemTarget target_;
    std::shared_ptr<Lookup> lookup_;
    std::vector<Address> addresses_;
    size_t nextAddress_ = 0;
    int socket_ = -1;
    std::unique_ptr<TelnetCodec> telnet_;
    ReceiveQueue received_;        // the board's bytes
    std::vector<uint8_t> toSend_;  // wire bytes; those before sentUpTo_ are sent
    size_t sentUpTo_ = 0;
    bool wireFull_ = false;  // the board would not read what the modem had to say: hang up
};

}  // namespace platform::host
