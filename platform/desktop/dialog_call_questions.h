// The call questions asked with the program's own dialogs (the templates HOSTKEY, LOGONSECRET
// and LOGONANSWER) and a message box, through the desktop services: the Qt desktop shows them
// as windows, the scripted desktop answers them from a test.
#pragma once

#include "platform/call_questions.h"

namespace platform::host {

// The identifiers of the dialogs' controls.
namespace call_question_item {
inline constexpr int hostLine = 1700, keyTypeLine = 1701, fingerprint = 1702;
inline constexpr int acceptOnce = 1703, acceptAndRemember = 1704, refuse = 2;
inline constexpr int prompt = 1710, answer = 1711, ok = 1, cancel = 2;
}  // namespace call_question_item

class DialogCallQuestions : public CallQuestions {
  public:
    HostKeyAnswer unknownHostKey(const HostKeyFacts& key) override;
    void changedHostKey(const HostKeyFacts& key) override;
    std::optional<std::string> logOnAnswer(const std::string& host, const std::string& prompt,
                                           bool echo) override;
};

}  // namespace platform::host
