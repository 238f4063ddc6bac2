#include "ui/transfer_status_screen.h"

#include <array>
#include <string>

#include "protocols/protocol_utils.h"
#include "session/block_files.h"
#include "session/text_helpers.h"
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
constexpr int title = 2, fileName = 4, fileSize = 6, bytes = 7, blockSize = 9, totalBlocks = 10,
              blocks = 11, errors = 13, status = 16;
constexpr int firstValue = 4, lastValue = 15;
}  // namespace row

constexpr int labelColumn = 4, valueColumn = 22, titleColumn = 11, statusColumn = 6;
constexpr int valueBlanks = 14, statusBlanks = 25;
constexpr std::size_t shownNameLimit = 64;

protocols::TransferStatus shownStatus = protocols::status::none;

}  // namespace

void drawStatusFrame(bool upload) {
    // The board's text under the frame stays in the history.
    keepScreenInHistory();
    status_screen::drawBox(1, 2, 40, 18, status_screen::statusBoxStyle);
    writeAt("File Name       : ", row::fileName, labelColumn);
    writeAt("File Size       : ", row::fileSize, labelColumn);
    writeAt(upload ? "Bytes sent      : " : "Bytes received  : ", row::bytes, labelColumn);
    writeAt("Block size      : ", row::blockSize, labelColumn);
    writeAt("Total blocks    : ", row::totalBlocks, labelColumn);
    writeAt(upload ? "Blocks sent     : " : "Blocks received : ", row::blocks, labelColumn);
    writeAt("# of Errors     : ", row::errors, labelColumn);
    writeAt("> ", row::status, labelColumn);
    shownStatus = protocols::engineStatus;
}

void onProgress(protocols::ProtocolObject& object) {
    // Values are written over the old ones without blanking: a shorter value leaves the end of
    // a longer one until the next file blanks the column.
    const int32_t blockSize = protocols::getBlockSize(object);
    const int32_t totalBlocks =
        blockSize > 0 ? protocols::getFileLength(object) / blockSize + 1 : 1;
    writeAt(session::numberToText(protocols::getBytesTransferred(object)), row::bytes, valueColumn);
    writeAt(session::numberToText(blockSize), row::blockSize, valueColumn);
    writeAt(session::numberToText(totalBlocks), row::totalBlocks, valueColumn);
    writeAt(session::numberToText(protocols::getBlocksTransferred(object)), row::blocks,
            valueColumn);
    writeAt(session::numberToText(protocols::getErrorCount(object)), row::errors, valueColumn);

    if (protocols::engineStatus == shownStatus) return;
    shownStatus = protocols::engineStatus;
    const std::string text = protocols::statusText(
        static_cast<protocols::TransferStatus>(shownStatus % protocols::status::recorded));
    if (text.empty()) return;
    writeAt(std::string(statusBlanks, ' '), row::status, statusColumn);
    writeAt(text, row::status, statusColumn);
}

uint16_t onFileEvent(protocols::ProtocolObject& object, uint8_t code) {
    if (code != protocols::file_event::receiving && code != protocols::file_event::sending)
        return 0;
    for (int r = row::firstValue; r <= row::lastValue; ++r) {
        writeAt(std::string(valueBlanks, ' '), r, valueColumn);
    }
    writeAt(protocols::getShortName(object).substr(0, shownNameLimit), row::fileName, valueColumn);
    writeAt(session::numberToText(session::fileSize(protocols::getFileName(object))), row::fileSize,
            valueColumn);
    const char* direction =
        code == protocols::file_event::receiving ? "Receiving via " : "Sending via ";
    writeAt(std::string(direction) + protocols::protocolKindName(protocols::getKind(object)),
            row::title, titleColumn);
    return 0;
}

protocols::TransferStatus lastShownStatus() {
    return shownStatus;
}

}  // namespace ui
