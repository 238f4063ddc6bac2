// The mail reader's aids: the message header that the host sends as fields and the terminal
// lays out in colour, the mail area's name and range shown in a one-line prompt, and the
// "Mail Options" panel whose buttons send the keys of the host's mail reader.
#pragma once

#include <string>
#include <string_view>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"

namespace hostext {

struct MailHeader {
    std::string messageNumber;    // at most 20
    std::string date;             // at most 8
    std::string time;             // at most 5
    std::string from;             // at most 25
    std::string referenceNumber;  // at most 20
    std::string sentTo;           // at most 25
    bool isPrivate = false;
    std::string topic;  // at most 50
    std::string read;   // at most 30
};

struct MailArea {
    std::string name;        // at most 40
    std::string rangeEnd;    // at most 10
    std::string rangeStart;  // at most 10
};

MailHeader& mailHeader();
MailArea& mailArea();

void toggleMailPanel();                                   // ESC @ A
void clearMailHeader();                                   // ESC @ B
void storeHeaderField(int index, std::string_view text);  // fields 1..6; later ones ignored
void showMailHeader();                                    // the ETX after the header
void clearMailArea();                                     // ESC @ E, and at start-up
void storeAreaField(int index, std::string_view text);    // fields 1..3
void showMessagePrompt();                                 // ESC @ e

// Back to the start-up state (no panel, empty fields), without touching any window.
void resetMailReader();

bool mailPanelShown();
platform::DialogId mailPanelHandle();  // 0 while the panel is closed

// The panel's buttons.
namespace mail_button = resources::mail_button;

}  // namespace hostext
