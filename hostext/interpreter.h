// The incoming-stream interpreter: plain text to the terminal screen, ANSI control sequences
// applied to it, and the host's extension sequences turned into their actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostext/ansi_mode.h"
#include "hostext/utf8_decoder.h"
#include "platform/terminal_mode.h"

namespace hostext {

void resetInterpreter();  // start-up: parser reset, mail-area fields cleared
void resetParser();
void interpretChunk(std::string_view text);
// Received bytes handed over as the main loop hands them: in chunks of at most 255 bytes, each
// cut before its first NUL (the bytes from the NUL to the chunk's end are dropped with it).
void interpretReceived(std::string_view bytes);

// Where the parser stands in a sequence; kept between chunks, since a sequence may be split.
enum class ParserState : uint8_t {
    Text = 0,
    AfterEsc = 1,
    ParamStart = 2,
    AfterSemicolon = 3,
    InDigits = 4,
    ExtensionCode = 6,
    MenuText = 7,
    Fields = 8,
};

// Everything the interpreter keeps between chunks.
struct InterpreterState {
    ParserState state = ParserState::Text;
    char fieldKind = 0;  // in Fields: 'B', 'E', 'F', 'G', 'Q', 'T' or '6'
    uint8_t savedChars[10] = {};
    uint8_t savedCount = 0;
    uint8_t paramCount = 1;  // 1..5
    std::string paramText[5];
    int16_t paramValue[5] = {};
    bool paramDefaulted[5] = {};
    std::string fieldText;  // at most 255 characters
    uint8_t savedColumn = 1, savedRow = 1;
    uint8_t foreground = 7;   // 0..7
    uint8_t background = 10;  // 10..17
    bool bold = false;

    // Fields counted within a mail header (ESC @ B) and mail area data (ESC @ E).
    uint8_t headerFieldCount = 0;
    uint8_t areaFieldCount = 0;

    // Host menu reception: the text since the last separator, whether the title has come,
    // and which separator (STX or ETX) came last.
    std::string menuText;  // at most 255 characters
    bool titleReceived = false;
    uint8_t lastSeparator = 0;

    // The terminal's mode and character set the last chunk was read in, and the UTF-8 decoder
    // with what it holds of a character split between chunks.
    platform::TerminalChoice followedChoice;
    Utf8Decoder utf8;
    // The ANSI mode's own parser, pen and modes.
    AnsiTerminal ansi;
};

InterpreterState& interpreterState();

}  // namespace hostext
