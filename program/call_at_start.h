// A call the program was started to make (a telnet: or ssh: link handed to it on its command
// line): dialled once the modem has had its init strings, as "Manual Dial" dials a number,
// for the board MANUAL with no password.
#pragma once

#include <string>

namespace program {

// Sets the dial request for the call; an empty string makes no call.
void requestCallAtStart(const std::string& dialString);

}  // namespace program
