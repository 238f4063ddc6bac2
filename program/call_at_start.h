// A call the program was started to make (a telnet: or ssh: link handed to it on its command
// line): dialled once the modem has had its init strings, as "Manual Dial" dials a number,
// for the board MANUAL with no password.
#pragma once

#include <string>

namespace program {

// Kept until the main loop is about to start; an empty string makes no call.
void setCallAtStart(std::string dialString);

// Sets the dial request for the call, if there is one, and forgets it.
void requestCallAtStart();

}  // namespace program
