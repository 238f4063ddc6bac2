// Zmodem that starts by itself: a Zmodem sender on the board announces itself with a ZRQINIT
// hex header ("**" ZDLE "B00..."), a receiver with a ZRINIT ("**" ZDLE "B01..."). Seen in the
// incoming stream between transfers, either starts the matching transfer as if the user had
// chosen Zmodem from "Download Files" or "Upload Files" (the upload asks for its file). The
// detector reads the whole header, its check value included, so text that merely begins like
// one starts nothing; a header may arrive split over any number of chunks.
//
// The same watch takes what a Zmodem download leaves behind: the sender's closing "OO" is
// dropped, and for a short while after every transfer a header is taken as a leftover of the
// transfer that ended (a sender repeating itself after a cancel), not as a new start.
// The companion host's automatic picture download has its own request and is not started here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/transfer_protocol.h"

namespace program {

enum class ZmodemStart { None, Download, Upload };

class ZmodemStartDetector {
  public:
    struct Found {
        ZmodemStart start = ZmodemStart::None;
        std::size_t end = 0;  // just past the header's last digit within the bytes fed
    };
    // Looks at the next bytes of the stream; reports the first complete header in them.
    Found feed(std::string_view bytes);
    void reset();

  private:
    // 0: looking for '*'; 1: '*' seen; 2: ZDLE seen; 3: 'B' seen, reading digits.
    int stage_ = 0;
    uint8_t digits_[14] = {};
    int digitCount_ = 0;
    bool stepOn(uint8_t byte, ZmodemStart& start);
};

struct AutoZmodemSettings {
    bool enabled = true;  // machine.ini: [terminal] zmodem autostart = no turns it off
    // After a transfer, headers are a leftover of it for this long.
    std::chrono::milliseconds quietTime{2000};
};

// The watch between transfers. The main loop owns it (a fresh loop has no header half read and
// no transfer just ended) and hands it to the transfer front-end for each transfer it runs.
class ZmodemWatch {
  public:
    explicit ZmodemWatch(AutoZmodemSettings settings = {}) : settings_(settings) {}

    // The main loop's way in: received bytes go to the interpreter (screen and capture log); a
    // complete header asks for the transfer (protocolChoice and uploadChosen, as the menu
    // does), and the bytes after it are left for the protocol.
    void passReceivedBytes(std::string_view bytes);
    // The transfer front-end, when a transfer has ended: what the engine had read beyond its
    // end goes to the screen (the sender's closing "OO" dropped after a Zmodem download), and
    // the quiet time begins.
    void transferEnded(protocols::ProtocolKind kind, bool upload, std::string_view leftover);
    // The bytes that followed the last start header, taken: the transfer's port reads them
    // first.
    std::string takeBytesForProtocol();
    // The transfer front-end, when the user cancels the file dialog of a chosen upload: an
    // upload that started by itself tells the board's receiver to give up (the Zmodem cancel
    // sequence, as "Abort Transfer" would), and its repeated ZRINITs start nothing for the
    // quiet time. Answers whether the upload had started by itself.
    bool autoStartedUploadDeclined();

  private:
    bool inQuietTime();
    std::string_view withoutClosingOs(std::string_view bytes);
    void keepForProtocol(std::string_view rest);

    AutoZmodemSettings settings_;
    ZmodemStartDetector detector_;
    bool quiet_ = false;  // a transfer has ended within the quiet time
    int32_t endedAt_ = 0;
    bool dropClosingOs_ = false;  // a Zmodem download ended: its "OO" may still come
    int closingOsLeft_ = 0;
    bool uploadAsked_ = false;  // the last start asked for an upload, not yet run or declined
    // The bytes after a start header: the protocol's first, for the next transfer's port.
    std::string forProtocol_;
};

}  // namespace program
