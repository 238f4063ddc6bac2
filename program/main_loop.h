// The life of the program: start-up, the polling loop and shutdown.
#pragma once

namespace program {

inline constexpr const char* programVersion = "1.7";

// Start-up, the main loop and shutdown, in that order, with the features that
// installFeatures (program/features.h) or a test installed; answers the program's exit code. A stop
// from anywhere inside (a failed port, the window gone, a run-time error) unwinds to here.
int runProgram();
void startUp();
void mainLoop();
void shutDown();
// One pass of the main loop (tests run passes one at a time); true when a step acted.
bool runPass();
void beforeFirstPass();
void refreshTimeLeft();

}  // namespace program
