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
#include "ui/window_features.h"

namespace hostext {

namespace {

constexpr int mailAreaFields = 3;

// Makes field text of the bytes that follow: classicStep appends them until STX calls
// fieldComplete or ETX calls fieldsEnd. The text is cleared here because resetParser leaves it
// alone, and an old remainder would begin the new field.
void collectFields(char kind) {
    InterpreterState& s = interpreterState();
    s.state = ParserState::Fields;
    s.fieldKind = kind;
    s.fieldText.clear();
}

// Goes on collecting after the log-on is noted, since the minutes left follow as a field of kind
// 'T'.
void logOn() {
    ui::setPanelItemText(ui::PanelItem::connectedAt, "Connected At: " + session::timeText());
    ui::setPanelItemEnabled(ui::PanelItem::logoff, true);
    session::state().sessionStartMinute = session::minuteOfDay();
    collectFields('T');
}

void beginItemCheck(char kind) {
    // 0 means that the item number is still to come; itemCheckField tells the first field from the
    // second by it.
    session::state().itemNumber = 0;
    collectFields(kind);
}

// A check's first field is the item number, its second the stamp.
void itemCheckField() {
    InterpreterState& s = interpreterState();
    session::SessionState& state = session::state();
    if (state.itemNumber == 0) {
        const int16_t number = session::digitsToShort(s.fieldText);
        // A number read as 0 is kept as 1, otherwise the stamp would be taken for the item number.
        // After ESC @ 6, the fields "12" and "345" end in checkCachedItem('6', 12, 345).
        state.itemNumber = number == 0 ? 1 : number;
        s.fieldText.clear();
        return;
    }
    const int32_t stamp = session::digitsToNumber(s.fieldText);
    const char kind = s.fieldKind;
    // The parser is back in Text before the cache is asked: a cached screen can be replayed
    // through this same state while the chunk is still being read, and its text must not land in a
    // field.
    resetParser();
    hostActions().checkCachedItem(kind, state.itemNumber, stamp);
}

}  // namespace

// Each code has to leave ExtensionCode, through resetParser or by moving on to Fields or MenuText;
// otherwise the next byte would run as another code.
void executeExtension(uint8_t code) {
    InterpreterState& s = interpreterState();
    switch (code) {
        case dc4Byte:
            hostActions().openStartDialog();
            resetParser();
            break;
        case '2':
            session::sendText(session::configuration().userName.str() + "\r");
            resetParser();
            break;
        case '3':
            session::sendText(session::state().boardPassword.str() + "\r");
            resetParser();
            break;
        case '4':
            logOn();
            break;
        case '5':
            hostActions().loadStampTable();
            resetParser();
            break;
        case '6':
            beginItemCheck('6');
            break;
        case '7':
            hostActions().endScreenCapture();
            resetParser();
            break;
        case '8':
            hostActions().openFileList();
            collectFields('F');
            break;
        case '9':
            hostActions().sendMarkedFiles();
            resetParser();
            break;
        case 'A':
            hostActions().toggleMailPanel();
            resetParser();
            break;
        case 'B':
            hostActions().clearMailHeader();
            s.headerFieldCount = 0;
            collectFields('B');
            break;
        case 'C':
            session::sendText("C");
            resetParser();
            break;
        case 'D':
            ui::windowFeatures().openProtocolChoice(false);
            resetParser();
            break;
        case 'E':
            hostActions().clearMailArea();
            s.areaFieldCount = 0;
            collectFields('E');
            break;
        case 'e':
            resetParser();
            hostActions().showMessagePrompt();
            break;
        case 'G':
            beginItemCheck('G');
            break;
        case 'H':
            hostActions().dropPicture();
            resetParser();
            break;
        case 'M':
            // Leftovers of a menu that broke off would spoil this one: with the old title flag
            // still set, the new title would be added as an item.
            s.menuText.clear();
            s.titleReceived = false;
            s.lastSeparator = 0;
            hostActions().beginHostMenu();
            s.state = ParserState::MenuText;
            break;
        case 'P':
            ui::setPanelItemEnabled(ui::PanelItem::pauseContinue, true);
            ui::setPanelItemEnabled(ui::PanelItem::pauseStop, true);
            resetParser();
            break;
        case 'p':
            ui::setPanelItemEnabled(ui::PanelItem::pauseContinue, false);
            ui::setPanelItemEnabled(ui::PanelItem::pauseStop, false);
            resetParser();
            break;
        case 'Q':
            collectFields('Q');
            break;
        case 'R':
            ui::setPanelItemEnabled(ui::PanelItem::pauseContinue, true);
            resetParser();
            break;
        case 'r':
            ui::setPanelItemEnabled(ui::PanelItem::pauseContinue, false);
            resetParser();
            break;
        case 'U':
            ui::windowFeatures().openProtocolChoice(true);
            resetParser();
            break;
        default:
            resetParser();
            break;
    }
}

// Acts on one field closed by STX, even an empty one. 'T' and 'Q' finish after one field, a check
// after two and the mail area after three, while 'B' and 'F' go on until ETX.
void fieldComplete() {
    InterpreterState& s = interpreterState();
    switch (s.fieldKind) {
        case 'T': {
            session::state().minutesLeft = session::digitsToShort(s.fieldText);
            ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): " + s.fieldText);
            resetParser();
            break;
        }
        case 'Q': {
            const std::string question = s.fieldText;
            ui::askYesNo(question);
            resetParser();
            break;
        }
        case 'B':
            // The one-byte counter would wrap to 0 after 255, so the fields from the 255th on are
            // all stored under index 255.
            if (s.headerFieldCount < 255) ++s.headerFieldCount;
            hostActions().storeHeaderField(s.headerFieldCount, s.fieldText);
            s.fieldText.clear();
            break;
        case 'E':
            ++s.areaFieldCount;
            hostActions().storeAreaField(s.areaFieldCount, s.fieldText);
            s.fieldText.clear();
            if (s.areaFieldCount >= mailAreaFields) resetParser();
            break;
        case 'F':
            hostActions().addFileListLine(s.fieldText);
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

// ETX closes only the open-ended kinds; for the others it is dropped and collecting goes on. Text
// not yet closed by STX is not stored.
void fieldsEnd() {
    InterpreterState& s = interpreterState();
    if (s.fieldKind == 'B') {
        resetParser();
        hostActions().showMailHeader();
    } else if (s.fieldKind == 'F') {
        resetParser();
    }
}

// STX closes the title and the items, except the last item, which ETX and EOT close. "Main" STX
// "FFiles" STX "QQuit" ETX EOT gives the title "Main", then "FFiles" at the second STX and "QQuit"
// at EOT.
void menuCharacter(uint8_t ch) {
    InterpreterState& s = interpreterState();
    if (ch == stxByte) {
        s.lastSeparator = stxByte;
        if (!s.titleReceived) {
            hostActions().receiveHostMenuTitle(s.menuText);
            s.titleReceived = true;
        } else {
            hostActions().addHostMenuItem(s.menuText);
        }
        s.menuText.clear();
    } else if (ch == etxByte) {
        s.lastSeparator = etxByte;
    } else if (ch == eotByte) {
        // EOT counts only once the title is in and ETX was the last separator; otherwise it is
        // dropped and the menu stays open.
        if (s.lastSeparator == etxByte && s.titleReceived) {
            hostActions().addHostMenuItem(s.menuText);
            s.menuText.clear();
            resetParser();
            hostActions().endHostMenu();
        }
    } else {
        appendLimited(s.menuText, ch);
    }
}

}  // namespace hostext
