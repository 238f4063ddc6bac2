// The call questions asked with the program's own dialogs (the templates HOSTKEY, LOGONSECRET
// and LOGONANSWER) and a message box, through the desktop services: the Qt desktop shows them
// as windows, the scripted desktop answers them from a test.
#pragma once

#include "platform/call_questions.h"
#include "resources/dialog_controls.h"

namespace platform::host {

namespace call_question_item = resources::call_question_item;

class DialogCallQuestions : public CallQuestions {
  public:
    HostKeyAnswer unknownHostKey(const HostKeyFacts& key) override;
    void changedHostKey(const HostKeyFacts& key) override;
    std::optional<std::string> logOnAnswer(const std::string& host, const std::string& prompt,
                                           bool echo) override;
};

}  // namespace platform::host
