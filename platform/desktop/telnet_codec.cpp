#include "platform/desktop/telnet_codec.h"

#include <libtelnet.h>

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
    telnet_ = telnet_init(supportedOptions, &TelnetCodec::onEvent, 0, this);
    if (telnet_ == nullptr) failed_ = true;
}

TelnetCodec::~TelnetCodec() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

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
    if (telnet_ != nullptr && size > 0) telnet_send(telnet_, bytes, size);
}

void TelnetCodec::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetCodec*>(self)->handle(*event);
}

void TelnetCodec::handle(telnet_event_t& event) {
    switch (event.type) {
        case TELNET_EV_DATA:
            toTerminal_(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_SEND:
            toNetwork_(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_DO:
            if (event.neg.telopt == TELNET_TELOPT_NAWS) {
                const char size[4] = {0, static_cast<char>(columns), 0, static_cast<char>(rows)};
                telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
            }
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, terminalType);
            break;
        case TELNET_EV_ERROR:
            failed_ = true;
            break;
        default:
            break;
    }
}

}  // namespace platform::host
