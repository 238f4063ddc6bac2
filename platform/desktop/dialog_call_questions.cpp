/*
 * Each question looks up a dialog template, runs it modally with a procedure object on the stack,
 * and turns the control number that ended it into an answer. The procedures fill the controls when
 * the dialog opens and end it from a button; their numbers come back through runModalDialog. A
 * missing template or an unexpected result counts as a refusal or as no answer, so acceptance
 * needs an explicit button.
 */
#include "platform/desktop/dialog_call_questions.h"

#include "platform/platform.h"
#include "resources/resource_types.h"

namespace platform::host {
namespace {

namespace item = call_question_item;

// Dialog texts are code page 437; what a host sends (a prompt) keeps its printable ASCII only.
std::string printable(const std::string& text, size_t longest) {
    std::string kept;
    for (char c : text) {
        // Dropped characters do not count towards the limit: "ab", a line feed and "cdef" with
        // longest 5 give "abcde". Line breaks go too, so host text cannot add lines to a message.
        if (c >= 0x20 && c < 0x7f && kept.size() < longest) kept += c;
    }
    return kept;
}

class HostKeyProcedure : public DialogEvents {
  public:
    explicit HostKeyProcedure(const HostKeyFacts& key) : key_(key) {}
    void onInitDialog(DialogId dialog) override {
        DesktopServices& desktop = platform::desktop();
        desktop.setItemText(dialog, item::hostLine,
                            "The host " + printable(key_.host, 80) + " is not known yet.");
        desktop.setItemText(dialog, item::keyTypeLine,
                            "Its " + printable(key_.keyType, 40) + " key has the fingerprint");
        desktop.setItemText(dialog, item::fingerprint, printable(key_.fingerprint, 80));
        // The focus starts on the refusal, so neither accepting button is preselected.
        desktop.setItemFocus(dialog, item::refuse);
    }
    void onDialogCommand(DialogId dialog, int controlId) override {
        // Other controls leave the dialog open. The number passed on is the one unknownHostKey
        // switches on.
        if (controlId == item::acceptOnce || controlId == item::acceptAndRemember ||
            controlId == item::refuse) {
            platform::desktop().endModal(dialog, controlId);
        }
    }

  private:
    HostKeyFacts key_;
};

class LogOnProcedure : public DialogEvents {
  public:
    explicit LogOnProcedure(std::string prompt) : prompt_(std::move(prompt)) {}
    void onInitDialog(DialogId dialog) override {
        platform::desktop().setItemText(dialog, item::prompt, prompt_);
        platform::desktop().setItemTextLimit(dialog, item::answer, 255);
        platform::desktop().setItemFocus(dialog, item::answer);
    }
    void onDialogCommand(DialogId dialog, int controlId) override {
        if (controlId == item::ok) {
            answer_ = platform::desktop().itemText(dialog, item::answer, 256);
            // The answer is read first, then the field is emptied, so the typed text does not stay
            // in the control while the dialog closes.
            platform::desktop().setItemText(dialog, item::answer, "");
            platform::desktop().endModal(dialog, item::ok);
        } else if (controlId == item::cancel) {
            platform::desktop().endModal(dialog, item::cancel);
        }
    }
    // A reference that can be changed, so that logOnAnswer can move the text out instead of
    // copying it.
    std::string& answer() { return answer_; }

  private:
    std::string prompt_;
    std::string answer_;
};

}  // namespace

HostKeyAnswer DialogCallQuestions::unknownHostKey(const HostKeyFacts& key) {
    const resources::DialogTemplate* dialog = resources::findDialog("HOSTKEY");
    if (dialog == nullptr) return HostKeyAnswer::Refuse;
    HostKeyProcedure procedure(key);
    switch (platform::desktop().runModalDialog(*dialog, &procedure)) {
        case item::acceptOnce:
            return HostKeyAnswer::AcceptOnce;
        case item::acceptAndRemember:
            return HostKeyAnswer::AcceptAndRemember;
        // Covers the refuse button and every result that is not one of the two acceptances.
        default:
            return HostKeyAnswer::Refuse;
    }
}

// Only informs: there is one button and nothing is returned, so the user cannot accept the changed
// key here.
void DialogCallQuestions::changedHostKey(const HostKeyFacts& key) {
    platform::desktop().messageBox(
        "The host key of " + printable(key.host, 80) + " has changed.\n\nIt now shows the " +
            printable(key.keyType, 40) + " key\n" + printable(key.fingerprint, 80) +
            "\n\nThis may be another machine posing as the board. The call is refused and "
            "nothing was sent. If the board's operator confirms the new key, remove the "
            "host's line from known_hosts in the program directory.",
        "Host Key Changed", MessageIcon::Stop, MessageButtons::Ok);
}

std::optional<std::string> DialogCallQuestions::logOnAnswer(const std::string& host,
                                                            const std::string& prompt, bool echo) {
    const resources::DialogTemplate* dialog =
        resources::findDialog(echo ? "LOGONANSWER" : "LOGONSECRET");
    if (dialog == nullptr) return std::nullopt;
    LogOnProcedure procedure(printable(host, 60) + ": " + printable(prompt, 120));
    // Cancelling gives nullopt, while ok with an empty field still gives an answer, the empty
    // string; callers can tell the two apart.
    if (platform::desktop().runModalDialog(*dialog, &procedure) != item::ok) return std::nullopt;
    return std::move(procedure.answer());
}

}  // namespace platform::host
