#include "ui/transfer_status_screen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string>

#include "protocols/protocol_utils.h"
#include "session/block_files.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "ui/terminal_screen.h"

namespace ui {

namespace status_screen {
namespace {

using BoxCharacters = std::array<uint8_t, 8>;

// Only style 3 is drawn by the program; the others complete the set.
constexpr std::array<BoxCharacters, boxStyleCount> boxStyles{{
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB},
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {'+', '-', '+', '|', '|', '+', '-', '+'},
}};

std::string ruledLine(uint8_t left, uint8_t edge, uint8_t right, int width) {
    std::string line(1, static_cast<char>(left));
    line.append(static_cast<std::size_t>(std::max(0, width - 2)), static_cast<char>(edge));
    line += static_cast<char>(right);
    return line;
}

}  // namespace

void writeAt(std::string_view text, int row, int column) {
    moveCursor(column, row);
    writeText(text);
}

void drawBox(int x1, int y1, int x2, int y2, int style) {
    const BoxCharacters& c = boxStyles[static_cast<std::size_t>(style) % boxStyles.size()];
    const int width = x2 - x1 + 1;
    const std::string top = ruledLine(c[0], c[1], c[2], width);
    const std::string bottom = ruledLine(c[5], c[6], c[7], width);
    for (int row = y1 + 1; row <= y2 - 1; ++row) {
        writeAt(std::string(1, static_cast<char>(c[3])), row, x1);
        writeAt(std::string(1, static_cast<char>(c[4])), row, x2);
    }
    writeAt(bottom, y2, x1);
    moveCursor(1, 1);
    writeAt(top, y1, x1);
}

}  // namespace status_screen

namespace {

using status_screen::writeAt;

namespace row {
constexpr int title = 2, fileName = 4, fileSize = 6, bytes = 7, percent = 8, blockSize = 9,
              totalBlocks = 10, blocks = 11, errors = 13, speed = 14, timeLeft = 15, status = 16;
constexpr int firstValue = 4, lastValue = 15;
}  // namespace row

constexpr int labelColumn = 4, valueColumn = 22, titleColumn = 11, statusColumn = 6;
// Values fill their field up to the box's right side, so that a shorter value leaves no digits
// of a longer one behind.
constexpr int valueWidth = 18, statusWidth = 34;
constexpr std::size_t shownNameLimit = 64;

int32_t millisecondsSince(int32_t start) {
    int32_t since = session::millisecondOfDay() - start;
    if (since < 0) since += 24 * 60 * 60 * 1000;
    return since;
}

void writeValue(const std::string& text, int r) {
    std::string field = text;
    if (field.size() < valueWidth) field.resize(valueWidth, ' ');
    writeAt(field, r, valueColumn);
}

// Speed and time left wait for a second of the file, so that the first block's burst does not
// show a speed that the line cannot keep.
constexpr int32_t minimumTimedMs = 1000;

std::string rateText(int64_t bytes, int32_t milliseconds) {
    const int64_t perSecond = bytes * 1000 / milliseconds;
    return session::numberToText(static_cast<int32_t>(std::min<int64_t>(perSecond, INT32_MAX))) +
           " bytes/s";
}

// The time the rest of the file takes at the speed so far, as M:SS (H:MM:SS from an hour).
std::string leftText(int64_t rest, int64_t moved, int32_t milliseconds) {
    if (rest < 0) rest = 0;
    const int64_t seconds = (rest * milliseconds / moved + 999) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace

// An Xmodem receiver learns no length from its sender; every other transfer knows it.
bool TransferStatusScreen::lengthKnown(const protocols::TransferProtocol& object) const {
    using protocols::ProtocolKind;
    const ProtocolKind kind = object.kind;
    return uploading_ || (kind != ProtocolKind::Xmodem && kind != ProtocolKind::XmodemCrc &&
                          kind != ProtocolKind::Xmodem1K && kind != ProtocolKind::Xmodem1KG);
}

TransferStatusScreen::TransferStatusScreen(bool upload) : uploading_(upload) {
    // The board's text under the frame stays in the history.
    keepScreenInHistory();
    status_screen::drawBox(1, 2, 40, 18, status_screen::statusBoxStyle);
    writeAt("File Name       : ", row::fileName, labelColumn);
    writeAt("File Size       : ", row::fileSize, labelColumn);
    writeAt(upload ? "Bytes sent      : " : "Bytes received  : ", row::bytes, labelColumn);
    writeAt("Block size      : ", row::blockSize, labelColumn);
    writeAt("Total blocks    : ", row::totalBlocks, labelColumn);
    writeAt(upload ? "Blocks sent     : " : "Blocks received : ", row::blocks, labelColumn);
    writeAt("Percent done    : ", row::percent, labelColumn);
    writeAt("# of Errors     : ", row::errors, labelColumn);
    writeAt("Speed           : ", row::speed, labelColumn);
    writeAt("Time left       : ", row::timeLeft, labelColumn);
    writeAt("> ", row::status, labelColumn);
}

void TransferStatusScreen::onProgress(protocols::TransferProtocol& object) {
    const int32_t blockSize = object.blockSize;
    const int32_t length = object.fileLength;
    const int32_t bytes = object.bytesTransferred;
    const bool known = lengthKnown(object);
    if (!fileClock_.started) {
        fileClock_ = {true, session::millisecondOfDay(), bytes};
    }
    // A receiver learns the length from the sender's header, after the file has started.
    if (known) writeValue(session::numberToText(length), row::fileSize);
    writeValue(session::numberToText(bytes), row::bytes);
    writeValue(session::numberToText(blockSize), row::blockSize);
    writeValue(known ? session::numberToText(blockSize > 0 ? length / blockSize + 1 : 1) : "",
               row::totalBlocks);
    // Counted here in 32 bits, so that a file of more than 65,535 blocks counts on.
    writeValue(session::numberToText(blockSize > 0 ? bytes / blockSize : 0), row::blocks);
    writeValue(session::numberToText(object.errorCount), row::errors);

    const bool sized = known && length > 0;
    writeValue(
        sized ? std::to_string(std::min<int64_t>(100, int64_t{bytes} * 100 / length)) + "%" : "",
        row::percent);
    const int32_t elapsed = millisecondsSince(fileClock_.startMs);
    const int64_t moved = int64_t{bytes} - fileClock_.startBytes;
    const bool timed = elapsed >= minimumTimedMs && moved > 0;
    writeValue(timed ? rateText(moved, elapsed) : "", row::speed);
    writeValue(timed && sized ? leftText(int64_t{length} - bytes, moved, elapsed) : "",
               row::timeLeft);
    showStatus(object.outcome);
}

// A code without a text leaves the line as it stands, but counts as shown.
void TransferStatusScreen::showStatus(protocols::TransferStatus status) {
    if (status == shownStatus_) return;
    shownStatus_ = status;
    std::string line = protocols::statusText(status);
    if (line.empty()) return;
    if (line.size() < statusWidth) line.resize(statusWidth, ' ');
    writeAt(line, row::status, statusColumn);
}

uint16_t TransferStatusScreen::onFileEvent(protocols::TransferProtocol& object,
                                           protocols::FileEvent code) {
    if (code != protocols::FileEvent::receiving && code != protocols::FileEvent::sending) return 0;
    for (int r = row::firstValue; r <= row::lastValue; ++r) writeValue("", r);
    writeAt(protocols::shortName(object).substr(0, shownNameLimit), row::fileName, valueColumn);
    // A download shows the length its sender gave (not an older file of that name here); an
    // Xmodem download learns none.
    const bool known = lengthKnown(object);
    const int32_t size = !known       ? -1
                         : uploading_ ? session::fileSize(object.fileName.str())
                                      : object.fileLength;
    writeValue(size < 0 ? "unknown" : session::numberToText(size), row::fileSize);
    fileClock_ = FileClock{};
    const char* direction =
        code == protocols::FileEvent::receiving ? "Receiving via " : "Sending via ";
    writeAt(std::string(direction) + protocols::protocolKindName(object.kind), row::title,
            titleColumn);
    return 0;
}

}  // namespace ui
