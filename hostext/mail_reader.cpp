/*
 * Collects numbered fields from the host into a message header and a mail area, and runs a dialog
 * whose buttons type the host's commands. Each field is cut to its length as it is stored; nothing
 * reaches the screen until showHeader or showMessagePrompt feeds coloured text to the interpreter.
 * The prompt draws on both records, so clearing one leaves the other's part standing. The panel
 * works apart from the fields: its clicks come back through onDialogCommand.
 */
#include "hostext/mail_reader.h"

#include "hostext/interpreter.h"
#include "hostext/interpreter_steps.h"
#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/modem_line.h"
#include "session/time_helpers.h"
#include "ui/terminal_screen.h"

namespace hostext {

namespace {

constexpr int headerColumn = 39;  // where the right half of the header starts
constexpr std::chrono::milliseconds toggleSettle{500};

// A start at or past the end gives an empty string; without the test, substr would throw for a
// start beyond the end.
std::string cut(std::string_view text, std::size_t start, std::size_t limit) {
    if (start >= text.size()) return {};
    return std::string(text.substr(start, limit));
}

void focusTerminal() {
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop != nullptr && desktop->mainWindowExists()) desktop->showMainWindowMaximised();
}

// The keys the host's mail reader takes for each button.
std::string_view buttonText(int control) {
    switch (static_cast<MailButton>(control)) {
        case MailButton::next:
            return "\r";
        case MailButton::previous:
            return "-\r";
        case MailButton::area:
            return "A\r";
        case MailButton::nextForum:
            return "N\r";
        case MailButton::quit:
            return "Q\r";
        case MailButton::search:
            return "S\r";
        case MailButton::yours:
            return "Y\r";
        case MailButton::reply:
            return "R\r";
        default:
            // Any other control gives an empty text, which onDialogCommand takes as nothing to
            // send.
            return {};
    }
}

void toColumn(int column) {
    ui::moveCursor(column, ui::cursorRow());
}

}  // namespace

void MailReader::onInitDialog(platform::DialogId) {
    focusTerminal();
}

void MailReader::onDialogCommand(platform::DialogId, int controlId) {
    const std::string_view text = buttonText(controlId);
    if (!text.empty()) session::sendText(text);
    // Typing goes on in the terminal window, not in the panel.
    focusTerminal();
}

platform::DialogId MailReader::panel() const {
    return panelShown_ ? panel_ : 0;
}

void MailReader::togglePanel() {
    platform::DesktopServices& desktop = platform::desktop();
    panelShown_ = !panelShown_;
    if (panelShown_) {
        panel_ = desktop.createDialog(*resources::findDialog("MAILREADER"), this);
        focusTerminal();
    } else {
        // The dialog may already be gone when the next toggle comes, so it is destroyed only if it
        // still exists; the id is zeroed either way.
        if (panel_ != 0 && desktop.dialogExists(panel_)) desktop.destroyDialog(panel_);
        panel_ = 0;
    }
    resetParser();
    session::delayQuiet(toggleSettle);
    focusTerminal();
}

void MailReader::clearHeader() {
    header_ = MailHeader{};
}

void MailReader::storeHeaderField(int index, std::string_view text) {
    MailHeader& h = header_;
    switch (index) {
        case 1:
            h.messageNumber = cut(text, 0, 20);
            break;
        case 2:
            // Date, time and sender arrive run together: 8, 5 and the rest.
            h.date = cut(text, 0, 8);
            h.time = cut(text, 8, 5);
            // "01-02-9512:34SYSOP" gives "01-02-95", "12:34" and "SYSOP"; a text of 13 characters
            // or fewer leaves the sender empty.
            h.from = cut(text, 13, 25);
            break;
        case 3:
            h.referenceNumber = cut(text, 0, 20);
            break;
        case 4:
            h.sentTo = cut(text, 0, 25);
            break;
        case 5:
            // The first character is the privacy flag and the topic follows it: "PLunch" is a
            // private message about "Lunch". An empty text counts as public.
            h.isPrivate = !text.empty() && text[0] == 'P';
            h.topic = cut(text, 1, 50);
            break;
        case 6:
            h.read = cut(text, 0, 30);
            break;
        default:
            break;
    }
}

void MailReader::showHeader() {
    const MailHeader& h = header_;
    const MailArea& a = area_;
    resetParser();
    clearScreenBlack();
    interpretChunk("\033[1;33m" + a.name + " # \033[1;37m" + h.messageNumber);
    toColumn(headerColumn);
    interpretChunk("\033[1;33mDate: " + h.date + ", " + h.time + "\r");
    interpretChunk("\033[1;35mFrom: " + h.from);
    toColumn(headerColumn);
    // Even without a reference number the row needs its carriage return, or "Sent to" would start
    // in the right half.
    interpretChunk(h.referenceNumber.empty() ? std::string("\r")
                                             : "\033[1;36mRef #: " + h.referenceNumber + "\r");
    interpretChunk("\033[1;32mSent to: " + h.sentTo);
    toColumn(headerColumn);
    interpretChunk(h.isPrivate ? "\033[1;34mStatus: Private\r" : "\033[1;34mStatus: Public\r");
    interpretChunk("\033[1;33mTopic: " + h.topic);
    toColumn(headerColumn);
    interpretChunk(h.read.empty() ? std::string("\r\r\033[1;36m")
                                  : "\033[1;31m Read: " + h.read + "\r\r");
}

void MailReader::clearArea() {
    area_ = MailArea{};
}

void MailReader::storeAreaField(int index, std::string_view text) {
    MailArea& a = area_;
    switch (index) {
        case 1:
            a.name = cut(text, 0, 40);
            break;
        case 2:
            // The end of the range is field 2 and the start field 3, the reverse of the order in
            // the prompt.
            a.rangeEnd = cut(text, 0, 10);
            break;
        case 3:
            a.rangeStart = cut(text, 0, 10);
            break;
        default:
            break;
    }
}

void MailReader::showMessagePrompt() {
    const MailArea& a = area_;
    resetParser();
    // With message 17, start 1 and end 250 this reads "# 17 [1..250] ".
    interpretChunk("\r\033[1;32m# " + header_.messageNumber + "\033[1;33m [\033[1;37m" +
                   a.rangeStart + ".." + a.rangeEnd + "\033[1;33m] ");
}

}  // namespace hostext
