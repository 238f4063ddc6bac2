// libFuzzer target for what the SSH and rlogin calls parse: the ssh:// and rlogin:// targets
// (from the dial string and machine.ini), an rlogin server's answer to the handshake and its
// control bytes (from the network), and the known_hosts file (stored). The first byte of an
// input chooses which; the SSH stream itself is libssh's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/desktop/known_hosts.h"
#include "platform/desktop/modem_target.h"
#include "platform/desktop/rlogin_protocol.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void target(const std::string& text) {
    using Kind = platform::host::ModemTarget::Kind;
    const auto parsed = platform::host::parseModemTarget(text);
    if (!parsed) return;
    check(!parsed->host.empty() && parsed->port != 0);
    check(parsed->user.empty() || parsed->kind == Kind::Ssh || parsed->kind == Kind::Rlogin);
    // A user name never begins like an option nor holds a separator.
    check(parsed->user.empty() || parsed->user.front() != '-');
    check(parsed->user.find_first_of(" @:/\0", 0, 5) == std::string::npos);
    check(parsed->host.find_first_of(" @/\0", 0, 4) == std::string::npos);
}

void greeting(const uint8_t* data, size_t size) {
    platform::host::RloginGreeting answer;
    size_t at = 0;
    // Chunks of the lengths the input's own bytes say, as the network cuts them.
    while (at < size && answer.outcome() == platform::host::RloginGreeting::Outcome::Waiting) {
        const size_t chunk = std::min<size_t>(size - at, 1 + data[at] % 7);
        const size_t used = answer.take(data + at, chunk);
        check(used <= chunk);
        if (used == 0) break;
        at += used;
    }
    answer.ended();
    check(answer.outcome() != platform::host::RloginGreeting::Outcome::Waiting);
    check(answer.refusal().size() <= 200);
    for (char c : answer.refusal()) check(c >= 0x20 && c < 0x7f);
    for (size_t i = 0; i < size; ++i) platform::host::readRloginControl(data[i]);
}

void knownHosts(const std::string& text) {
    const size_t end = text.find('\n');
    const std::string first = text.substr(0, end);
    platform::host::KnownHosts::checkText(text, first, "ssh-ed25519", "AAAA");
    platform::host::KnownHosts::checkText(text, "[127.0.0.1]:2222", first, first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            target(text);
            break;
        case 1:
            greeting(data + 1, size - 1);
            break;
        default:
            knownHosts(text);
            break;
    }
    return 0;
}
