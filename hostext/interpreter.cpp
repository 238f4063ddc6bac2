#include "hostext/interpreter.h"

#include <cstring>

#include "hostext/ansi_mode.h"
#include "hostext/host_actions.h"
#include "hostext/interpreter_steps.h"
#include "hostext/utf8_decoder.h"
#include "session/session_state.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace hostext {

namespace {

void writeRun(const char* bytes, std::size_t count) {
    if (count == 0) return;
    ui::writeText(reinterpret_cast<const uint8_t*>(bytes), static_cast<int>(count));
}

// The sequence so far is shown as text (its ESC is not saved, so it is lost).
void abortWithReplay() {
    InterpreterState& s = interpreterState();
    const uint8_t count = s.savedCount;
    uint8_t copy[sizeof s.savedChars];
    std::memcpy(copy, s.savedChars, count);
    resetParser();
    ui::writeText(copy, count);
}

void parameterCharacter(uint8_t c) {
    InterpreterState& s = interpreterState();
    if (c >= '0' && c <= '9') {
        std::string& digits = s.paramText[s.paramCount - 1];
        if (digits.size() < 5) digits += static_cast<char>(c);
        s.state = ParserState::InDigits;
    } else if (c == '=') {
        // Ignored: some hosts send ESC [ = n h, which then ends as an unknown sequence.
    } else if (c == ';') {
        if (s.state == ParserState::AfterSemicolon || s.paramCount == 5) {
            abortWithReplay();
        } else {
            ++s.paramCount;
            s.state = ParserState::AfterSemicolon;
        }
    } else {
        executeControl(c);
        resetParser();
    }
}

}  // namespace

void classicStep(uint8_t c) {
    InterpreterState& s = interpreterState();
    if (s.savedCount < sizeof s.savedChars) s.savedChars[s.savedCount++] = c;
    switch (s.state) {
        case ParserState::Text:
            if (c == escapeByte) {
                s.state = ParserState::AfterEsc;
                s.savedCount = 0;
            }
            break;
        case ParserState::AfterEsc:
            if (c == '[') {
                s.state = ParserState::ParamStart;
            } else if (c == '@') {
                s.state = ParserState::ExtensionCode;
            } else {
                abortWithReplay();
            }
            break;
        case ParserState::ParamStart:
        case ParserState::AfterSemicolon:
        case ParserState::InDigits:
            parameterCharacter(c);
            break;
        case ParserState::ExtensionCode:
            executeExtension(c);
            break;
        case ParserState::MenuText:
            menuCharacter(c);
            break;
        case ParserState::Fields:
            if (c == stxByte) {
                fieldComplete();
            } else if (c == etxByte) {
                fieldsEnd();
            } else {
                appendLimited(s.fieldText, c);
            }
            break;
    }
}

void beginHostExtension() {
    resetParser();
    interpreterState().state = ParserState::ExtensionCode;
}

bool hostExtensionActive() {
    return interpreterState().state != ParserState::Text;
}

InterpreterState& interpreterState() {
    static InterpreterState state;
    return state;
}

void appendLimited(std::string& text, uint8_t ch) {
    if (text.size() < maxFieldLength) text += static_cast<char>(ch);
}

void resetParser() {
    InterpreterState& s = interpreterState();
    s.savedCount = 0;
    s.paramCount = 1;
    for (int k = 0; k < 5; ++k) {
        s.paramText[k].clear();
        s.paramDefaulted[k] = false;
    }
    s.state = ParserState::Text;
}

void resetInterpreter() {
    interpreterState() = InterpreterState{};
    resetParser();
    hostActions().clearMailArea();
}

// The screen capture takes the text as it is consumed, not the whole chunk at once: the
// capture ends inside a chunk at ESC @ 7, and what follows it there (the host's next menu or
// check) is no part of the cached screen; replaying it would answer the host again.
void captureConsumed(const char* bytes, std::size_t count) {
    if (count > 0 && session::state().screenCaptureActive) {
        hostActions().writeScreenCapture(std::string_view(bytes, count));
    }
}

namespace {

// A change of mode starts the new mode afresh: its parser at rest and its default colours.
void followTerminalChoice() {
    const platform::TerminalChoice& choice = ui::terminalChoice();
    platform::TerminalChoice& lastChoice = interpreterState().followedChoice;
    if (choice == lastChoice) return;
    if (choice.mode != lastChoice.mode) {
        resetParser();
        InterpreterState& s = interpreterState();
        // Either mode starts with the margins, tabs and caret of a fresh terminal.
        resetAnsiMode(s.ansi);
        if (choice.mode != platform::TerminalMode::Ansi) {
            s.foreground = 7;
            s.background = 10;
            s.bold = false;
            ui::setTextColour(255, 255, 255);
            ui::setBackgroundColour(0, 0, 0);
            ui::setBlink(false);
        }
    }
    if (choice.characters != lastChoice.characters) interpreterState().utf8.reset();
    lastChoice = choice;
}

}  // namespace

void interpretChunk(std::string_view text) {
    hostActions().writeCaptureLog(text);
    followTerminalChoice();
    InterpreterState& s = interpreterState();
    // The chunk's own decoded copy: a cached screen replayed from inside this chunk decodes its
    // lines while this chunk is still being read.
    std::string decoded;
    if (s.followedChoice.characters == platform::CharacterSet::Utf8) {
        decoded.reserve(text.size());
        s.utf8.decode(text, decoded);
        text = decoded;
    }
    if (s.followedChoice.mode == platform::TerminalMode::Ansi) {
        interpretAnsi(s.ansi, text);
        return;
    }

    const char* data = text.data();
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        if (data[i] != escapeByte && s.state == ParserState::Text) {
            const void* found = std::memchr(data + i, escapeByte, length - i);
            if (found == nullptr) {
                captureConsumed(data + i, length - i);
                writeRun(data + i, length - i);
                return;
            }
            const std::size_t escAt =
                static_cast<std::size_t>(static_cast<const char*>(found) - data);
            captureConsumed(data + i, escAt - i);
            writeRun(data + i, escAt - i);
            i = escAt;
        }
        captureConsumed(data + i, 1);
        classicStep(static_cast<uint8_t>(data[i]));
        ++i;
    }
}

void interpretReceived(std::string_view bytes) {
    constexpr std::size_t chunkLimit = 255;
    // In ANSI mode a NUL is padding, dropped by itself; classic mode drops the chunk's rest.
    const bool ansi = ui::ansiMode();
    while (!bytes.empty()) {
        const std::string_view chunk = bytes.substr(0, chunkLimit);
        bytes.remove_prefix(chunk.size());
        interpretChunk(ansi ? chunk : chunk.substr(0, chunk.find('\0')));
    }
}

}  // namespace hostext
