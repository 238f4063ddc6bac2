// libFuzzer target for what the built-in modem reads from outside: the telnet stream from the
// network, the bytes and timing the program and the far end give the modem, and the stored
// texts it parses (machine.ini with its [numbers], dial strings, command lines). The first
// byte of an input chooses which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/desktop/hayes_commands.h"
#include "platform/desktop/hayes_modem.h"
#include "platform/desktop/machine_file.h"
#include "platform/desktop/modem_target.h"
#include "platform/desktop/telnet_codec.h"

namespace {

using platform::host::ModemLink;

// A far side steered by the input.
struct FuzzedLink : ModemLink {
    State state = State::Idle;
    std::string toDeliver;
    void call(const platform::host::ModemTarget&) override { state = State::Calling; }
    State advance() override { return state; }
    // Hands over at most count bytes and removes them, so repeated calls drain toDeliver in order.
    size_t take(uint8_t* buffer, size_t count) override {
        size_t n = std::min(count, toDeliver.size());
        toDeliver.copy(reinterpret_cast<char*>(buffer), n);
        toDeliver.erase(0, n);
        return n;
    }
    size_t waitingToTake() const override { return toDeliver.size(); }
    // Takes half of what is offered, rounded up (5 gives 3, 1 gives 1), so the modem meets partial
    // sends, yet a nonempty offer always makes progress.
    size_t give(const uint8_t*, size_t count) override { return count / 2 + (count & 1); }
    size_t waitingToSend() const override { return 0; }
    void discardReceived() override { toDeliver.clear(); }
    void hangUp() override { state = State::Idle; }
    int descriptor() const override { return -1; }
};

void fuzzTelnet(const uint8_t* data, size_t size) {
    size_t delivered = 0;
    platform::host::TelnetCodec codec([](const char*, size_t) {},
                                      [&delivered](const char*, size_t n) { delivered += n; });
    codec.open();
    // Chunks of varying length, so that sequences are cut at every place.
    size_t at = 0;
    while (at < size) {
        // The chunk's first byte sets its length, 1 to 17: a byte of 20 gives 4. It is never 0, so
        // the loop ends.
        size_t chunk = 1 + data[at] % 17;
        if (chunk > size - at) chunk = size - at;
        codec.fromNetwork(reinterpret_cast<const char*>(data + at), chunk);
        // The same bytes also go the other way, so both directions work on one codec's state.
        codec.fromTerminal(reinterpret_cast<const char*>(data + at), chunk);
        at += chunk;
    }
    if (delivered > size) std::abort();  // the board's bytes never outnumber the stream's
}

void fuzzModem(const uint8_t* data, size_t size) {
    auto link = std::make_unique<FuzzedLink>();
    // Taken before the link moves into the modem, which owns it from then on; the pointer serves
    // to steer the far side between the modem's calls.
    FuzzedLink* far = link.get();
    int64_t now = 0;
    platform::host::HayesModem modem(std::move(link), {{"1", "raw://127.0.0.1:5"}},
                                     [&now] { return now; });
    size_t at = 0;
    uint8_t buffer[300];
    while (at < size) {
        const uint8_t op = data[at++];
        // The low three bits of op choose the action and the high five give a length up to 31, cut
        // to what is left. For example, 45 is action 5 with length 5: the next five bytes are
        // queued for delivery.
        const size_t length = std::min<size_t>(op >> 3, size - at);
        switch (op & 7) {
            case 0:
            case 1:
                modem.write(data + at, static_cast<int>(length));
                break;
            case 2: {
                // Asks for 1 to 32 bytes, well within the buffer; a count outside 0 to that
                // request aborts.
                int got = modem.read(buffer, static_cast<int>(1 + length));
                if (got < 0 || got > static_cast<int>(1 + length)) std::abort();
                break;
            }
            case 3:
                // Time only moves forward, by 111 (op 3) to 9287 (op 251) a step, so a few steps
                // can pass the modem's waits.
                now += int64_t{op} * 37;
                modem.service();
                break;
            case 4:
                // Ops 4, 12, 20, 28 and 36 give 4, 2, 0, 3 and 1, so the input can put the link in
                // any of these states, in any order.
                far->state = static_cast<ModemLink::State>(op % 5);
                break;
            case 5:
                far->toDeliver.append(reinterpret_cast<const char*>(data + at), length);
                break;
            case 6:
                modem.discardReceived();
                break;
            case 7:
                if (op & 0x80) modem.hangUp();
                modem.waitingToRead();
                break;
        }
        // Only actions that used the bytes as data skip them. After a read, length was just a
        // size, so the next byte is the next op.
        at += (op & 7) == 0 || (op & 7) == 1 || (op & 7) == 5 ? length : 0;
    }
}

void fuzzTexts(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        platform::host::parseMachineFile(text, "machine.ini");
    } catch (const platform::host::MachineFileError&) {
    }
    platform::host::parseModemTarget(text);
    // The first half of the text becomes a listed number, so the lookup runs against a key drawn
    // from the input.
    platform::host::targetForDialString(text, {{text.substr(0, size / 2), "host:23"}});
    platform::host::parseHayesCommands(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The selector byte is not passed on, so a one-byte input runs its target with no data.
    switch (data[0] % 3) {
        case 0:
            fuzzTelnet(data + 1, size - 1);
            break;
        case 1:
            fuzzModem(data + 1, size - 1);
            break;
        case 2:
            fuzzTexts(data + 1, size - 1);
            break;
    }
    return 0;
}
