// Leaving the program from deep inside a call: the stop travels up as an exception to the
// program's top, so that every caller in between unwinds, and the top closes what is open
// (the capture log, the line) before the program ends with the stop's exit code.
#pragma once

namespace session {

struct ProgramStop {
    int exitCode = 0;
    // A run-time error has shown its box already; the window is not kept open after it.
    bool runTimeError = false;
};

// The program stops with this exit code; with the window still open the stop procedure then
// shows it as "(Inactive ...)" until the user closes it.
[[noreturn]] inline void stopProgram(int exitCode) {
    throw ProgramStop{exitCode, false};
}

}  // namespace session
