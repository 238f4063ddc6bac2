#include "ui/transfer_status_screen.h"

#include <array>
#include <string>

#include "protocols/protocol_utils.h"
#include "session/block_files.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"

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

TransferStatus shownStatus = status::none;

}  // namespace

void drawStatusFrame(bool upload) {
    status_screen::drawBox(1, 2, 40, 18, status_screen::statusBoxStyle);
    writeAt("File Name       : ", row::fileName, labelColumn);
    writeAt("File Size       : ", row::fileSize, labelColumn);
    writeAt(upload ? "Bytes sent      : " : "Bytes received  : ", row::bytes, labelColumn);
    writeAt("Block size      : ", row::blockSize, labelColumn);
    writeAt("Total blocks    : ", row::totalBlocks, labelColumn);
    writeAt(upload ? "Blocks sent     : " : "Blocks received : ", row::blocks, labelColumn);
    writeAt("# of Errors     : ", row::errors, labelColumn);
    writeAt("> ", row::status, labelColumn);
    shownStatus = engineStatus;
}

void onProgress(ProtocolObject& object) {
    // Values are written over the old ones without blanking: a shorter value leaves the end of
    // a longer one until the next file blanks the column.
    const int32_t blockSize = getBlockSize(object);
    const int32_t totalBlocks = blockSize > 0 ? getFileLength(object) / blockSize + 1 : 1;
    writeAt(numberToText(getBytesTransferred(object)), row::bytes, valueColumn);
    writeAt(numberToText(blockSize), row::blockSize, valueColumn);
    writeAt(numberToText(totalBlocks), row::totalBlocks, valueColumn);
    writeAt(numberToText(getBlocksTransferred(object)), row::blocks, valueColumn);
    writeAt(numberToText(getErrorCount(object)), row::errors, valueColumn);

    if (engineStatus == shownStatus) return;
    shownStatus = engineStatus;
    const std::string text =
        statusText(static_cast<TransferStatus>(shownStatus % status::recorded));
    if (text.empty()) return;
    writeAt(std::string(statusBlanks, ' '), row::status, statusColumn);
    writeAt(text, row::status, statusColumn);
}

uint16_t onFileEvent(ProtocolObject& object, uint8_t code) {
    if (code != file_event::receiving && code != file_event::sending) return 0;
    for (int r = row::firstValue; r <= row::lastValue; ++r) {
        writeAt(std::string(valueBlanks, ' '), r, valueColumn);
    }
    writeAt(getShortName(object).substr(0, shownNameLimit), row::fileName, valueColumn);
    writeAt(numberToText(fileSize(getFileName(object))), row::fileSize, valueColumn);
    const char* direction = code == file_event::receiving ? "Receiving via " : "Sending via ";
    writeAt(std::string(direction) + protocolKindName(getKind(object)), row::title, titleColumn);
    return 0;
}

TransferStatus lastShownStatus() {
    return shownStatus;
}
