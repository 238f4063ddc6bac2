// ESC @ code: the host's extension sequences, their text fields and the host menu's
// characters. What they drive beyond the screen, the line and the utility panel is in
// host_actions.h.
#include <string>

#include "hostext/host_actions.h"
#include "hostext/interpreter.h"
#include "hostext/interpreter_steps.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "ui/dialogs.h"

namespace {

constexpr int mailAreaFields = 3;

void collectFields(char kind) {
    InterpreterState& s = interpreterState();
    s.state = ParserState::Fields;
    s.fieldKind = kind;
    s.fieldText.clear();
}

void logOn() {
    setPanelItemText(panel_item::connectedAt, "Connected At: " + timeText());
    setPanelItemEnabled(panel_item::logoff, true);
    session().sessionStartMinute = minuteOfDay();
    collectFields('T');
}

void beginItemCheck(char kind) {
    session().itemNumber = 0;
    collectFields(kind);
}

// A check's first field is the item number, its second the stamp.
void itemCheckField() {
    InterpreterState& s = interpreterState();
    SessionState& state = session();
    if (state.itemNumber == 0) {
        const int16_t number = digitsToShort(s.fieldText);
        state.itemNumber = number == 0 ? 1 : number;
        s.fieldText.clear();
        return;
    }
    const int32_t stamp = digitsToNumber(s.fieldText);
    const char kind = s.fieldKind;
    resetParser();
    checkCachedItem(kind, state.itemNumber, stamp);
}

}  // namespace

void executeExtension(uint8_t code) {
    InterpreterState& s = interpreterState();
    switch (code) {
        case dc4Byte:
            openStartDialog();
            resetParser();
            break;
        case '2':
            sendText(configuration().userName.str() + "\r");
            resetParser();
            break;
        case '3':
            sendText(session().boardPassword.str() + "\r");
            resetParser();
            break;
        case '4':
            logOn();
            break;
        case '5':
            loadStampTable();
            resetParser();
            break;
        case '6':
            beginItemCheck('6');
            break;
        case '7':
            endScreenCapture();
            resetParser();
            break;
        case '8':
            openFileList();
            collectFields('F');
            break;
        case '9':
            sendMarkedFiles();
            resetParser();
            break;
        case 'A':
            toggleMailPanel();
            resetParser();
            break;
        case 'B':
            clearMailHeader();
            s.headerFieldCount = 0;
            collectFields('B');
            break;
        case 'C':
            sendText("C");
            resetParser();
            break;
        case 'D':
            openProtocolChoice(false);
            resetParser();
            break;
        case 'E':
            clearMailArea();
            s.areaFieldCount = 0;
            collectFields('E');
            break;
        case 'e':
            resetParser();
            showMessagePrompt();
            break;
        case 'G':
            beginItemCheck('G');
            break;
        case 'H':
            dropPicture();
            resetParser();
            break;
        case 'M':
            s.menuText.clear();
            s.titleReceived = false;
            s.lastSeparator = 0;
            beginHostMenu();
            s.state = ParserState::MenuText;
            break;
        case 'P':
            setPanelItemEnabled(panel_item::pauseContinue, true);
            setPanelItemEnabled(panel_item::pauseStop, true);
            resetParser();
            break;
        case 'p':
            setPanelItemEnabled(panel_item::pauseContinue, false);
            setPanelItemEnabled(panel_item::pauseStop, false);
            resetParser();
            break;
        case 'Q':
            collectFields('Q');
            break;
        case 'R':
            setPanelItemEnabled(panel_item::pauseContinue, true);
            resetParser();
            break;
        case 'r':
            setPanelItemEnabled(panel_item::pauseContinue, false);
            resetParser();
            break;
        case 'U':
            openProtocolChoice(true);
            resetParser();
            break;
        default:
            resetParser();
            break;
    }
}

void fieldComplete() {
    InterpreterState& s = interpreterState();
    switch (s.fieldKind) {
        case 'T': {
            session().minutesLeft = digitsToShort(s.fieldText);
            setPanelItemText(panel_item::timeLeft, "Time Left (Mins): " + s.fieldText);
            resetParser();
            break;
        }
        case 'Q': {
            const std::string question = s.fieldText;
            askYesNo(question);
            resetParser();
            break;
        }
        case 'B':
            if (s.headerFieldCount < 255) ++s.headerFieldCount;
            storeHeaderField(s.headerFieldCount, s.fieldText);
            s.fieldText.clear();
            break;
        case 'E':
            ++s.areaFieldCount;
            storeAreaField(s.areaFieldCount, s.fieldText);
            s.fieldText.clear();
            if (s.areaFieldCount >= mailAreaFields) resetParser();
            break;
        case 'F':
            addFileListLine(s.fieldText);
            s.fieldText.clear();
            break;
        case '6':
        case 'G':
            itemCheckField();
            break;
        default:
            s.fieldText.clear();
            break;
    }
}

void fieldsEnd() {
    InterpreterState& s = interpreterState();
    if (s.fieldKind == 'B') {
        resetParser();
        showMailHeader();
    } else if (s.fieldKind == 'F') {
        resetParser();
    }
}

void menuCharacter(uint8_t ch) {
    InterpreterState& s = interpreterState();
    if (ch == stxByte) {
        s.lastSeparator = stxByte;
        if (!s.titleReceived) {
            receiveHostMenuTitle(s.menuText);
            s.titleReceived = true;
        } else {
            addHostMenuItem(s.menuText);
        }
        s.menuText.clear();
    } else if (ch == etxByte) {
        s.lastSeparator = etxByte;
    } else if (ch == eotByte) {
        if (s.lastSeparator == etxByte && s.titleReceived) {
            addHostMenuItem(s.menuText);
            s.menuText.clear();
            resetParser();
            endHostMenu();
        }
    } else {
        appendLimited(s.menuText, ch);
    }
}
