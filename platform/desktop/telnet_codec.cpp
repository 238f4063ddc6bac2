/*
 * Translates between the telnet stream on the wire and the terminal's plain bytes, with libtelnet
 * doing the parsing and escaping. Received bytes enter fromNetwork(), return as events in handle()
 * and leave through toTerminal_; typed bytes and negotiation answers return as send events and
 * leave through toNetwork_. Each direction has its own binary flag, changed by the server's
 * negotiation, which decides whether CR padding applies.
 */
#include "platform/desktop/telnet_codec.h"

#include <libtelnet.h>

#include <algorithm>

namespace platform::host {
namespace {

// What we agree to: WILL/WONT for our side, DO/DONT for the server's.
const telnet_telopt_t supportedOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(Sink toNetwork, Sink toTerminal)
    : toNetwork_(std::move(toNetwork)), toTerminal_(std::move(toTerminal)) {
    // libtelnet keeps this pointer for its callbacks, so the codec must stay at one address.
    telnet_ = telnet_init(supportedOptions, &TelnetCodec::onEvent, 0, this);
    if (telnet_ == nullptr) failed_ = true;
}

TelnetCodec::~TelnetCodec() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

// Only asks: the binary flags change later, when the server's answers reach handle().
void TelnetCodec::open() {
    if (telnet_ == nullptr) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetCodec::fromNetwork(const char* bytes, size_t size) {
    if (telnet_ != nullptr && size > 0) telnet_recv(telnet_, bytes, size);
}

void TelnetCodec::fromTerminal(const char* bytes, size_t size) {
    if (telnet_ == nullptr || size == 0) return;
    if (clientBinary_) {
        telnet_send(telnet_, bytes, size);
        return;
    }
    // A bare CR goes out as CR NUL, while CR LF stays as it is. A CR that ends the buffer counts
    // as bare.
    scratch_.clear();
    for (size_t i = 0; i < size; ++i) {
        scratch_ += bytes[i];
        if (bytes[i] == '\r' && (i + 1 == size || bytes[i + 1] != '\n')) scratch_ += '\0';
    }
    telnet_send(telnet_, scratch_.data(), scratch_.size());
}

void TelnetCodec::deliver(const char* bytes, size_t size) {
    if (serverBinary_) {
        // In binary a NUL is data, so no CR may be remembered for a later return to text mode.
        afterCr_ = false;
        toTerminal_(bytes, size);
        return;
    }
    // Outside binary a CR comes as CR NUL or CR LF: the NUL is not the board's.
    size_t start = 0;
    // afterCr_ outlives the call, so a NUL is dropped even when its CR ended the previous piece.
    // For CR NUL A, the CR is delivered at i = 1, start becomes 2, and A follows after the loop.
    for (size_t i = 0; i < size; ++i) {
        if (afterCr_ && bytes[i] == '\0') {
            if (i > start) toTerminal_(bytes + start, i - start);
            start = i + 1;
        }
        afterCr_ = bytes[i] == '\r';
    }
    if (size > start) toTerminal_(bytes + start, size - start);
}

void TelnetCodec::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetCodec*>(self)->handle(*event);
}

void TelnetCodec::handle(telnet_event_t& event) {
    switch (event.type) {
        case TELNET_EV_DATA:
            deliver(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_WILL:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) serverBinary_ = true;
            break;
        case TELNET_EV_WONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) serverBinary_ = false;
            break;
        case TELNET_EV_DONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) clientBinary_ = false;
            break;
        case TELNET_EV_SEND:
            toNetwork_(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_DO:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) clientBinary_ = true;
            if (event.neg.telopt == TELNET_TELOPT_NAWS) {
                // Width, then height, each as 16 bits with the high byte first; that byte is fixed
                // at 0, so either must stay below 256.
                const char size[4] = {0, static_cast<char>(columns), 0, static_cast<char>(rows)};
                telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
            }
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_SEND) {
                constexpr int names = sizeof terminalTypes / sizeof terminalTypes[0];
                // The list, its last name once more, and round again.
                const int at = typesGiven_++ % (names + 1);
                // With three names, say, at runs 0, 1, 2, 3: the third is sent twice, which tells
                // the server the list has ended.
                telnet_ttype_is(telnet_, terminalTypes[std::min(at, names - 1)]);
            }
            break;
        case TELNET_EV_ERROR:
            failed_ = true;
            break;
        default:
            break;
    }
}

}  // namespace platform::host
