// A question of the host answered with a message box; the answer goes back on the line.
#include "platform/platform.h"
#include "session/modem_line.h"
#include "ui/dialogs.h"

namespace ui {

void askYesNo(const std::string& question) {
    const platform::MessageAnswer answer =
        platform::desktop().messageBox(question, "Select Yes/No", platform::MessageIcon::Question,
                                       platform::MessageButtons::YesNo);
    session::sendText(answer == platform::MessageAnswer::Yes ? "Y" : "N");
}

}  // namespace ui
