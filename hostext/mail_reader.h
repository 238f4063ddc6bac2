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

// The mail reader's fields and its panel; a fresh object has no panel and empty fields. The
// desktop calls the object for the panel's buttons, so it stays where it is while the panel
// is open.
class MailReader : public platform::DialogEvents {
  public:
    void togglePanel();                                       // ESC @ A
    void clearHeader();                                       // ESC @ B
    void storeHeaderField(int index, std::string_view text);  // fields 1..6; later ones ignored
    void showHeader();                                        // the ETX after the header
    void clearArea();                                         // ESC @ E, and at start-up
    void storeAreaField(int index, std::string_view text);    // fields 1..3
    void showMessagePrompt();                                 // ESC @ e

    const MailHeader& header() const { return header_; }
    const MailArea& area() const { return area_; }
    bool panelShown() const { return panelShown_; }
    platform::DialogId panel() const;  // 0 while the panel is closed

    void onInitDialog(platform::DialogId) override;
    void onDialogCommand(platform::DialogId, int controlId) override;

  private:
    MailHeader header_;
    MailArea area_;
    bool panelShown_ = false;
    platform::DialogId panel_ = 0;
};

// The panel's buttons.
using resources::MailButton;

}  // namespace hostext
