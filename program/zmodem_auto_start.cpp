/*
 * Looks for a Zmodem start header in what the host sends while passing those bytes on to the
 * interpreter. A header found sets the direction and protocol choice in the session state, and the
 * bytes behind it wait until the transfer binds its port and takes them. When a transfer ends or
 * an upload the host asked for is declined, a quiet time begins in which no header starts another.
 */
#include "program/zmodem_auto_start.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hostext/interpreter.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/time_helpers.h"
#include "ui/protocol_choices.h"

namespace program {

namespace {

constexpr uint8_t zpad = '*', zdle = 0x18, hexHeader = 'B';
constexpr uint8_t zrqinit = 0, zrinit = 1;
constexpr int headerDigits = 14;  // type, four flag bytes, the CRC-16: seven bytes in hex

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t zmodemChoice() {
    for (std::size_t i = 0; i < ui::protocolChoices.size(); ++i) {
        if (ui::protocolChoices[i].kind == protocols::ProtocolKind::Zmodem) return i;
    }
    return ui::protocolChoices.size() - 1;
}

}  // namespace

// Stage 0 waits for '*', 1 has seen at least one, 2 has the 0x18 after it, and 3 collects the hex
// digits. The stage lives in the object, so a header split over several reads is still found.
bool ZmodemStartDetector::stepOn(uint8_t byte, ZmodemStart& start) {
    switch (stage_) {
        case 0:
            if (byte == zpad) stage_ = 1;
            return false;
        case 1:
            if (byte == zdle) {
                stage_ = 2;
            } else if (byte != zpad) {
                stage_ = 0;
            }
            return false;
        case 2:
            stage_ = byte == hexHeader ? 3 : (byte == zpad ? 1 : 0);
            digitCount_ = 0;
            return false;
        default:
            break;
    }
    const int value = hexValue(byte);
    // A byte that is no hex digit ends the attempt, but a '*' may already open the next header.
    if (value < 0) {
        stage_ = byte == zpad ? 1 : 0;
        return false;
    }
    digits_[digitCount_++] = static_cast<uint8_t>(value);
    if (digitCount_ < headerDigits) return false;
    // Set before the checks, so the next byte begins a new search whether or not this header
    // proves valid.
    stage_ = 0;
    uint8_t header[7];
    for (int i = 0; i < 7; ++i)
        header[i] = static_cast<uint8_t>(digits_[2 * i] << 4 | digits_[2 * i + 1]);
    const uint16_t check = static_cast<uint16_t>(header[5] << 8 | header[6]);
    if (protocols::crc16Of(header, 5) != check) return false;
    // Other header types with a correct CRC leave start at None, and the search goes on.
    if (header[0] == zrqinit)
        start = ZmodemStart::Download;
    else if (header[0] == zrinit)
        start = ZmodemStart::Upload;
    return start != ZmodemStart::None;
}

// The end counts from the start of this call's bytes: if an 18-byte header arrives as 10 bytes and
// then 8, the second call returns 8. Bytes after the header are not examined.
ZmodemStartDetector::Found ZmodemStartDetector::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ZmodemStart start = ZmodemStart::None;
        if (stepOn(static_cast<uint8_t>(bytes[i]), start)) return {start, i + 1};
    }
    return {};
}

void ZmodemStartDetector::reset() {
    stage_ = 0;
    digitCount_ = 0;
}

// Also closes the quiet time once it has run out, and stops the dropping of closing Os with it.
// Across midnight, an end at 86,399,000 ms and a present time of 500 ms give 1,500 ms.
bool ZmodemWatch::inQuietTime() {
    if (!quiet_) return false;
    int32_t since = session::millisecondOfDay() - endedAt_;
    if (since < 0) since += 24 * 60 * 60 * 1000;  // past midnight
    if (since < settings_.quietTime.count()) return true;
    quiet_ = false;
    dropClosingOs_ = false;
    return false;
}

// Drops the Zmodem sender's closing "OO" from the front of what arrives after the download.
std::string_view ZmodemWatch::withoutClosingOs(std::string_view bytes) {
    while (dropClosingOs_ && !bytes.empty()) {
        if (bytes.front() != 'O') {
            dropClosingOs_ = false;
            break;
        }
        bytes.remove_prefix(1);
        if (--closingOsLeft_ == 0) dropClosingOs_ = false;
    }
    return bytes;
}

// The bytes after the header are the protocol's first: they wait for the next transfer's port
// (as many as its read-ahead holds).
void ZmodemWatch::keepForProtocol(std::string_view rest) {
    if (rest.empty() || !forProtocol_.empty()) return;
    forProtocol_ = rest.substr(0, protocols::readAheadSize);
}

void ZmodemWatch::passReceivedBytes(std::string_view bytes) {
    session::SessionState& state = session::state();
    const bool quiet = inQuietTime();
    bytes = withoutClosingOs(bytes);
    // The reset keeps the start of a header seen before such a pause from being joined to bytes
    // that come after it.
    if (!settings_.enabled || quiet || state.protocolChoice != -1 || state.autoDownloadRequested) {
        detector_.reset();
        hostext::interpretReceived(bytes);
        return;
    }
    const ZmodemStartDetector::Found found = detector_.feed(bytes);
    if (found.start == ZmodemStart::None) {
        hostext::interpretReceived(bytes);
        return;
    }
    // Interpreting these bytes can itself set autoDownloadRequested, which is why the flag is
    // tested again afterwards.
    hostext::interpretReceived(bytes.substr(0, found.end));
    // The host's own download, asked for in these very bytes, reads the header itself.
    if (state.autoDownloadRequested) {
        hostext::interpretReceived(bytes.substr(found.end));
        return;
    }
    keepForProtocol(bytes.substr(found.end));
    // The directions are mirrored: a host that announces itself ready to receive needs an upload
    // from this side.
    state.uploadChosen = found.start == ZmodemStart::Upload;
    uploadAsked_ = state.uploadChosen;
    state.protocolChoice = static_cast<int16_t>(zmodemChoice());
}

void ZmodemWatch::transferEnded(protocols::ProtocolKind kind, bool upload,
                                std::string_view leftover) {
    detector_.reset();
    uploadAsked_ = false;
    quiet_ = true;
    endedAt_ = session::millisecondOfDay();
    // Only a Zmodem sender closes with "OO", so they are expected after a download alone. This
    // must be set before the leftover is filtered below.
    dropClosingOs_ = kind == protocols::ProtocolKind::Zmodem && !upload;
    closingOsLeft_ = 2;
    hostext::interpretReceived(withoutClosingOs(leftover));
}

std::string ZmodemWatch::takeBytesForProtocol() {
    return std::exchange(forProtocol_, std::string());
}

bool ZmodemWatch::autoStartedUploadDeclined() {
    // An upload the user chose unprompted has no waiting peer to cancel, so nothing is sent for
    // it.
    if (!uploadAsked_) return false;
    uploadAsked_ = false;
    // Eight CANs end a Zmodem peer; the backspaces take them off a shell's line again.
    session::sendText(std::string(8, '\x18') + std::string(8, '\x08'));
    detector_.reset();
    quiet_ = true;
    endedAt_ = session::millisecondOfDay();
    dropClosingOs_ = false;
    return true;
}

}  // namespace program
